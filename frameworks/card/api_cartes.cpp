// The exported functions of the card in a reader, in their common shape.
#include "api_cartes.h"

#include <cstdio>
#include <cstring>

#include "api_cartes_commun.h"
#include "cps_carte.h"
#include "cps_commandes.h"
#include "cps_fichiers.h"
#include "ob2_commandes.h"
#include "reconnaissance_carte.h"
#include "scot.h"
#include "transport_pcsc.h"
#include "transport_trelm.h"
#include "etat_carte.h"
#include "statuts_carte.h"
#include "trace_torval.h"

using namespace carte;

namespace {

using api::fin;
using api::Genre;
using api::genre;
using api::initialisee;
using api::ligne;

// Steps 2 to 5 of the common shape; the operation runs when they give 0.
template <typename Operation>
Statut appel_cps(uint16_t usLecteur, bool pointeurs_presents, Operation operation) {
  // The pointers are tested before gestion_appel_CPS, so a null output is refused whatever the
  // state of the reader. A refused call never reaches resetErreur.
  if (!initialisee()) return TOR_NON_INIT;
  if (!pointeurs_presents) return TOR_ERR_PARAM;
  if (const Statut s = gestion_appel_CPS(usLecteur); s != TOR_OK) return s;
  resetErreur(usLecteur);
  return operation();
}

// C_Mst uses this when power-on fails or no kind is recognised, so that no command module goes on
// holding a card for the reader.
void oublier_partout(uint16_t n) {
  RazSCOT(n);
  RazCCPS(n);
  RazOB2(n);
}

// The serial number of the card, read by its module (format 0: its decimal text).
Statut num_serie(uint16_t n, Genre g, void* sortie, uint16_t format, uint16_t force) {
  // No buffer size is passed on, so sortie must be large enough for the format asked for.
  // C_MemeCarte passes force = 1, the other callers 0.
  switch (g) {
    case Genre::orbile1:
      return NumSerieSCOT(n, sortie, format, force);
    case Genre::orbile2:
      return NumSerieZTOB2(n, sortie, format, force);
    case Genre::cps:
      return NumSerieCCPS(n, sortie, format, force);
    default:
      return TOR_CARTE_NON_RECONNUE;
  }
}

// Whether the card's command module holds the card of the reader (the reader number checked).
bool module_tient(uint16_t n, Genre g) {
  switch (g) {
    case Genre::orbile1:
      return gestion_appel_SCOT(n) == TOR_OK;
    case Genre::orbile2:
      return gestion_appel_OB2(n) == TOR_OK;
    case Genre::cps:
      return gestion_appel_CCPS(n) == TOR_OK;
    default:
      return false;
  }
}

// The command module's check without the reader-number check: 0x60 when it holds no card there.
Statut controle_module(uint16_t n, Genre g) {
  switch (g) {
    case Genre::orbile1:
      return controle_appel_SCOT(n);
    case Genre::orbile2:
      return controle_appel_OB2(n);
    case Genre::cps:
      return controle_appel_CCPS(n);
    default:
      return TOR_CARTE_NON_RECONNUE;
  }
}

void module_oublie(uint16_t n, Genre g) {
  switch (g) {
    case Genre::orbile1: RazSCOT(n); break;
    case Genre::orbile2: RazOB2(n); break;
    case Genre::cps: RazCCPS(n); break;
    default: break;
  }
}

// Any kind but the two generations gets the third name, so callers rule out Genre::aucune first.
const char* nom_genre(Genre g) {
  return g == Genre::orbile1 ? nom_des_cartes[0] : g == Genre::orbile2 ? nom_des_cartes[1] : nom_des_cartes[2];
}

// The kinds of the per-transport power-off: 6 first generation, 7 second, 8 CPS.
Genre genre_de(uint16_t usType) {
  switch (usType) {
    case 6: return Genre::orbile1;
    case 7: return Genre::orbile2;
    case 8: return Genre::cps;
    // An unlisted number such as 5 ends here, and C_OffPCSC and C_OffTRELM turn it into
    // TOR_ERR_PARAM.
    default: return Genre::aucune;
  }
}

// PC/SC: the card powered off when the presence test finds it powered (state 3); the module
// forgets it in any case.
Statut eteindre_pcsc(uint16_t n, Genre g) {
  uint8_t etat = 0;
  Statut s = EtatPCSC(n, &etat);
  if (etat == 3) s = OffPCSC(n);
  module_oublie(n, g);
  ligne(n, "PCSC %s off usRet = 0x%04hx", nom_genre(g), s);
  return s;
}

// Reader-access manager: only a card found powered is powered off and forgotten; otherwise the
// presence test's status, or 0x60 when the caller asks for it.
Statut eteindre_trelm(uint16_t n, Genre g, bool non_alimentee_refusee) {
  uint8_t etat = 0;
  Statut s = EtatTRELM(n, &etat);
  // Leaving here keeps the module's hold on the card, unlike the PC/SC path, which forgets an
  // unpowered card too.
  if (etat != 3) return non_alimentee_refusee ? TOR_NON_INIT : s;
  s = OffTRELM(n);
  module_oublie(n, g);
  ligne(n, "TRELM %s off usRet = 0x%04hx", nom_genre(g), s);
  return s;
}

// The flag matters only for TRELM. With true, as C_Off passes, an unpowered card gives
// TOR_NON_INIT; with false, as C_MemeCarte passes, the status of the presence test comes back.
Statut eteindre(uint16_t n, Genre g, bool seulement_si_alimentee_trelm) {
  const uint8_t type = lecteur(n).G_sTypeLecteur;
  if (type == TYPE_LECTEUR_PCSC) return eteindre_pcsc(n, g);
  if (type == TYPE_LECTEUR_TRELM) return eteindre_trelm(n, g, seulement_si_alimentee_trelm);
  return TOR_ERR_INTERNE;
}

// The reader's transport check: 0x62 for a transport of another type.
Statut controle_transport(uint16_t n) {
  // The slot is read before the transport's own check, so the caller must have checked the reader
  // number.
  const uint8_t type = lecteur(n).G_sTypeLecteur;
  if (type == TYPE_LECTEUR_PCSC) return gestion_appels_pcsc(n);
  if (type == TYPE_LECTEUR_TRELM) return gestion_appel_tortrelm(n);
  return TOR_ERR_INTERNE;
}

// Puts etat[0] in the top byte: {0x01, 0x02, 0x03, 0x04} gives 0x01020304. The casts precede the
// shifts because a byte of 0x80 or more, promoted to int and shifted by 24, would not fit a signed
// 32-bit int.
uint32_t mot_etat(const uint8_t* etat) {
  return static_cast<uint32_t>(etat[0]) << 24 | static_cast<uint32_t>(etat[1]) << 16 |
         static_cast<uint32_t>(etat[2]) << 8 | etat[3];
}

}  // namespace

