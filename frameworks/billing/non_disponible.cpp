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

}  // namespace kob

// The operations of the portable reader terminal that the session twins call: each fails
// visibly, with no output.
uint16_t KOB_DechargerFacturesPdT(const char*, const char*, const char*, const char*, int16_t, uint8_t**,
                                  uint64_t*, int16_t*, uint8_t**, uint64_t*) {
  return kob::non_disponible("KOB_DechargerFacturesPdT");
}
