#pragma once
// Test support: captures the trace lines of sessionosx by putting a recorder in the slot of
// MC_TraceEcrire (the service always hands its lines over as "%s" and the text).
#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "liaison_commun.h"

namespace sgd::test {

struct LigneTrace {
  std::string categorie;
  int module;
  int niveau;
  std::string texte;
};

inline std::vector<LigneTrace>& lignes_captees() {
  static std::vector<LigneTrace> lignes;
  return lignes;
}

inline void capter_trace(const char* categorie, int module, int niveau, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* texte = va_arg(args, const char*);
  va_end(args);
  lignes_captees().push_back({categorie, module, niveau, texte});
}

// Records the lines while it lives; the slot gets its previous value back afterwards.
class CaptureTraces {
 public:
  CaptureTraces() : avant_(g_liaisonSGD.p_SGD_MC_TraceEcrire) {
    lignes_captees().clear();
    g_liaisonSGD.p_SGD_MC_TraceEcrire = reinterpret_cast<void*>(&capter_trace);
  }
  ~CaptureTraces() { g_liaisonSGD.p_SGD_MC_TraceEcrire = avant_; }
  CaptureTraces(const CaptureTraces&) = delete;
  CaptureTraces& operator=(const CaptureTraces&) = delete;

  const std::vector<LigneTrace>& lignes() const { return lignes_captees(); }
  void vider() { lignes_captees().clear(); }
  // The first line whose text is `texte`, or null.
  const LigneTrace* trouver(std::string_view texte) const {
    for (const auto& l : lignes_captees())
      if (l.texte == texte) return &l;
    return nullptr;
  }

 private:
  void* avant_;
};

}  // namespace sgd::test