// pucCode is not tested here: appel_cps gets true, so a null pointer goes on to
// ChargementCache_CPS. The trace line shows the length, not the bytes of the code.
uint16_t CPS_ChargementCache(uint16_t usLecteur, uint16_t usProtege, uint16_t usLgCode, const uint8_t* pucCode) {
  char debut[128];
  std::snprintf(debut, sizeof debut, "API = CPS_ChargementCache, donnee_protegee : %d, lgCode : %d", usProtege,
                usLgCode);
  TraceMessageDebut(usLecteur, debut, PRIORITE_DEBUG);
  const Statut s = appel_cps(usLecteur, true, [&] { return ChargementCache_CPS(usLecteur, usProtege, usLgCode, pucCode); });
  return fin(usLecteur, "CPS_ChargementCache", s);
}

// Only the type and length of the code are traced here, not its bytes; keep to that when adding
// trace lines.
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

uint16_t CPS_ControleAccess(uint16_t usLecteur, uint8_t* pucAccess) {
  TraceMessageDebut(usLecteur, "API = CPS_ControleAccess", PRIORITE_DEBUG);
  const Statut s =
      appel_cps(usLecteur, pucAccess != nullptr, [&] { return ControleAccess_CPS(usLecteur, pucAccess); });
  // This runs even after appel_cps has refused a null pointer, hence the second null test.
  if (pucAccess != nullptr) ligne(usLecteur, "usRet CPS_ControleAccess access=%d", *pucAccess);
  return fin(usLecteur, "CPS_ControleAccess", s);
}

