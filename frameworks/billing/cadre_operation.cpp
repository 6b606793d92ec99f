/*
 * Keeps the process-wide initialisation state, built on first call as not initialised.
 */
#include "cadre_operation.h"

namespace kob {

EtatInitialisation& etat_initialisation() {
  static EtatInitialisation etat;
  return etat;
}

}  // namespace kob
