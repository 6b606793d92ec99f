/*
 * Walks the 1600 groups of ZoneFacture and answers 1 or 0 from the 1610 acts they point to, asking
 * a replaceable service about CCAM acts.
 */
#include "acte_pour_fse.h"

#include <string>

#include "services_installables.h"
#include "textes_actes.h"
#include "zone_groupes.h"

namespace {

int32_t indicateur_repli(int32_t, int32_t, const uint8_t*, uint64_t, int32_t* indicateur) {
  Service_NonDisponible("ActePourFSE.ccam22_indicateur_acte");
  *indicateur = 0;
  // Non-zero means failure: the caller then ignores the indicator, so the fallback never raises
  // the answer.
  return 1;
}

auto& service() {
  static thelvane::runtime::ServiceInstallable<CCAM22_IndicateurActe_Fonction> s{
      "ActePourFSE", "ccam22_indicateur_acte", indicateur_repli};
  return s;
}
// Builds the service during static initialisation instead of at its first use.
[[maybe_unused]] const bool inscrit = (service(), true);

}  // namespace

CCAM22_IndicateurActe_Fonction ActePourFSE_DefinirIndicateur(CCAM22_IndicateurActe_Fonction f) {
  return service().installer(f);
}

int32_t Facture_ActePourFSE() {
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t l = ZoneFacture.utilise;
  int32_t reponse = 0;
  int64_t numero = 0;
  for (int32_t o = 1; z != nullptr && KOB_Get_field_int(1600, o, 1, z, l, &numero) != 0; ++o) {
    int64_t g = 0;
    int64_t oa = 0;
    KOB_Get_field_int(1600, o, 2, z, l, &g);
    KOB_Get_field_int(1600, o, 3, z, l, &oa);
    if (g != 1610) continue;
    const auto a = static_cast<int32_t>(oa);
    const uint8_t* d = nullptr;
    uint64_t n = 0;
    const bool champ7 = KOB_Find_field(1610, a, 7, z, l, &d, &n) != 0;
    const bool non = champ7 && n > 0 && d[0] == 'N';
    if (Acte_EstCCAM(1610, a) != 0) {
      int32_t indicateur = 0;
      if (service().en_place()(1610, a, z, l, &indicateur) == 0 && indicateur != 0) reponse = 1;
      // Order matters: 'N' on a CCAM act also clears a 1 left by earlier acts. A non-CCAM act
      // without 'N' followed by this one gives 0; the reverse gives 1.
      if (non) reponse = 0;
    } else if (!non) {
      reponse = 1;
    }
  }
  return reponse;
}