// Powers the card on, or takes the caller's ATR, then either reuses the state recognised earlier
// or recognises the card again and hands it to one command module. A recognised card ends with
// G_sFlagOn at 1. pucEtat must have room for 4 bytes.
uint16_t C_Mst(uint16_t n, uint8_t* pucEtat, const uint8_t* pucAtr) {
  TraceMessageDebut(n, "API = C_Mst", PRIORITE_DEBUG);
  if (!initialisee()) return fin(n, "C_Mst etat=NULL", TOR_NON_INIT);
  if (pucEtat == nullptr) return fin(n, "C_Mst etat=NULL", TOR_ERR_PARAM);
  if (const Statut c = controle_num_lect(n); c != TOR_OK) return fin(n, "C_Mst", c);
  EtatLecteur& l = lecteur(n);
  uint8_t atr[33] = {};
  uint8_t etat[4] = {};
  std::memset(pucEtat, 0, 4);
  Statut s = TOR_OK;
  if (pucAtr == nullptr) {
    uint16_t lg = 0;
    if (l.G_sTypeLecteur == TYPE_LECTEUR_PCSC) {
      s = gestion_appels_pcsc(n);
      if (s == TOR_OK) s = OnPCSC(n, atr, &lg);
    } else if (l.G_sTypeLecteur == TYPE_LECTEUR_TRELM) {
      s = gestion_appel_tortrelm(n);
      if (s == TOR_OK) s = OnTRELM(n, atr, &lg);
    } else {
      s = TOR_NON_INIT;
    }
    if (s != TOR_OK) {
      // A failed power-on resets the modules, the saved state and the model together, so that the
      // previous card's state is not taken for that of the next one. The caller gets MODELE_AUCUN
      // followed by three zeros.
      oublier_partout(n);
      const uint8_t aucun[4] = {MODELE_AUCUN, 0, 0, 0};
      std::memcpy(pucEtat, aucun, 4);
      std::memcpy(l.G_sbufferEtat, aucun, 4);
      l.G_sModeleCarte = MODELE_AUCUN;
      return fin(n, "C_Mst", s);
    }
  } else {
    // 32 bytes are read whatever the real length of the ATR, so the caller's buffer must hold that
    // many; atr[32] stays 0. This path does no power-on.
    std::memcpy(atr, pucAtr, 32);
  }
  // Reuse needs all three conditions. If the last counter is 6 and the one kept at recognition is
  // 4, the card may have been changed, so the full recognition runs again.
  if (l.G_sMiseSousTensionParTORVAL == 1 && l.G_sLastEtat == 3 &&
      l.G_sLastCompteurEtat == l.G_sCompteurEtatPrecedentCARTE) {
    // The same card, powered by the layer all along: its state as recognised before.
    std::memcpy(etat, l.G_sbufferEtat, 4);
    if (l.G_sModeleCarte == MODELE_AUCUN && s != TOR_CARTE_MUETTE) s = TOR_CARTE_NON_RECONNUE;
  } else {
    uint16_t lg_atr = 0;
    s = reconnaissanceCarte(n, atr, &lg_atr, etat);
    if (s == TOR_OK) std::memcpy(l.G_sbufferEtat, etat, 4);
    bool reconnue = true;
    // One module at a time may hold the reader: the matching one takes the card and the two others
    // forget theirs. Without those Raz calls, an orbile2 card put in after an orbile1 card could
    // leave both modules holding the reader.
    switch (genre(n)) {
      case Genre::orbile1:
        OnSCOT(n);
        RazCCPS(n);
        RazOB2(n);
        break;
      case Genre::orbile2:
        OnOB2(n);
        RazSCOT(n);
        RazCCPS(n);
        break;
      case Genre::cps:
        OnCCPS(n);
        RazSCOT(n);
        RazOB2(n);
        break;
      default:
        reconnue = false;
        // A mute card keeps its own status; any other result, even TOR_OK, becomes
        // TOR_CARTE_NON_RECONNUE.
        if (s != TOR_CARTE_MUETTE) s = TOR_CARTE_NON_RECONNUE;
        oublier_partout(n);
        std::memset(l.G_sAtrCarte, 0, sizeof l.G_sAtrCarte);
        l.G_sLgAtrCarte = 0;
        break;
    }
    if (reconnue) {
      std::memcpy(l.G_sAtrCarte, atr, sizeof l.G_sAtrCarte);
      l.G_sLgAtrCarte = lg_atr;
      // Keeping the counter lets a later call take the reuse branch; an unrecognised card skips
      // this step.
      l.G_sCompteurEtatPrecedentCARTE = l.G_sLastCompteurEtat;
    }
  }
  if (genre(n) != Genre::aucune) {
    l.G_sFlagOn = 1;
    // While C_MemeCarte runs, the stored serial number is its reference and must not be
    // overwritten. Otherwise it is cleared before the read, so the previous card's number does not
    // linger. Of the read's failures only TOR_ERR_CARTE is reported, and only when s was still
    // TOR_OK.
    if (l.G_sInMemeCarte != 1) {
      std::memset(l.G_sTabNumSerie, 0, sizeof l.G_sTabNumSerie);
      if (num_serie(n, genre(n), l.G_sTabNumSerie, 0, 0) == TOR_ERR_CARTE && s == TOR_OK) s = TOR_ERR_NUMSERIE;
    }
  }
  std::memcpy(pucEtat, etat, 4);
  char nom[48];
  std::snprintf(nom, sizeof nom, "C_Mst *etat=0x%08X", static_cast<unsigned>(mot_etat(etat)));
  return fin(n, nom, s);
}

