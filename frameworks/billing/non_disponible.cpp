// NOT YET AVAILABLE: the services of stretches of kobosx that are not built yet (invoice
// formatting and security; the reader layer and fleet tracking). Each call fails visibly: an
// error status and an error trace line "<service> non disponible", never a silent success.
// Each definition leaves this file when its stretch lands.
#include <cstring>

#include "cadre_kob.h"
#include "services_attendus.h"

namespace kob {

namespace {

Statut non_disponible(const char* service) {
  tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "%s non disponible", service);
  return KOB_ERR_NON_DISPONIBLE;
}

}  // namespace

Statut usTRDCalculTailleMaxGrp(uint16_t, uint16_t*) {
  return non_disponible("usTRDCalculTailleMaxGrp");
}

Statut usMEMCalculeTailleSortieFSE(uint64_t, uint64_t*) {
  return non_disponible("usMEMCalculeTailleSortieFSE");
}
Statut usMEMCalculeTailleSortieARL(uint64_t, uint64_t*) {
  return non_disponible("usMEMCalculeTailleSortieARL");
}
Statut usLiberationMasquageFactures() { return non_disponible("usLiberationMasquageFactures"); }
// No status to give: the digest is all zeros, which no caller can take for a real one.
void SHA256_Condensat(const uint8_t*, uint64_t, uint8_t* pucCondensat) {
  non_disponible("SHA256_Condensat");
  if (pucCondensat != nullptr) std::memset(pucCondensat, 0, 32);
}

Statut usGetNomFichier(uint16_t, const char**) { return non_disponible("usGetNomFichier"); }
Statut usConstruireChemin(const char*, const char*, char**) {
  return non_disponible("usConstruireChemin");
}

}  // namespace kob
