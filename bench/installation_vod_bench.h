#pragma once
// What the act-coding interface's benches share: the test norm built from its sources into a
// folder of its own with its korum.ini, loaded by the built actrulesosx, whose entry points are
// bound by name. Any failure aborts: a bench without its installation measures nothing.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "constructeur_vod.h"

class InstallationVod {
 public:
  // `prefixe` names the folder made under /tmp.
  explicit InstallationVod(const char* prefixe) {
    std::string modele = std::string("/tmp/") + prefixe + ".XXXXXX";
    if (mkdtemp(modele.data()) == nullptr) std::abort();
    dossier = modele;
    const std::string sources = THELVANE_VOD_NORME "/";
    const vodbin::Octets o = vodbin::construire(lire(sources + "table_v2.txt"), {},
                                                [&](const std::string& nom) { return lire(sources + nom); });
    std::ofstream(dossier + "/table_v2.vod", std::ios::binary)
        .write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
    std::ofstream(dossier + "/korum.ini")
        << "[COMMUN]\r\nRepertoireTravail=" << dossier << "\r\n[VOD]\r\nRepertoireTable=" << dossier
        << "\r\nRepertoireModification=" << dossier << "\r\n";
    bibliotheque = dlopen(THELVANE_VOD_LIB "/actrulesosx.framework/actrulesosx", RTLD_NOW | RTLD_LOCAL);
    if (bibliotheque == nullptr) std::abort();
    liberer = lier<void (*)(void*)>("VOD_LibererZoneMem");
    terminer = lier<uint16_t (*)()>("VOD_TermLIB");
    lier<void (*)(const char*)>("VOD_set_dllPath")(THELVANE_VOD_LIB);
    if (lier<uint16_t (*)(const char*)>("VOD_InitLIB2")((dossier + "/korum.ini").c_str()) != 0) std::abort();
  }
  ~InstallationVod() {
    terminer();
    std::error_code e;
    std::filesystem::remove_all(dossier, e);
  }
  InstallationVod(const InstallationVod&) = delete;
  InstallationVod& operator=(const InstallationVod&) = delete;

  template <typename F>
  F lier(const char* nom) {
    auto f = reinterpret_cast<F>(dlsym(bibliotheque, nom));
    if (f == nullptr) std::abort();
    return f;
  }

  std::string dossier;
  void* bibliotheque = nullptr;
  void (*liberer)(void*) = nullptr;
  uint16_t (*terminer)() = nullptr;

 private:
  static std::string lire(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};
