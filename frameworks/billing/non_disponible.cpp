// NOT YET AVAILABLE: the services of stretches of kobosx that are not built yet (the reader
// terminal's operations and the rest of fleet tracking). Each call
// fails visibly: an error status and an error trace line "<service> non disponible", never a
// silent success. Each definition leaves this file when its stretch lands.
#include "cadre_kob.h"
#include "services_attendus.h"

namespace kob {

namespace {

Statut non_disponible(const char* service) {
  tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "%s non disponible", service);
  return KOB_ERR_NON_DISPONIBLE;
}

}  // namespace

// Fleet tracking has no result to fail with: the line says that nothing was recorded.
void SSP_KOBTraitementFacture(uint8_t) { non_disponible("SSP_KOBTraitementFacture"); }

Statut usSSP_DonneArticleConfigurationLot(const uint8_t*, uint64_t, char, ZData*, uint8_t**, uint32_t*, ZData) {
  return non_disponible("usSSP_DonneArticleConfigurationLot");
}
Statut usSPMajInfoComposant(ZData) { return non_disponible("usSPMajInfoComposant"); }
Statut usSPMajNumAgreement(const char*, const char*) { return non_disponible("usSPMajNumAgreement"); }
Statut usSSP_KOBTraitement(uint8_t) { return non_disponible("usSSP_KOBTraitement"); }
// No reader article can be built yet: the securing of an invoice then appends none.
Statut usSPDonneArticleConfiguration(const char*, int, int, uint8_t** ppucArticle,
                                     uint64_t* pszTaille, InfoLecteurPCSC) {
  if (ppucArticle != nullptr) *ppucArticle = nullptr;
  if (pszTaille != nullptr) *pszTaille = 0;
  return non_disponible("usSPDonneArticleConfiguration");
}

}  // namespace kob

// The operations of the portable reader terminal that the session twins call: each fails
// visibly, with no output.
uint16_t KOB_LireConfig(uint8_t**, uint64_t*) { return kob::non_disponible("KOB_LireConfig"); }
uint16_t KOB_EffacerTLA(const char*, const char*, const char*, const char*, const char*) {
  return kob::non_disponible("KOB_EffacerTLA");
}
uint16_t KOB_ChargerFacturesPdT(const char*, const char*, int16_t, uint8_t**, uint64_t*, int16_t*, uint8_t**,
                                uint64_t*) {
  return kob::non_disponible("KOB_ChargerFacturesPdT");
}
uint16_t KOB_DechargerFacturesPdT(const char*, const char*, const char*, const char*, int16_t, uint8_t**,
                                  uint64_t*, int16_t*, uint8_t**, uint64_t*) {
  return kob::non_disponible("KOB_DechargerFacturesPdT");
}
uint16_t KOB_DechargerFSETLA(const char*, const char*, const char*, const char*, int16_t*, uint8_t**,
                             uint64_t*) {
  return kob::non_disponible("KOB_DechargerFSETLA");
}
uint16_t KOB_DechargerFSETLANC(const char*, const char*, const char*, const char*, int16_t*, uint8_t**,
                               uint64_t*) {
  return kob::non_disponible("KOB_DechargerFSETLANC");
}
uint16_t KOB_DechargerBeneficiaires(const char*, const char*, const char*, const char*, int16_t*, uint8_t**,
                                    uint64_t*) {
  return kob::non_disponible("KOB_DechargerBeneficiaires");
}
