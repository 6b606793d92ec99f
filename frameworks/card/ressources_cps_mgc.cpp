// The reader as a CPS resource and its card state, for the CPS card's cryptography.
#include "services_cps_mgc.h"

#include "codes_mgc.h"
#include "lecteurs_mgc.h"
#include "lecture_cps.h"

namespace carte {

uint16_t rechercheRessourceCPSCrypto(const char* pcNomRessource, uint16_t* pusModeAcces) {
  *pusModeAcces = 0;
  InfosLecteur infos{};
  const Statut s = rechercheRessource(pcNomRessource, CARTE_CPS, &infos);
  if (s == 0) *pusModeAcces = infos.mode_acces;
  return s;
}

uint16_t etatLecteurCPSCrypto(const char* pcNomRessource, uint16_t usTypeRessource, uint16_t* pusEtat) {
  *pusEtat = 0;
  InfosLecteur infos{};
  // A name longer than the reader record holds is no reader of the layer.
  if (copierBorne(infos.nom_ressource, sizeof infos.nom_ressource, pcNomRessource) != 0) return MGC_ERR_NOM_CPS;
  uint16_t lecteur = 0;
  const uint8_t mode = static_cast<uint8_t>(usTypeRessource == 4 ? 3 : usTypeRessource);
  Statut s = lecture_Init(mode, CARTE_CPS, &infos, &lecteur);
  if (notError(s)) s = ouvrirSession(lecteur, 1);
  if (notError(s)) {
    uint8_t etat = 0;
    s = checkEtat(lecteur, &etat, 1);
    *pusEtat = etat;
  }
  finExclu(lecteur);
  return s;
}

}  // namespace carte
