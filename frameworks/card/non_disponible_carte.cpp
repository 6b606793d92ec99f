// NOT YET AVAILABLE: the services of the card layer that are not built yet (the virtual-card
// configuration, the card's general information of the card access layer).
// Each call traces "<service> non disponible" at error priority; none of them reports a success
// it did not have.
#include <sys/stat.h>

#include "etat_carte.h"
#include "gestion_cartes.h"
#include "lecteurs_mgc.h"
#include "racine_systeme.h"
#include "statuts_carte.h"

namespace carte {

namespace {
void non_disponible(const char* service) {
  tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s non disponible", service);
}
}  // namespace

// The card access layer cannot give a card's general information yet: the card's nature cannot
// be told, and the caller gets the layer's "not initialised" result, never a nature.
uint16_t info_generale_carte(uint16_t, T_TORVAL_Gen* pGen) {
  non_disponible("M_InfoGen");
  if (pGen != nullptr) *pGen = T_TORVAL_Gen{};
  return TOR_NON_INIT;
}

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
