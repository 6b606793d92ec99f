#pragma once
// What the act entry benches share: the act entry's services stood in (every act accepted by
// the dialog's validation, of detail group 1610, its base rate left alone) with the per-act rules
// given, and the head of the invoice the acts are entered into.
#include <cstdint>
#include <vector>

#include "saisie_actes.h"
#include "zone_essai_test.h"

namespace banc {

using ReglesParActe = int32_t (*)(int64_t, int32_t, int32_t, int32_t, const uint8_t*, uint64_t,
                                  const char*);

inline void installer_saisie_actes(ReglesParActe regles) {
  ServicesSaisieActes s;
  s.Regles_ParActe = regles;
  s.Acte_TauxBase = [](int64_t, int32_t, int32_t) {};
  s.EstCodeActg1620 = [](const char*) { return int32_t{0}; };
  s.ActeDlg_Valider = [](int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                         int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                         int32_t) { return int32_t{1}; };
  s.ActeDlg_SurCode = [] { return int32_t{0}; };
  SaisieActes_DefinirServices(s);
}

// The invoice's head groups (1100, 1110, 1120, 1310) of a general practitioner.
inline std::vector<uint8_t> tete_facture() {
  return thelvane::test::depuis_texte(
      "1100|0|0|0|0||||||\n1110|000000001|10|202606150000|1||\n"
      "1120|75112345|2|DUPONT|JEAN|1|01|24|01||||||||0|\n1310|011234567||||\n");
}

}  // namespace banc
