// NOT YET AVAILABLE: the services of the card layer that are not built yet (the virtual-card
// configuration).
// Each call traces "<service> non disponible" at error priority; none of them reports a success
// it did not have.
#include <sys/stat.h>

#include "etat_carte.h"
#include "gestion_cartes.h"
#include "contexte_cps.h"
#include "racine_systeme.h"
#include "statuts_carte.h"

namespace carte {

namespace {
void non_disponible(const char* service) {
  tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s non disponible", service);
}
}  // namespace

// Without CarteVirtuelle.ini the virtual-card mode is off and that is not a fault (0). A file
// present asks for the mode, which cannot start yet: the warning 0xA20F.
uint16_t initModeCarteVirtuelle() {
  struct stat st {};
  const std::string ini = thelvane::plateforme::chemin_systeme(
      "/Library/Preferences/calvenor/commun/CarteVirtuelle.ini");
  if (::stat(ini.c_str(), &st) != 0) return 0;
  non_disponible("initModeCarteVirtuelle");
  return MGC_CARTE_VIRTUELLE_INACTIVE;
}

}  // namespace carte
