// NOT YET AVAILABLE: the services of the card layer that are not built yet (the virtual-card
// configuration, the CPS card's general information and type).
// Each call traces "<service> non disponible" at error priority; none of them reports a success
// it did not have.
#include <sys/stat.h>

#include "etat_carte.h"
#include "gestion_cartes.h"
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

// The CPS card's general information and type: weak stand-ins that the CPS module's own
// definitions replace at link time; until then they refuse with 0x62 and leave the outputs
// unknown.
__attribute__((weak)) Statut CPSInfoGen(uint16_t usLecteur, T_TORVAL_Gen*) {
  tracer(CATEGORIE_TORVAL, PRIORITE_ERREUR, "\t%2u\tCPSInfoGen non disponible", usLecteur);
  return TOR_ERR_INTERNE;
}

__attribute__((weak)) Statut CPSTypeCarte(uint16_t usLecteur, uint16_t* pusModele) {
  tracer(CATEGORIE_TORVAL, PRIORITE_ERREUR, "\t%2u\tCPSTypeCarte non disponible", usLecteur);
  if (pusModele != nullptr) *pusModele = 255;
  return TOR_ERR_INTERNE;
}

}  // namespace carte
