// The exported functions that power a card on or off together with its own module, and that
// give the card's general information and type from that module.
#include <cstdio>
#include <cstring>

#include "api_cartes.h"
#include "api_cartes_commun.h"
#include "cps_carte.h"
#include "fichier_orbile1.h"
#include "orbile1.h"
#include "orbile2.h"
#include "transport_pcsc.h"
#include "transport_trelm.h"

using namespace carte;
using api::fin;
using api::Genre;
using api::genre;
using api::initialisee;

namespace {

// Packs the four state bytes with the first one highest: 01 02 03 04 gives 0x01020304. The casts
// come before the shifts because a byte is promoted to a signed int, where a first byte of 0x80 or
// more shifted by 24 would not fit.
uint32_t mot_etat(const uint8_t* etat) {
  return static_cast<uint32_t>(etat[0]) << 24 | static_cast<uint32_t>(etat[1]) << 16 |
         static_cast<uint32_t>(etat[2]) << 8 | etat[3];
}

Statut controle_transport(uint16_t n) {
  const uint8_t type = lecteur(n).G_sTypeLecteur;
  if (type == TYPE_LECTEUR_PCSC) return gestion_appels_pcsc(n);
  if (type == TYPE_LECTEUR_TRELM) return gestion_appel_tortrelm(n);
  return TOR_ERR_INTERNE;
}

// Anything that is neither orbile1 nor orbile2 yields 8, so the caller must have ruled out
// unrecognised cards first, as M_Off does in its switch.
uint16_t type_de(Genre g) { return g == Genre::orbile1 ? 6 : g == Genre::orbile2 ? 7 : 8; }

}  // namespace

uint16_t M_Mst(uint16_t n, const uint8_t* pucAtr) {
  api::debut(n, "API = M_Mst");
  uint8_t etat[4] = {};
  // Captures etat by reference, so the closing trace shows the bytes as they stand on return:
  // 0x00000000 when the call is refused before C_Mst, the card's bytes afterwards.
  const auto fermer = [&](Statut s) {
    char nom[48];
    std::snprintf(nom, sizeof nom, "M_Mst buf_in=0x%08X", static_cast<unsigned>(mot_etat(etat)));
    return fin(n, nom, s);
  };
  if (!initialisee()) return fermer(TOR_NON_INIT);
  if (const Statut c = controle_num_lect(n); c != TOR_OK) return fermer(c);
  resetErreur(n);
  Statut s = C_Mst(n, etat, pucAtr);
  // Only the bits under the mask stop the sequence. Other non-zero bits are warnings, and the
  // card's module is started in spite of them.
  if ((s & TOR_MASQUE_DEMARRAGE) == 0) {
    // The card's own module starts with the state bytes: model, MCH, ME2, MCF.
    const Statut avertissements = s;
    switch (genre(n)) {
      case Genre::orbile1:
        s = OnORBILE1(n, etat[0], etat[1], etat[2], etat[3]);
        break;
      case Genre::orbile2:
        s = OnORBILE2(n, etat);
        break;
      case Genre::cps:
        s = CPSMst(n, etat[0], etat[1]);
        break;
      default:
        C_Off(n);
        s = TOR_CARTE_NON_RECONNUE;
        break;
    }
    // The switch has overwritten s with the module's status, so the warnings of the power-on are
    // merged back here; without this line the caller would lose them.
    s |= avertissements;
  }
  // A card left powered after a failure would stay held; a mute card or a manager error leaves
  // nothing to power off.
  const Statut bas = s & 0xFF;
  // The test looks at the low byte only, so a status made of high-byte warnings alone, such as
  // 0x0100, leaves the card powered.
  if (bas != 0 && bas != TOR_CARTE_MUETTE && bas != TOR_ERR_GESTIONNAIRE) C_Off(n);
  return fermer(s);
}