uint16_t C_Off(uint16_t n) {
  TraceMessageDebut(n, "API = C_Off", PRIORITE_DEBUG);
  if (!initialisee() || controle_num_lect(n) != TOR_OK) return fin(n, "C_Off", TOR_NON_INIT);
  // Cleared ahead of the remaining checks, so even a power-off refused further down makes the next
  // C_MemeCarte go through C_Mst first.
  lecteur(n).G_sFlagOn = 0;
  const uint8_t type = lecteur(n).G_sTypeLecteur;
  if (type != TYPE_LECTEUR_PCSC && type != TYPE_LECTEUR_TRELM) return fin(n, "C_Off", TOR_ERR_INTERNE);
  if (const Statut c = controle_transport(n); c != TOR_OK) return fin(n, "C_Off", c);
  const Genre g = genre(n);
  if (g == Genre::aucune) return fin(n, "C_Off", TOR_CARTE_NON_RECONNUE);
  if (const Statut c = controle_module(n, g); c != TOR_OK) return fin(n, "C_Off", c);
  return fin(n, "C_Off", eteindre(n, g, true));
}

// The kind comes from usType and not from the card recognised in the reader: 7 makes the OB2
// module forget, whatever genre(n) says.
uint16_t C_OffPCSC(uint16_t n, uint16_t usType) {
  // The reader's slot is only touched for a reader the layer knows.
  if (const Statut c = controle_num_lect(n); c != TOR_OK) return c;
  const Genre g = genre_de(usType);
  if (g == Genre::aucune) return TOR_ERR_PARAM;
  return eteindre_pcsc(n, g);
}

uint16_t C_OffTRELM(uint16_t n, uint16_t usType) {
  if (const Statut c = controle_num_lect(n); c != TOR_OK) return c;
  const Genre g = genre_de(usType);
  if (g == Genre::aucune) return TOR_ERR_PARAM;
  return eteindre_trelm(n, g, true);
}

