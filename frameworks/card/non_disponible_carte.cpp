// NOT YET AVAILABLE: the services of the card layer that are not built yet (the virtual-card
// configuration, the card management's CPS resources and the reader state the CPS cryptography
// uses, the CPS card's power-up again).
// Each call traces "<service> non disponible" at error priority; none of them reports a success
// it did not have.
#include <sys/stat.h>

#include "etat_carte.h"
#include "gestion_cartes.h"
#include "contexte_cps.h"
#include "lecture_cps.h"
#include "services_cps_mgc.h"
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

// The reader's card state cannot be asked yet: an error, never a state.
uint16_t etatLecteurCPSCrypto(const char*, uint16_t, uint16_t* pusEtat) {
  non_disponible("etatLecteurCPSCrypto");
  if (pusEtat != nullptr) *pusEtat = 0;
  return MGC_NON_DISPONIBLE;
}

// The card management's resources are not built yet: a visible failure, never a resource.
uint16_t rechercheRessourceCPSCrypto(const char*, uint16_t* pusModeAcces) {
  non_disponible("rechercheRessourceCPSCrypto");
  if (pusModeAcces != nullptr) *pusModeAcces = 0;
  return MGC_NON_DISPONIBLE;
}

// Powering the CPS card up again needs the card management's readers and sessions: a visible
// failure.
uint16_t RemiseSousTensionCPS(const char*, uint16_t) {
  non_disponible("RemiseSousTensionCPS");
  return MGC_NON_DISPONIBLE;
}

}  // namespace carte
