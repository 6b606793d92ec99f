// The exported functions of the card in a reader, in their common shape.
#include "api_cartes.h"

#include <cstdio>

#include "cps_carte.h"
#include "etat_carte.h"
#include "statuts_carte.h"
#include "trace_torval.h"

using namespace carte;

namespace {

void ligne(uint16_t usLecteur, const char* format, auto... args) {
  char texte[512];
  std::snprintf(texte, sizeof texte, format, args...);
  TraceMessage(usLecteur, texte, PRIORITE_DEBUG);
}

bool initialisee() { return etat_torval().FLAG_TORVAL_INIT == 1; }

// Steps 2 to 5 of the common shape; the operation runs when they give 0.
template <typename Operation>
Statut appel_cps(uint16_t usLecteur, bool pointeurs_presents, Operation operation) {
  if (!initialisee()) return TOR_NON_INIT;
  if (!pointeurs_presents) return TOR_ERR_PARAM;
  if (const Statut s = gestion_appel_CPS(usLecteur); s != TOR_OK) return s;
  resetErreur(usLecteur);
  return operation();
}

uint16_t fin(uint16_t usLecteur, const char* nom, Statut s) {
  TraceMessageFin(usLecteur, nom, PRIORITE_DEBUG, s);
  return s;
}

}  // namespace

uint16_t CPS_ChargementCache(uint16_t usLecteur, uint16_t usProtege, uint16_t usLgCode, const uint8_t* pucCode) {
  char debut[128];
  std::snprintf(debut, sizeof debut, "API = CPS_ChargementCache, donnee_protegee : %d, lgCode : %d", usProtege,
                usLgCode);
  TraceMessageDebut(usLecteur, debut, PRIORITE_DEBUG);
  const Statut s = appel_cps(usLecteur, true, [&] { return ChargementCache_CPS(usLecteur, usProtege, usLgCode, pucCode); });
  return fin(usLecteur, "CPS_ChargementCache", s);
}

uint16_t CPS_Code(uint16_t usLecteur, uint16_t usTypeCode, uint16_t usLgCode, const uint8_t* pucCode) {
  TraceMessageDebut(usLecteur, "API = CPS_Code", PRIORITE_DEBUG);
  ligne(usLecteur, "type_code = %d", usTypeCode);
  ligne(usLecteur, "lg_code = %d", usLgCode);
  const Statut s =
      appel_cps(usLecteur, pucCode != nullptr, [&] { return CodeCPS(usLecteur, usTypeCode, usLgCode, pucCode); });
  return fin(usLecteur, "CPS_Code", s);
}

uint16_t CPS_ControleCache(uint16_t usLecteur, uint8_t* pucEtat) {
  TraceMessageDebut(usLecteur, "API = CPS_ControleCache", PRIORITE_DEBUG);
  const Statut s = appel_cps(usLecteur, pucEtat != nullptr, [&] { return ControleCache_CPS(usLecteur, pucEtat); });
  return fin(usLecteur, "CPS_ControleCache", s);
}
