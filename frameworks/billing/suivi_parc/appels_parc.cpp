// The processing after an invoice, as the frame reaches it. The invoice formatting calls it, and
// some programs link the formatting without fleet tracking; fleet tracking installs its
// processing (article_lot.cpp) when it is linked, which the framework always does. Without it, the
// call says so in an error trace line and does nothing.
#include "cadre_kob.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"

namespace kob {

TraitementFacture& traitement_facture_parc() {
  static TraitementFacture traitement = nullptr;
  return traitement;
}

void SSP_KOBTraitementFacture(uint8_t ucTraite) {
  if (const TraitementFacture t = traitement_facture_parc(); t != nullptr) {
    t(ucTraite);
    return;
  }
  tracer(MODULE_PARC, NIVEAU_ERREUR, "SSP_KOBTraitementFacture non disponible");
}

}  // namespace kob
