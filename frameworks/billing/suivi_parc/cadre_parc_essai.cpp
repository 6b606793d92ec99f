// What the fuzz harnesses of fleet tracking take from the framework's start, which the fuzz build
// does not link: the framework's state, and the zeroed allocation over the tables' test frame's
// common allocator.
#include <cstring>

#include "cadre_kob.h"
#include "initialisation_kob.h"

namespace kob {

EtatKOB& etat_kob() {
  static EtatKOB etat;
  return etat;
}

void* allouer_zero(uint64_t taille) {
  void* bloc = allouer(taille);
  if (bloc != nullptr) std::memset(bloc, 0, taille);
  return bloc;
}

}  // namespace kob
