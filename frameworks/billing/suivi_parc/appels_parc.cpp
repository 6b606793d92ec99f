// Entry points of fleet tracking that the frame holds, since programs link the frame without the
// stretches that provide them: the processing after an invoice (the invoice formatting calls it;
// fleet tracking installs it, article_lot.cpp) and the reading of a reader terminal's
// configuration into its record (fleet tracking calls it; the reader-terminal layer installs it,
// terminal/configuration_lecteur.cpp). The framework links both. Without its provider, a call
// says so in an error trace line: the processing does nothing, the reading fails.
#include "cadre_kob.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"

namespace kob {

TraitementFacture& traitement_facture_parc() {
  static TraitementFacture traitement = nullptr;
  return traitement;
}

LectureConfiguration& lecture_configuration_parc() {
  static LectureConfiguration lecture = nullptr;
  return lecture;
}

void SSP_KOBTraitementFacture(uint8_t ucTraite) {
  if (const TraitementFacture t = traitement_facture_parc(); t != nullptr) {
    t(ucTraite);
    return;
  }
  tracer(MODULE_PARC, NIVEAU_ERREUR, "SSP_KOBTraitementFacture non disponible");
}

Statut usLireConfiguration(const char* pcNomRessource, uint8_t ucMode, uint8_t* pbTLA) {
  if (const LectureConfiguration l = lecture_configuration_parc(); l != nullptr) return l(pcNomRessource, ucMode, pbTLA);
  if (pbTLA != nullptr) *pbTLA = 0;
  tracer(MODULE_PARC, NIVEAU_ERREUR, "usLireConfiguration non disponible");
  return KOB_ERR_NON_DISPONIBLE;
}

}  // namespace kob
