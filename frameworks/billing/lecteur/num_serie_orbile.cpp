// KOB_LireNumSerieCarteOrbile: whether the patient card of the caller's serial number is the one
// in the reader, as the card management's check answers it, its code converted. Unlike the other
// reader operations it reads neither the library's initialisation state nor writes the
// call-sequence lines: the card management answers for itself when it was never started.
#include <cstring>

#include "api_mgc.h"
#include "cadre_kob.h"
#include "controles_arguments.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"

namespace kob {

namespace {
constexpr int MODULE = MODULE_OPERATIONS;
}  // namespace

Statut usNumeroSerieOB(const char* pcNomRessource, const char* pcNumSerie) {
  uint8_t etat = 0;
  const uint16_t code = MGC_ControlePresenceCarteOrbile(pcNomRessource, const_cast<char*>(pcNumSerie), &etat);
  tracer(MODULE, NIVEAU_DEBUG, "ucEtatCarte = 0x%02x", etat);
  tracer(MODULE, NIVEAU_DEBUG, "MGC_ControlePresenceCarteOrbile : code retour = 0x%04x", code);
  uint8_t nature = 0;
  return usConverCodeRetourMGC(code, &nature);
}

}  // namespace kob

uint16_t KOB_LireNumSerieCarteOrbile(const char* pcNomRessourceLecteur, const char* pcNumSerie) {
  using namespace kob;
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "KOB_ControlePresenceCarteOrbile >> IN");
  // The name is copied whole, never cut: a longer one is the caller's error, refused.
  char nom[TAILLE_NOM_RESSOURCE + 1] = {};
  Statut s = usIAChaineVideSiEntreeNulle(pcNomRessourceLecteur, nom, sizeof nom);
  if (s == KOB_OK && pcNumSerie == nullptr) s = KOB_ERR_SORTIE;
  if (s == KOB_OK) s = usNumeroSerieOB(nom, pcNumSerie);
  tracer(MODULE, NIVEAU_INFO, "KOB_ControlePresenceCarteOrbile << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", s);
  return s;
}
