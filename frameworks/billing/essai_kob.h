#pragma once
// Test support of kobosx's frame: binding the built siblings of out/lib, and capturing the
// framework's trace lines by putting a recorder in the slot of MC_TraceEcrire (the framework
// always hands its lines over as "%s" and the text).
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cadre_kob.h"
#include "liaison_kob.h"
#include "support_test.h"

namespace kob::test {

inline std::string dossier_frameworks() { return thelvane::test::dossier_sortie() + "/lib"; }

// Binds the four siblings from out/lib; unbinds and forgets the folder at the end.
class Lie {
 public:
  Lie() {
    KOB_deChargementDesLibrairiesExtern();
    KOB_set_dllPath(dossier_frameworks().c_str());
    statut_ = KOB_getStatuslibrairieExtern();
  }
  ~Lie() {
    KOB_deChargementDesLibrairiesExtern();
    KOB_set_dllPath(nullptr);
  }
  Lie(const Lie&) = delete;
  Lie& operator=(const Lie&) = delete;
  uint16_t statut() const { return statut_; }

 private:
  uint16_t statut_;
};

struct LigneTrace {
  std::string categorie;
  int module;
  int niveau;
  std::string texte;
  bool operator==(const LigneTrace&) const = default;
};

inline std::vector<LigneTrace>& lignes_captees() {
  static std::vector<LigneTrace> lignes;
  return lignes;
}

inline void capter_trace(const char* categorie, int module, int niveau, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* texte = std::strcmp(format, "%s") == 0 ? va_arg(args, const char*) : format;
  va_end(args);
  lignes_captees().push_back({categorie, module, niveau, texte});
}

// Switches the framework's traces on and records its lines while it lives (the siblings must be
// bound, or the slot is written again by the next binding).
class CaptureTraces {
 public:
  CaptureTraces() : emplacement_(emplacement_lie("MC_TraceEcrire")), avant_(*emplacement_) {
    lignes_captees().clear();
    *emplacement_ = reinterpret_cast<void*>(&capter_trace);
    activer_trace(true);
  }
  ~CaptureTraces() {
    activer_trace(false);
    *emplacement_ = avant_;
  }
  CaptureTraces(const CaptureTraces&) = delete;
  CaptureTraces& operator=(const CaptureTraces&) = delete;

  const std::vector<LigneTrace>& lignes() const { return lignes_captees(); }
  void vider() { lignes_captees().clear(); }
  // The texts of the lines of one level, in order.
  std::vector<std::string> textes(int niveau) const {
    std::vector<std::string> t;
    for (const auto& l : lignes_captees())
      if (l.niveau == niveau) t.push_back(l.texte);
    return t;
  }
  bool contient(std::string_view texte) const {
    for (const auto& l : lignes_captees())
      if (l.texte == texte) return true;
    return false;
  }

 private:
  void** emplacement_;
  void* avant_;
};

}  // namespace kob::test