// Compares the serial number read now with the one C_Mst stored, and sets *pucChange to 0 when
// their first 20 bytes match, else to 1. If the first read fails, the card is powered on again and
// read once more. When that fails too, the answer is a change with TOR_OK, not an error.
uint16_t C_MemeCarte(uint16_t n, uint8_t* pucChange) {
  TraceMessageDebut(n, "API = C_MemeCarte", PRIORITE_DEBUG);
  if (!initialisee()) return fin(n, "C_MemeCarte", TOR_NON_INIT);
  if (pucChange == nullptr) return fin(n, "C_MemeCarte", TOR_ERR_PARAM);
  if (controle_num_lect(n) != TOR_OK) return fin(n, "C_MemeCarte", TOR_CARTE_NON_RECONNUE);
  EtatLecteur& l = lecteur(n);
  // Must be set before C_Mst is called, or C_Mst would store the new card's number and the
  // comparison would find it equal to itself. Both exits below put it back to 0.
  l.G_sInMemeCarte = 1;
  *pucChange = 1;
  uint8_t etat[4] = {};
  Statut s = TOR_OK;
  uint8_t lu[21] = {};
  if (l.G_sFlagOn == 0) {
    s = C_Mst(n, etat, nullptr);
    // Only the low byte decides: 0x0100 would pass as success, 0x0199 would not.
    if ((s & 0xFF) != 0) s = TOR_CARTE_NON_RECONNUE;
  }
  if ((s & 0xFF) == 0) {
    Genre g = genre(n);
    bool lu_ok = module_tient(n, g) && num_serie(n, g, lu, 0, 1) == TOR_OK;
    if (!lu_ok) {
      // Powered on again: another card, or the same one taken out and put back.
      s = C_Mst(n, etat, nullptr);
      g = genre(n);
      lu_ok = (s & 0xFF) == 0 && module_tient(n, g) && num_serie(n, g, lu, 0, 1) == TOR_OK;
      if (!lu_ok) {
        // With no recognised kind there is no module to address, so power-off is skipped. Its
        // status is only traced and does not change the answer.
        const Statut off = g != Genre::aucune ? eteindre(n, g, false) : TOR_OK;
        ligne(n, "C_MemeCarte : presence 0x%04hx", off);
        l.G_sInMemeCarte = 0;
        return TOR_OK;
      }
    }
    *pucChange = std::memcmp(lu, l.G_sTabNumSerie, 20) != 0 ? 1 : 0;
    s = TOR_OK;
  }
  if (l.G_sFlagOn == 0) C_Off(n);
  l.G_sInMemeCarte = 0;
  return static_cast<uint16_t>(fin(n, "C_MemeCarte", s) & 0xFF);
}

// Answers from what C_Mst stored, without an exchange with the card. The whole of G_sAtrCarte is
// copied, not just *pusLgAtr bytes, so pucAtr must have room for the full array.
uint16_t C_Atr(uint16_t n, uint8_t* pucAtr, uint16_t* pusLgAtr) {
  api::debut(n, "API = C_Atr");
  if (!initialisee()) return fin(n, "C_Atr", TOR_NON_INIT);
  if (pucAtr == nullptr || pusLgAtr == nullptr) return fin(n, "C_Atr", TOR_ERR_PARAM);
  if (const Statut c = controle_num_lect(n); c != TOR_OK) return fin(n, "C_Atr", c);
  if (genre(n) == Genre::aucune) return fin(n, "C_Atr", TOR_CARTE_NON_RECONNUE);
  const EtatLecteur& l = lecteur(n);
  std::memcpy(pucAtr, l.G_sAtrCarte, sizeof l.G_sAtrCarte);
  *pusLgAtr = l.G_sLgAtrCarte;
  return fin(n, "C_Atr", TOR_OK);
}

// Checks in the same order as C_Atr and reads the reader's slot; controle_module is not called, so
// the module need not hold the card.
uint16_t C_Me1Me2(uint16_t n, uint16_t* pusMe1Me2) {
  api::debut(n, "API = C_Me1Me2");
  if (!initialisee()) return fin(n, "C_Me1Me2", TOR_NON_INIT);
  if (pusMe1Me2 == nullptr) return fin(n, "C_Me1Me2", TOR_ERR_PARAM);
  if (const Statut c = controle_num_lect(n); c != TOR_OK) return fin(n, "C_Me1Me2", c);
  if (genre(n) == Genre::aucune) return fin(n, "C_Me1Me2", TOR_CARTE_NON_RECONNUE);
  *pusMe1Me2 = lecteur(n).G_sMe1Me2;
  return fin(n, "C_Me1Me2", TOR_OK);
}