uint16_t M_Off(uint16_t n) {
  api::debut(n, "API = M_Off");
  // Before the layer's start there is nothing to power off, so this answers TOR_OK where the other
  // functions here answer TOR_NON_INIT.
  if (!initialisee()) return fin(n, "M_Off", TOR_OK);
  if (controle_num_lect(n) != TOR_OK) return fin(n, "M_Off", TOR_NON_INIT);
  // Cleared ahead of the checks that may return early, so the reader is marked off even when the
  // transport or the card module then refuses.
  lecteur(n).G_sFlagOn = 0;
  resetErreur(n);
  const uint8_t type = lecteur(n).G_sTypeLecteur;
  if (type != TYPE_LECTEUR_PCSC && type != TYPE_LECTEUR_TRELM) return fin(n, "M_Off", TOR_ERR_INTERNE);
  if (const Statut c = controle_transport(n); c != TOR_OK) return fin(n, "M_Off", c);
  const Genre g = genre(n);
  Statut c = TOR_OK;
  // The card's module is closed before the transport cuts the power. If the module's check
  // refuses, its status is returned and the power-off below is not reached.
  switch (g) {
    case Genre::orbile1:
      if ((c = gestion_appel_V1(n)) == TOR_OK) OffORBILE1(n);
      break;
    case Genre::orbile2:
      if ((c = gestion_appel_V2(n)) == TOR_OK) OffORBILE2(n);
      break;
    case Genre::cps:
      if ((c = gestion_appel_CPS(n)) == TOR_OK) CPSHt(n);
      break;
    default:
      return fin(n, "M_Off", TOR_CARTE_NON_RECONNUE);
  }
  if (c != TOR_OK) return fin(n, "M_Off", c);
  const Statut s = type == TYPE_LECTEUR_PCSC ? C_OffPCSC(n, type_de(g)) : C_OffTRELM(n, type_de(g));
  return fin(n, "M_Off", s);
}

uint16_t M_InfoGen(uint16_t n, T_TORVAL_Gen* pGen) {
  api::debut(n, "API = M_InfoGen");
  if (!initialisee()) return fin(n, "M_InfoGen", TOR_NON_INIT);
  if (pGen == nullptr) return fin(n, "M_InfoGen", TOR_ERR_PARAM);
  if (const Statut c = controle_num_lect(n); c != TOR_OK) return fin(n, "M_InfoGen", c);
  resetErreur(n);
  // From here on a failure leaves the caller with a zeroed structure, while the refusals above
  // leave it as it was.
  std::memset(pGen, 0, sizeof *pGen);
  Statut s = TOR_OK;
  switch (genre(n)) {
    case Genre::orbile1:
      if ((s = gestion_appel_V1(n)) == TOR_OK) s = GenORBILE1(n, pGen);
      break;
    case Genre::orbile2:
      if ((s = gestion_appel_V2(n)) == TOR_OK) s = GenORBILE2(n, pGen);
      break;
    case Genre::cps:
      if ((s = gestion_appel_CPS(n)) == TOR_OK) s = CPSInfoGen(n, pGen);
      break;
    default:
      s = TOR_CARTE_NON_RECONNUE;
      break;
  }
  return fin(n, "M_InfoGen", s);
}

uint16_t M_TypeCarte(uint16_t n, uint16_t* pusType) {
  api::debut(n, "API = M_TypeCarte");
  if (!initialisee()) return fin(n, "M_TypeCarte", TOR_NON_INIT);
  if (pusType == nullptr) return fin(n, "M_TypeCarte", TOR_ERR_PARAM);
  if (const Statut c = controle_num_lect(n); c != TOR_OK) return fin(n, "M_TypeCarte", c);
  resetErreur(n);
  Statut s = TOR_OK;
  // For the two orbile kinds the status is that of the module's check, since their type functions
  // return none that is used; CPSTypeCarte reports its own.
  switch (genre(n)) {
    case Genre::orbile1:
      if ((s = gestion_appel_V1(n)) == TOR_OK) typeCarteORBILE1(pusType);
      break;
    case Genre::orbile2:
      if ((s = gestion_appel_V2(n)) == TOR_OK) getTypeCarteORBILE2(n, pusType);
      break;
    case Genre::cps:
      if ((s = gestion_appel_CPS(n)) == TOR_OK) s = CPSTypeCarte(n, pusType);
      break;
    default:
      s = TOR_CARTE_NON_RECONNUE;
      break;
  }
  return fin(n, "M_TypeCarte", s);
}

