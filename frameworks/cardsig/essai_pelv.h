#pragma once
// Test support: the built libpelv.dylib opened as the application opens it (by absolute path,
// RTLD_LOCAL), once per test program, and its entry points looked up by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pelv.h"

namespace pelv::essai {

struct Pelv {
  void* handle = nullptr;
  decltype(&PELV_Init) init = nullptr;
  decltype(&PELV_Terminer) terminer = nullptr;
  decltype(&PELV_ControlePresenceCarteOrbile) presence = nullptr;
  decltype(&PELV_LireVersion) version = nullptr;
  decltype(&PELV_SignatureOrbile) signature = nullptr;
};

template <typename F>
void lier(void* h, const char* nom, F& f) {
  f = reinterpret_cast<F>(::dlsym(h, nom));
}

inline const Pelv& pelv() {
  static const Pelv p = [] {
    Pelv r;
    r.handle = ::dlopen(LIBPELV, RTLD_NOW | RTLD_LOCAL);
    if (r.handle == nullptr) return r;
    lier(r.handle, "PELV_Init", r.init);
    lier(r.handle, "PELV_Terminer", r.terminer);
    lier(r.handle, "PELV_ControlePresenceCarteOrbile", r.presence);
    lier(r.handle, "PELV_LireVersion", r.version);
    lier(r.handle, "PELV_SignatureOrbile", r.signature);
    return r;
  }();
  return p;
}

// A key/value list in the card management's layout, its texts kept alive with it.
class ListeEssai {
 public:
  explicit ListeEssai(std::vector<std::pair<std::string, std::string>> paires) : textes_(std::move(paires)) {
    bloc_.resize(8 + textes_.size() * sizeof(PaireInitMGC));
    const auto n = static_cast<int32_t>(textes_.size());
    std::memcpy(bloc_.data(), &n, sizeof n);
    for (std::size_t i = 0; i < textes_.size(); ++i) {
      const PaireInitMGC p{textes_[i].first.c_str(), textes_[i].second.c_str()};
      std::memcpy(bloc_.data() + 8 + i * sizeof p, &p, sizeof p);
    }
  }
  const ListeClesPelv* get() const { return reinterpret_cast<const ListeClesPelv*>(bloc_.data()); }

 private:
  std::vector<std::pair<std::string, std::string>> textes_;
  std::vector<unsigned char> bloc_;
};

// A log4crc.xml in `dossier` sending the library's categories to files of that folder.
inline std::string configuration_traces(const std::string& dossier) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<log4c>\n"
      "  <config><bufsize>0</bufsize><nbmaxfile>0</nbmaxfile><filesize>0</filesize></config>\n";
  for (const char* c : {"PELV", "MGC", "TORVAL", "TORPCSC"})
    x += std::string("  <category name=\"") + c + "\" priority=\"TRACE\" appender=\"" + dossier + "/journaux/" + c +
         ".log\"/>\n  <appender name=\"" + dossier + "/journaux/" + c + ".log\" type=\"stream\" layout=\"basic\"/>\n";
  return x + "</log4c>\n";
}

}  // namespace pelv::essai
