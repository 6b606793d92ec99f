// NOT YET AVAILABLE: the services of the card layer that are not built yet (the card management's
// CPS resources and the reader state the CPS cryptography uses, the CPS card's power-up again, the
// CPS card's access protecting a patient-card read, the CPS card's power-up on a reader).
// Each call traces "<service> non disponible" at error priority; none of them reports a success
// it did not have.
#include <sys/stat.h>

#include "etat_carte.h"
#include "gestion_cartes.h"
#include "contexte_cps.h"
#include "lecture_cps.h"
#include "services_cps_mgc.h"
#include "services_orbile_mgc.h"
#include "racine_systeme.h"
#include "statuts_carte.h"

namespace carte {

namespace {
void non_disponible(const char* service) {
  tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s non disponible", service);
}
}  // namespace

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

// The CPS card's access protecting a patient-card read belongs to the CPS reading, not built
// yet: an error, never a protected read.
uint16_t CPS_AccesCarte(const char*, uint16_t, const char*, char* pcNature, uint16_t* pusLecteur, int) {
  non_disponible("CPS_AccesCarte");
  if (pcNature != nullptr) *pcNature = 0;
  if (pusLecteur != nullptr) *pusLecteur = 0;
  return MGC_NON_DISPONIBLE;
}

// The CPS card's power-up on a reader terminal belongs to the CPS reading: a visible failure.
uint16_t miseSousTensionCarteCPS(uint16_t, uint16_t) {
  non_disponible("miseSousTensionCarteCPS");
  return MGC_NON_DISPONIBLE;
}

}  // namespace carte
