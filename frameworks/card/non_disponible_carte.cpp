// NOT YET AVAILABLE: the services of the card layer that are not built yet (the virtual-card
// configuration).
// Each call traces "<service> non disponible" at error priority; none of them reports a success
// it did not have.
#include <sys/stat.h>

#include "etat_carte.h"
#include "gestion_cartes.h"
#include "contexte_cps.h"
#include "travaux_mgc.h"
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

// The workers of the card management's entry points whose card units are not built yet: each
// fails visibly, with its outputs left empty.
namespace {
uint16_t sans_sortie(const char* service, uint64_t* pulHandle) {
  non_disponible(service);
  if (pulHandle != nullptr) *pulHandle = 0;
  return MGC_NON_DISPONIBLE;
}
}  // namespace

uint16_t LireOrbileMGC(const char*, const char*, const char*, uint16_t, uint16_t, uint16_t, const uint8_t*, const char*,
                       uint8_t** ppucDonnees, std::size_t* pulTaille, uint64_t* pulHandle) {
  if (ppucDonnees != nullptr) *ppucDonnees = nullptr;
  if (pulTaille != nullptr) *pulTaille = 0;
  return sans_sortie("LireOrbileMGC", pulHandle);
}

uint16_t AuthenOffLineMGC(const char*, uint16_t, const uint8_t*, const char*, int) {
  return sans_sortie("AuthenOffLineMGC", nullptr);
}

uint16_t signatureOrbileMGC(const char*, uint16_t, const char*, const uint8_t*, uint16_t, uint8_t** ppucCryptogramme,
                            uint16_t* pusTailleCryptogramme, uint64_t* pulHandle) {
  if (ppucCryptogramme != nullptr) *ppucCryptogramme = nullptr;
  if (pusTailleCryptogramme != nullptr) *pusTailleCryptogramme = 0;
  return sans_sortie("signatureOrbileMGC", pulHandle);
}

uint16_t InfosCarteMGC(const char*, uint16_t, const DemandeInfoCarteMGC*, ReponseMGC** ppReponses,
                       uint64_t* pulHandle) {
  if (ppReponses != nullptr) *ppReponses = nullptr;
  return sans_sortie("InfosCarteMGC", pulHandle);
}

uint16_t ControlePresenceCarteCPSMGC(const char*, char*, uint8_t* pucEtatCarte) {
  if (pucEtatCarte != nullptr) *pucEtatCarte = 0xFF;
  return sans_sortie("ControlePresenceCarteCPSMGC", nullptr);
}

uint16_t ControlePresenceCarteOrbileInterfaceMGC(const char*, char*, uint8_t* pucEtatCarte) {
  if (pucEtatCarte != nullptr) *pucEtatCarte = 0xFF;
  return sans_sortie("ControlePresenceCarteOrbileInterfaceMGC", nullptr);
}

}  // namespace carte