uint16_t C_NumEncar(uint16_t n, uint16_t* pusNumEncar) {
  api::debut(n, "API = C_NumEncar");
  if (!initialisee()) return fin(n, "C_NumEncar", TOR_NON_INIT);
  if (pusNumEncar == nullptr) return fin(n, "C_NumEncar", TOR_ERR_PARAM);
  if (const Statut c = controle_num_lect(n); c != TOR_OK) return fin(n, "C_NumEncar", c);
  const Genre g = genre(n);
  if (g == Genre::aucune) return fin(n, "C_NumEncar", TOR_CARTE_NON_RECONNUE);
  if (const Statut c = controle_module(n, g); c != TOR_OK) return fin(n, "C_NumEncar", c);
  resetErreur(n);
  Statut s = TOR_OK;
  // NumEncarSCOT returns the number itself, so s stays TOR_OK for that kind; the two others write
  // through the pointer and return a status.
  if (g == Genre::orbile1)
    *pusNumEncar = NumEncarSCOT(n);
  else if (g == Genre::orbile2)
    s = NumEncarOB2(n, pusNumEncar);
  else
    s = NumEncarCCPS(n, pusNumEncar);
  return fin(n, "C_NumEncar", s);
}

uint16_t C_NumSerie(uint16_t n, uint8_t* pucNumSerie, uint8_t ucFormat) {
  api::debut(n, "API = C_NumSerie");
  if (!initialisee()) return fin(n, "C_NumSerie", TOR_NON_INIT);
  if (pucNumSerie == nullptr) return fin(n, "C_NumSerie", TOR_NON_INIT);
  if (const Statut c = controle_num_lect(n); c != TOR_OK) return fin(n, "C_NumSerie", c);
  const Genre g = genre(n);
  if (g == Genre::aucune) return fin(n, "C_NumSerie", TOR_CARTE_NON_RECONNUE);
  // The number is asked of the module, so the module must still hold the card; a recognised kind
  // alone is not enough.
  if (const Statut c = controle_module(n, g); c != TOR_OK) return fin(n, "C_NumSerie", c);
  resetErreur(n);
  return fin(n, "C_NumSerie", num_serie(n, g, pucNumSerie, ucFormat, 0));
}

uint16_t CPS_Lecture_IdentPS(uint16_t n, T_TORVAL_IdentPS* pIdent) {
  api::debut(n, "API = CPS_Lecture_IdentPS");
  const Statut s = appel_cps(n, pIdent != nullptr, [&] { return Lecture_IdentPS(n, pIdent); });
  return fin(n, "CPS_Lecture_IdentPS", s);
}

uint16_t CPS_Lecture_InfoCarte(uint16_t n, T_TORVAL_InfoCarte* pInfo) {
  api::debut(n, "API = CPS_Lecture_InfoCarte");
  const Statut s = appel_cps(n, pInfo != nullptr, [&] { return Lecture_InfoCarte(n, pInfo); });
  return fin(n, "CPS_Lecture_InfoCarte", s);
}

// The count and the list go together: if either pointer is null, TOR_ERR_PARAM comes back before
// gestion_appel_CPS is called.
uint16_t CPS_Lecture_SitExe(uint16_t n, uint16_t* pusNombre, T_TORVAL_SitExe** ppListe) {
  api::debut(n, "API = CPS_Lecture_SitExe");
  const Statut s = appel_cps(n, pusNombre != nullptr && ppListe != nullptr,
                             [&] { return Lecture_SitExe(n, pusNombre, ppListe); });
  return fin(n, "CPS_Lecture_SitExe", s);
}

uint16_t CPS_Lecture_SitFact(uint16_t n, uint16_t* pusNombre, T_TORVAL_SitFact** ppListe) {
  api::debut(n, "API = CPS_Lecture_SitFact");
  // Both outputs are tested here because appel_cps takes a single flag for all the pointers of a
  // call.
  const Statut s = appel_cps(n, pusNombre != nullptr && ppListe != nullptr,
                             [&] { return Lecture_SitFact(n, pusNombre, ppListe); });
  return fin(n, "CPS_Lecture_SitFact", s);
}
