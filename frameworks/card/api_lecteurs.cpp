// The reader and session functions of the card access layer, dispatched to the reader's
// transport.
#include "api_lecteurs.h"

#include <cstdio>
#include <cstring>

#include "codes_pcsc.h"
#include "cp1252.h"
#include "trace_torval.h"
#include "transport_trelm.h"

using namespace thelvane::cp1252;
using namespace carte;

namespace {

// The trace text of a format and its arguments; a text without arguments is copied as it is:
// it is no format.
void formater(char (&texte)[512], const char* format, auto... args) {
  // The array is taken by reference, so sizeof gives 512 here rather than a pointer's size. Longer
  // text is cut to 511 characters and a terminator.
  if constexpr (sizeof...(args) == 0)
    std::snprintf(texte, sizeof texte, "%s", format);
  else
    std::snprintf(texte, sizeof texte, format, args...);
}
// Opens the trace block of a call on a reader, with 0 as the number while no reader is known yet.
// Its counterpart is fin, which closes the block with the status.
void debut(uint16_t usLecteur, const char* format, auto... args) {
  char texte[512];
  formater(texte, format, args...);
  TraceMessageDebut(usLecteur, texte, PRIORITE_DEBUG);
}
void ligne(uint16_t usLecteur, const char* format, auto... args) {
  char texte[512];
  formater(texte, format, args...);
  TraceMessage(usLecteur, texte, PRIORITE_DEBUG);
}
// Hands the status back unchanged, so an exit can close its trace block and return in one
// expression.
uint16_t fin(uint16_t usLecteur, const char* nom, Statut s) {
  TraceMessageFin(usLecteur, nom, PRIORITE_DEBUG, s);
  return s;
}

// L_Init sets this flag once it has obtained a non-zero reader number. The flag belongs to the
// whole layer, not to one reader.
bool initialisee() { return etat_torval().FLAG_TORVAL_INIT == 1; }

// The reader's number checked, then its transport's own call check: the layer's session and
// exclusivity when it manages them.
Statut controle_transport(uint16_t usLecteur, uint8_t* pucType) {
  // The number has to pass this check before lecteur() is asked for that reader's entry.
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  *pucType = lecteur(usLecteur).G_sTypeLecteur;
  // The type is already written to *pucType at this point, and callers reuse it to choose the
  // matching transport function. They do so only after TOR_OK.
  if (*pucType == TYPE_LECTEUR_PCSC) return gestion_appels_pcsc(usLecteur);
  if (*pucType == TYPE_LECTEUR_TRELM) return gestion_appel_tortrelm(usLecteur);
  return TOR_NON_INIT;
}

// The checks common to the GEST_ functions that work on a reader.
Statut controle_gest(uint16_t usLecteur, uint8_t* pucType) {
  // Order matters for the status returned: a missing initialisation is reported first, then a bad
  // number, then a missing external management mode.
  if (!initialisee()) return TOR_NON_INIT;
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  // The value 2 is what GEST_GestionExterne stores. Until that call has been made, the functions
  // relying on this check answer TOR_NON_INIT.
  if (etat_torval().G_sFlagGestionExclu != 2) return TOR_NON_INIT;
  *pucType = lecteur(usLecteur).G_sTypeLecteur;
  // The conditional operator binds last, so this reads as (PC/SC or TRELM) ? TOR_OK :
  // TOR_NON_INIT.
  return *pucType == TYPE_LECTEUR_PCSC || *pucType == TYPE_LECTEUR_TRELM ? TOR_OK : TOR_NON_INIT;
}

}  // namespace

namespace carte {

// Looks a name up among the readers that already have a number, PC/SC first and TRELM second. The
// status is TOR_OK whether or not the name is found, so the caller must read *pusInconnu: 0 with a
// number and a mode (1 for PC/SC, 3 for TRELM), or 1 with both left at 0.
Statut ChercheLecteurInit(const char* pcNom, uint16_t* pusLecteur, uint16_t* pusInconnu, uint16_t* pusMode) {
  *pusLecteur = 0;
  *pusInconnu = 1;
  *pusMode = 0;
  uint16_t numero = 0;
  usPCSC_getNumLecteur(pcNom, &numero);
  // The status of the lookup is not used; a number other than 0 is the sign of a match.
  if (numero != 0) {
    *pusLecteur = numero;
    *pusInconnu = 0;
    *pusMode = 1;
    return TOR_OK;
  }
  if (ChercheLecteurTRELM(pcNom, &numero) == TOR_OK && numero != 0) {
    *pusLecteur = numero;
    *pusInconnu = 0;
    *pusMode = 3;
  }
  return TOR_OK;
}

// Describes a reader by name, trying three routes in turn: a numbered PC/SC reader, a numbered
// TRELM reader, then a search for a name that has no number yet. The first two set init, which
// decides whether num_lect is filled. pcNom and pInfos are used without a null test, so the caller
// checks them first, as L_InfosLecteur does.
Statut infoLecteur(const char* pcNom, InfosLecteur* pInfos) {
  pInfos->nom_ressource[0] = '\0';
  uint8_t mode = 0;
  uint8_t position = 0;
  uint16_t numero = 0;
  bool init = false;
  usPCSC_getNumLecteur(pcNom, &numero);
  if (numero != 0) {
    std::strncpy(pInfos->nom_ressource, pcNom, sizeof pInfos->nom_ressource - 1);
    // strncpy adds no terminator when the name fills the space it is given, so the last byte is
    // set by hand.
    pInfos->nom_ressource[sizeof pInfos->nom_ressource - 1] = '\0';
    resetErreurPCSC(numero);
    RechChaineListLectPCSC(pcNom, &mode, &position);
    TraceMessage(numero, "Ressource PCSC identifiee", PRIORITE_DEBUG);
    init = true;
  } else if (ChercheLecteurTRELM(pcNom, &numero) == TOR_OK && numero != 0) {
    mode = 3;
    // The copy that follows brings exactly 8 bytes and no terminator. Clearing the field first is
    // what ends the string after them.
    std::memset(pInfos->nom_ressource, 0, sizeof pInfos->nom_ressource);
    std::memcpy(pInfos->nom_ressource, lecteur_trelm(numero)->G_sTabRessourceTRELM, 8);
    resetErreurTRELM(numero);
    TraceMessage(numero, "Ressource TRELM identifiee", PRIORITE_DEBUG);
    init = true;
  } else {
    numero = 0;
    TraceMessage(0, "infoLecteur : nom de ressource inconnu du TRELM et du Ressource Manager PC/SC", PRIORITE_DEBUG);
    Statut s = TOR_OK;
    // The PC/SC library is loaded on demand, so a name can be queried before L_Init has run. The
    // handle is tested again afterwards because loading may have failed, which ends in
    // TOR_PCSC_ABSENT.
    if (!etat_torval().G_ChargmentPcSc || etat_pcsc().LibrairieHandlePcsc == nullptr) usPCSC_ChargeLibrairie();
    if (etat_pcsc().LibrairieHandlePcsc == nullptr) {
      s = TOR_PCSC_ABSENT;
    } else {
      uint16_t nombre = 0;
      usPCSC_SetListeLecteurCache(nullptr, &nombre);
      // Both conditions are needed: a result of 0 from the search and a mode other than 0.
      // Otherwise the name is tried as a TRELM one.
      if (RechChaineListLectPCSC(pcNom, &mode, &position) == 0 && mode != 0) {
        std::strncpy(pInfos->nom_ressource, pcNom, 255);
        pInfos->nom_ressource[255] = '\0';
      } else {
        uint16_t type = 0;
        char lad[9] = {};
        s = isTRELM(pcNom, &type, lad);
        mode = static_cast<uint8_t>(type);
        position = 0;
        // TOR_OK with type 0 means the name was not recognised. nom_ressource then stays empty,
        // mode is 0, and the range test further down turns this into TOR_LECTEUR_INCONNU.
        if (s == TOR_OK && type != 0) {
          std::strncpy(pInfos->nom_ressource, pcNom, 255);
          pInfos->nom_ressource[255] = '\0';
        }
      }
    }
    // An internal error is reported to the caller as an unknown reader. Other failures, such as
    // TOR_PCSC_ABSENT, go back as they are, before the remaining fields of pInfos are written.
    if (s == TOR_ERR_INTERNE) {
      ligne(0, "infoLecteur : erreur interne => lecteur inconnu (%s)", pcNom);
      return TOR_LECTEUR_INCONNU;
    }
    if (s != TOR_OK) return s;
  }
  pInfos->mode_acces = mode;
  pInfos->is_init = init ? 1 : 0;
  pInfos->num_lect = init ? numero : 0;
  // Modes 1 to 4 are accepted. mode_acces, is_init and num_lect have been stored by now, so a
  // caller receiving TOR_LECTEUR_INCONNU from here still finds them filled.
  if (mode == 0 || mode > 4) {
    ligne(0, "infoLecteur : erreur interne, mode acces lecteur inconnu (=%d)", mode);
    return TOR_LECTEUR_INCONNU;
  }
  switch (mode) {
    case 1:
      pInfos->position_pcsc = position;
      pInfos->num_coupleur = 1;
      pInfos->type_carte = 4;
      // type_carte is set to 4 beforehand, so that value stands if this call leaves the field
      // untouched. Its status is not examined.
      uPCSC_recupTypeCarteByATR(pcNom, &pInfos->type_carte);
      break;
    case 2:
      pInfos->position_pcsc = 0;
      pInfos->num_coupleur = 1;
      pInfos->type_carte = 4;
      break;
    // Given the range test above, this case serves modes 3 and 4. The coupler number is asked for
    // only when the reader has a number; otherwise it is 0.
    default:
      pInfos->position_pcsc = 0;
      pInfos->num_coupleur = init ? DonneNumCoupleur(numero) : 0;
      pInfos->type_carte = 4;
      break;
  }
  return TOR_OK;
}

}  // namespace carte

extern "C" {

// Gives a named reader its number. A name already known keeps its number; a new one is tried as
// PC/SC, then as TRELM; an empty name goes straight to PC/SC. The three routes meet at the end,
// where the number is checked and the layer is marked as initialised.
uint16_t L_Init(const char* pcNom, uint16_t usCoupleur, uint16_t usTempo, uint16_t usRepetitions,
                uint16_t* pusLecteur) {
  if (pcNom != nullptr)
    debut(0, "%c%2d%cAPI = L_Init, nom_ressource : %s, num_coupleur %d", '\t', 0, '\t', pcNom, usCoupleur);
  else
    debut(0, "%c%2d%cAPI = L_Init,  nom_ressource : NULL, num_coupleur %d", '\t', 0, '\t', usCoupleur);
  ligne(0, "tempo_exclu : %d, repetition_exclu : %d", usTempo, usRepetitions);
  // A delay of 0 is accepted only with 0 repetitions: 0 and 0 pass, 0 and 5 are refused. The upper
  // limits are inclusive, so 999 and 99 pass while 1000 or 100 is refused.
  if (pcNom == nullptr || pusLecteur == nullptr || (usTempo == 0 && usRepetitions != 0) || usTempo > 999 ||
      usRepetitions > 99)
    return fin(0, "fin L_Init", TOR_ERR_PARAM);
  *pusLecteur = 0;
  // An empty name is refused only when G_sModeInitTORVAL is 1. In the other modes it is left to
  // InitPCSC.
  if (pcNom[0] == '\0' && etat_torval().G_sModeInitTORVAL == 1)
    return fin(0, "ERREUR : nom_ressource non renseign\xE9", TOR_ERR_PARAM);
  Statut s = TOR_OK;
  uint16_t mode = 0;
  bool pcsc = pcNom[0] == '\0';
  if (!pcsc) {
    uint16_t inconnu = 1;
    ChercheLecteurInit(pcNom, pusLecteur, &inconnu, &mode);
    if (inconnu == 0) {
      TraceMessage(*pusLecteur, "Le lecteur est d\xE9j\xE0 initialis\xE9 ", PRIORITE_DEBUG);
      // A known TRELM reader is not initialised again, but it may be given another coupler. s
      // keeps its TOR_OK, and the outcome of the change does not alter it.
      if (mode == 3) {
        ChangeCoupleurLecteurTRELM(*pusLecteur, usCoupleur);
        TraceMessage(*pusLecteur,
                     "Appel \xE0 ChangeCoupleurLecteurTRELM pour un eventuel changement de num\xE9ro de coupleur ",
                     PRIORITE_DEBUG);
      }
    } else {
      uint16_t liste = 0;
      isPCSC(pcNom, &liste);
      if (liste == 1) {
        pcsc = true;
      } else {
        uint16_t type = 0;
        // Nine zeroed bytes leave room for 8 characters and a terminator. isTRELM receives this
        // buffer, and InitLecteurTRELM is then given it in place of pcNom.
        char lad[9] = {};
        s = isTRELM(pcNom, &type, lad);
        if (s == TOR_OK && type != 0) {
          s = InitLecteurTRELM(lad, pusLecteur, usCoupleur);
          mode = type;
        } else if (s == TOR_OK) {
          *pusLecteur = 0;
          // Neither transport recognised the name, yet nothing failed. The status must change
          // here, or the call would go on with TOR_OK and no reader. A real error from isTRELM
          // skips this branch and is returned as it is.
          s = TOR_LECTEUR_INCONNU;
        }
      }
    }
  }
  // Reached both with an empty name and with a new name that isPCSC found in its list. The flag
  // gathers the two cases into one call.
  if (pcsc) s = InitPCSC(pusLecteur, pcNom, usTempo, usRepetitions, &mode);
  // This test comes before the flag is set, so a success without a number cannot mark the layer as
  // initialised.
  if (s == TOR_OK && *pusLecteur == 0)
    return fin(0, "le num\xE9ro de lecteur est = 0, impossible de faire l'allocation", TOR_NON_INIT);
  // Set on success only. A failed call leaves the flag as it was, so readers initialised earlier
  // stay usable.
  if (s == TOR_OK) etat_torval().FLAG_TORVAL_INIT = 1;
  char nom[96];
  std::snprintf(nom, sizeof nom, "End L_Init,  num_lect : %d, type %d", *pusLecteur, mode);
  return fin(*pusLecteur, nom, s);
}

// Each step runs only if s is still TOR_OK, so the first failure is the status returned. The order
// is initialisation, pointers, then reader and transport.
uint16_t L_Entrant(uint16_t usLecteur, const uint8_t* pucCommande, uint16_t usLongueur, uint8_t* pucReponse,
                   uint16_t* pusLgReponse) {
  debut(usLecteur, "API = L_Entrant");
  Statut s = initialisee() ? TOR_OK : TOR_NON_INIT;
  if (s == TOR_OK && (pucCommande == nullptr || pucReponse == nullptr || pusLgReponse == nullptr)) s = TOR_ERR_PARAM;
  uint8_t type = 0;
  if (s == TOR_OK) s = controle_transport(usLecteur, &type);
  if (s == TOR_OK) {
    // Each transport's part is framed by its own name, as the reader of the trace tells them.
    const bool pcsc = type == TYPE_LECTEUR_PCSC;
    const char* transport = pcsc ? "L_Entrant PCSC" : "L_Entrant TRELM";
    TraceMessageDebut(usLecteur, transport, PRIORITE_DEBUG);
    s = pcsc ? EntrantPCSC(usLecteur, pucCommande, usLongueur, pucReponse, pusLgReponse)
             : EntrantTRELM(usLecteur, pucCommande, usLongueur, pucReponse, pusLgReponse);
    TraceMessageFin(usLecteur, transport, PRIORITE_DEBUG, s);
  }
  return fin(usLecteur, "L_Entrant", s);
}

namespace {
// Common body of L_Sortant and L_SortantCompteur. The compteur argument decides whether
// pucCompteur is required and filled; when it is false the pointer may be null and is not touched.
uint16_t sortant(const char* nom, uint16_t usLecteur, const uint8_t* pucCommande, uint8_t* pucReponse,
                 uint16_t* pusLgReponse, uint8_t* pucCompteur, bool compteur) {
  char texte[64];
  std::snprintf(texte, sizeof texte, "API = %s", nom);
  TraceMessageDebut(usLecteur, texte, PRIORITE_DEBUG);
  Statut s = initialisee() ? TOR_OK : TOR_NON_INIT;
  if (s == TOR_OK && (pucCommande == nullptr || pucReponse == nullptr || pusLgReponse == nullptr ||
                      (compteur && pucCompteur == nullptr)))
    s = TOR_ERR_PARAM;
  uint8_t type = 0;
  if (s == TOR_OK) s = controle_transport(usLecteur, &type);
  if (s == TOR_OK) {
    if (type == TYPE_LECTEUR_PCSC) {
      s = SortantPCSC(usLecteur, pucCommande, pucReponse, pusLgReponse);
      // With PC/SC the counter takes a second call, made only after a successful exchange. If that
      // call fails, its status is returned although the response has already been received.
      if (s == TOR_OK && compteur) {
        uint8_t etat = 0;
        s = CompteurEtatPCSC(usLecteur, &etat, pucCompteur);
      }
    } else {
      // With TRELM the counter comes back with the exchange itself. The local variable gives
      // SortantTRELM a valid address even when the caller wants no counter.
      uint8_t c = 0;
      s = SortantTRELM(usLecteur, pucCommande, pucReponse, pusLgReponse, &c);
      if (compteur) *pucCompteur = c;
    }
  }
  return fin(usLecteur, nom, s);
}
}  // namespace

uint16_t L_Sortant(uint16_t usLecteur, const uint8_t* pucCommande, uint8_t* pucReponse, uint16_t* pusLgReponse) {
  return sortant("L_Sortant", usLecteur, pucCommande, pucReponse, pusLgReponse, nullptr, false);
}

uint16_t L_SortantCompteur(uint16_t usLecteur, const uint8_t* pucCommande, uint8_t* pucReponse,
                           uint16_t* pusLgReponse, uint8_t* pucCompteur) {
  return sortant("L_SortantCompteur", usLecteur, pucCommande, pucReponse, pusLgReponse, pucCompteur, true);
}

uint16_t L_On(uint16_t usLecteur, uint8_t* pucAtr, uint16_t* pusLgAtr) {
  debut(usLecteur, "API = L_On");
  Statut s = initialisee() ? TOR_OK : TOR_NON_INIT;
  if (s == TOR_OK && (pucAtr == nullptr || pusLgAtr == nullptr)) s = TOR_ERR_PARAM;
  // Cleared before the transport check, so a call refused there leaves a length of 0 rather than
  // the caller's old value.
  if (s == TOR_OK) *pusLgAtr = 0;
  uint8_t type = 0;
  if (s == TOR_OK) s = controle_transport(usLecteur, &type);
  if (s == TOR_OK)
    s = type == TYPE_LECTEUR_PCSC ? OnPCSC(usLecteur, pucAtr, pusLgAtr) : OnTRELM(usLecteur, pucAtr, pusLgAtr);
  // An empty answer to reset is not traced, even when the status is TOR_OK.
  if (s == TOR_OK && *pusLgAtr != 0) traceATR(pucAtr, *pusLgAtr);
  return fin(usLecteur, "L_On", s);
}

uint16_t L_Off(uint16_t usLecteur) {
  debut(usLecteur, "API = L_Off, num_lect = %d", usLecteur);
  if (!initialisee()) return fin(usLecteur, "L_Off", TOR_NON_INIT);
  // controle_transport repeats this check. It is made here first so that a bad number can be
  // traced beside the count of readers.
  if (const Statut c = controle_num_lect(usLecteur); c != TOR_OK) {
    ligne(usLecteur, "incoh\xE9rence entre G_usCompteurLecteurs = %u et num_lect=%u",
          etat_torval().G_usCompteurLecteurs, usLecteur);
    return fin(usLecteur, "L_Off", c);
  }
  uint8_t type = 0;
  Statut s = controle_transport(usLecteur, &type);
  if (s == TOR_OK) s = type == TYPE_LECTEUR_PCSC ? OffPCSC(usLecteur) : OffTRELM(usLecteur);
  return fin(usLecteur, "L_Off", s);
}

// PC/SC accepts dispositions 0 to 2 and passes them to the reconnection. TRELM acts on 2 alone, by
// switching the card off and on again.
uint16_t L_Reset(uint16_t usLecteur, uint16_t usDisposition) {
  debut(usLecteur, "API = L_Reset, num_lect = %d", usLecteur);
  if (!initialisee()) return fin(usLecteur, "L_Reset", TOR_NON_INIT);
  if (const Statut c = controle_num_lect(usLecteur); c != TOR_OK) {
    ligne(usLecteur, "incoh\xE9rence entre G_usCompteurLecteurs = %u et num_lect=%u",
          etat_torval().G_usCompteurLecteurs, usLecteur);
    return fin(usLecteur, "L_Reset", c);
  }
  const uint8_t type = lecteur(usLecteur).G_sTypeLecteur;
  Statut s = TOR_NON_INIT;
  // The disposition is tested before the transport's call check. A PC/SC reader given 3 matches
  // neither branch and keeps the initial TOR_NON_INIT.
  if (type == TYPE_LECTEUR_PCSC && usDisposition <= 2) {
    s = gestion_appels_pcsc(usLecteur);
    // The reconnection returns a PC/SC code, which ConvertCrPCSC turns into a status of this
    // layer.
    if (s == TOR_OK) s = ConvertCrPCSC(usLecteur, usPCSC_SCARDRECONNECT_AllMode(usLecteur, usDisposition));
  } else if (type == TYPE_LECTEUR_TRELM) {
    if (usDisposition == 2) {
      s = gestion_appel_tortrelm(usLecteur);
      if (s == TOR_OK) s = OffTRELM(usLecteur);
      // The new answer to reset is read into a local buffer and dropped: L_Reset has no parameter
      // to return it. A caller who needs it uses L_On.
      uint8_t atr[40];
      uint16_t lg = 0;
      if (s == TOR_OK) s = OnTRELM(usLecteur, atr, &lg);
    } else {
      // The other dispositions leave a TRELM reader untouched. The refusal appears in the trace
      // only, and the caller receives TOR_OK.
      TraceMessage(usLecteur, "Erreur, en VRM, SCARD_UNPOWER_CARD seul type authoris\xE9", PRIORITE_DEBUG);
      s = TOR_OK;
    }
  }
  return fin(usLecteur, "L_Reset", s);
}

uint16_t L_Etat(uint16_t usLecteur, uint8_t* pucEtat) {
  debut(usLecteur, "API = L_Etat");
  if (!initialisee()) return fin(usLecteur, "L_Etat", TOR_NON_INIT);
  // This test must stay ahead of the closing trace, which reads *pucEtat. A null pointer gives
  // TOR_NON_INIT here, whereas L_CompteurEtat answers TOR_ERR_PARAM.
  if (pucEtat == nullptr) return fin(usLecteur, "L_Etat etat=NULL", TOR_NON_INIT);
  uint8_t type = 0;
  Statut s = controle_transport(usLecteur, &type);
  if (s == TOR_OK) s = type == TYPE_LECTEUR_PCSC ? EtatPCSC(usLecteur, pucEtat) : EtatTRELM(usLecteur, pucEtat);
  char nom[48];
  std::snprintf(nom, sizeof nom, "L_Etat *etat=0x%02X", *pucEtat);
  return fin(usLecteur, nom, s);
}

uint16_t L_CompteurEtat(uint16_t usLecteur, uint8_t* pucEtat, uint8_t* pucCompteur) {
  debut(usLecteur, "API = L_CompteurEtat");
  Statut s = initialisee() ? TOR_OK : TOR_NON_INIT;
  if (s == TOR_OK && (pucEtat == nullptr || pucCompteur == nullptr)) s = TOR_ERR_PARAM;
  uint8_t type = 0;
  if (s == TOR_OK) s = controle_transport(usLecteur, &type);
  if (s == TOR_OK)
    s = type == TYPE_LECTEUR_PCSC ? CompteurEtatPCSC(usLecteur, pucEtat, pucCompteur)
                                  : CompteurEtatTRELM(usLecteur, pucEtat, pucCompteur);
  return fin(usLecteur, "L_CompteurEtat", s);
}

// Does not require L_Init, so a program can list the readers before choosing one. For the same
// reason it calls TraceOuvrir itself before its first trace.
uint16_t L_ListeLecteurs(uint16_t usTransport, InfosLecteur* pListe, uint16_t* pusNombre) {
  TraceOuvrir();
  debut(0, "API = L_ListeLecteurs");
  if (pusNombre == nullptr) return fin(0, "L_ListeLecteurs", TOR_ERR_NOMBRE_ABSENT);
  // Kept as the answer when usTransport is neither of the two types.
  Statut s = TOR_NON_INIT;
  if (usTransport == TYPE_LECTEUR_PCSC) {
    TraceMessage(0, ">>ListeLectPCSC", PRIORITE_DEBUG);
    s = ListeLectPCSC(pListe, pusNombre);
    TraceMessage(0, "<<ListeLectPCSC", PRIORITE_DEBUG);
  } else if (usTransport == TYPE_LECTEUR_TRELM) {
    TraceMessage(0, ">>ListeLectTRELM", PRIORITE_DEBUG);
    s = ListeLectTRELM(pListe, pusNombre);
    TraceMessage(0, "<<ListeLectTRELM", PRIORITE_DEBUG);
  }
  return fin(0, "L_ListeLecteurs", s);
}

uint16_t L_InfosLecteur(const char* pcNom, InfosLecteur* pInfos) {
  TraceOuvrir();
  debut(0, "API = L_InfosLecteur");
  if (pcNom == nullptr || pcNom[0] == '\0' || pInfos == nullptr) {
    // Each bad parameter gets its own line. A null name produces two, since it also counts as
    // empty.
    if (pcNom == nullptr) TraceMessage(0, "pucNomRessource = NULL", PRIORITE_DEBUG);
    if (pcNom == nullptr || pcNom[0] == '\0') TraceMessage(0, "pucNomRessource vide", PRIORITE_DEBUG);
    if (pInfos == nullptr) TraceMessage(0, "pInfosLecteur = NULL", PRIORITE_DEBUG);
    return fin(0, "L_InfosLecteur parametre NULL ou vide", TOR_ERR_PARAM);
  }
  const Statut s = infoLecteur(pcNom, pInfos);
  if (s == TOR_ERR_PARAM) return fin(0, "L_InfosLecteur parametre NULL ou vide", s);
  // An initialised reader found without a card forgets what it knew of a patient card.
  if (s == TOR_OK && pInfos->is_init == 1 && pInfos->type_carte == 0) EffacerMemoireOB2(pInfos->num_lect);
  char nom[512];
  std::snprintf(nom, sizeof nom,
                "L_InfosLecteur pucNomRessource=%s mode_acces=0x%02X is_init=0x%02X num_lect=%d num_coupleur=%d "
                "type_carte=%d",
                pcNom, pInfos->mode_acces, pInfos->is_init, pInfos->num_lect, pInfos->num_coupleur,
                pInfos->type_carte);
  return fin(0, nom, s);
}

uint16_t L_InfosIdentLect(const char* pcNom, IdentiteLecteur* pIdentite, uint16_t* pusLongueur) {
  TraceOuvrir();
  debut(0, "API = L_InfosIdentLect");
  if (pcNom == nullptr || pcNom[0] == '\0' || pIdentite == nullptr || pusLongueur == nullptr) {
    TraceMessage(0, "Param\xE8tre null", PRIORITE_DEBUG);
    return TOR_ERR_PARAM;
  }
  ligne(0, "Nom du lecteur : %s", pcNom);
  const Statut s = usPCSC_InfosIdentifiantLecteur(pcNom, pIdentite, pusLongueur);
  // On success 14 is added to the length returned by the call: 20 becomes 34. On failure the
  // length is left as the call set it.
  if (s == TOR_OK) *pusLongueur = static_cast<uint16_t>(*pusLongueur + 14);
  return fin(0, "L_InfosIdentLect", s);
}

// To be called before the session, exclusivity, exchange and context functions, which
// controle_gest refuses while the flag is not 2. It needs no initialised reader.
void GEST_GestionExterne() {
  TraceMessageDebut(0, "API = GEST_GestionExterne", PRIORITE_DEBUG);
  etat_torval().G_sFlagGestionExclu = 2;
  TraceMessageFin(0, "fin GEST_GestionExterne", PRIORITE_DEBUG);
}

// Reads the manager's error from one of two places: the reader's own transport when the number is
// valid, or the value kept in G_sErreurGest_LectNonInit when there is no usable reader.
uint16_t GEST_RecupErreur(uint16_t usLecteur, uint16_t* pusErreur) {
  debut(usLecteur, "API = GEST_RecupErreur, num_lect :%d", usLecteur);
  if (pusErreur == nullptr) return fin(usLecteur, "GEST_RecupErreur", TOR_ERR_PARAM);
  const uint16_t gardee = etat_torval().G_sErreurGest_LectNonInit;
  if (!initialisee()) {
    // INCONNU_16 in the kept value means there is no error to give, so *pusErreur is not written.
    if (gardee == INCONNU_16) return fin(usLecteur, "GEST_RecupErreur", TOR_NON_INIT);
    *pusErreur = gardee;
    TraceMessageFin(usLecteur, "Erreur Gestionnaire", PRIORITE_DEBUG, *pusErreur);
    return TOR_OK;
  }
  if (const Statut c = controle_num_lect(usLecteur); c != TOR_OK) {
    // Unlike the case before initialisation, which returns TOR_OK with the kept error, a bad
    // number stores that error and still returns the failure of the number check.
    if (gardee == INCONNU_16) return fin(usLecteur, "GEST_RecupErreur", TOR_NON_INIT);
    *pusErreur = gardee;
    return fin(usLecteur, "GEST_RecupErreur", c);
  }
  Statut s = TOR_NON_INIT;
  // The choice follows the source of the last recorded error, not the type of the reader. With
  // neither source recorded, s stays TOR_NON_INIT.
  switch (lecteur(usLecteur).G_sTypeErreurGEST) {
    case ERREUR_GEST_PCSC:
      s = RecupErreurPCSC(usLecteur, pusErreur);
      break;
    case ERREUR_GEST_TRELM:
      s = RecupErreurTRELM(usLecteur, pusErreur);
      break;
    default:
      break;
  }
  if (s != TOR_OK) return fin(usLecteur, "GEST_RecupErreur", s);
  // The trace carries the error that was read, while the caller gets TOR_OK because the reading
  // itself succeeded.
  TraceMessageFin(usLecteur, "Erreur Gestionnaire", PRIORITE_DEBUG, *pusErreur);
  return TOR_OK;
}

uint16_t GEST_OuvrirSession(uint16_t usLecteur, const char* pcApplication, uint16_t* pusSession,
                            uint8_t* pucContexte) {
  debut(usLecteur, "API = GEST_OuvrirSession %s", pcApplication != nullptr ? pcApplication : "(null)");
  if (!initialisee()) return fin(usLecteur, "GEST_OuvrirSession", TOR_NON_INIT);
  // The name may have up to 16 characters. strnlen stops at 17, so a name of 16 gives 16 and
  // passes, while one of 17 or more gives 17 and is refused without being read further.
  if (pcApplication == nullptr || pusSession == nullptr || pucContexte == nullptr ||
      ::strnlen(pcApplication, 17) == 17)
    return fin(usLecteur, "GEST_OuvrirSession", TOR_ERR_PARAM);
  uint8_t type = 0;
  Statut s = controle_gest(usLecteur, &type);
  if (s == TOR_OK)
    s = type == TYPE_LECTEUR_PCSC ? OuvrirSessionPCSC(usLecteur, pcApplication, pusSession, pucContexte)
                                  : OuvrirSessionTRELM(usLecteur, pcApplication, pusSession, pucContexte);
  return fin(usLecteur, "GEST_OuvrirSession", s);
}

uint16_t GEST_FermerSession(uint16_t usLecteur, uint16_t usSession) {
  debut(usLecteur, "API = GEST_FermerSession");
  uint8_t type = 0;
  Statut s = controle_gest(usLecteur, &type);
  if (s == TOR_OK)
    s = type == TYPE_LECTEUR_PCSC ? FermerSessionPCSC(usLecteur, usSession) : FermerSessionTRELM(usLecteur, usSession);
  return fin(usLecteur, "GEST_FermerSession", s);
}

// usDelai reaches the TRELM transport only; the PC/SC call takes no delay.
uint16_t GEST_DebutExclu(uint16_t usLecteur, uint16_t usSession, uint16_t usDelai) {
  debut(usLecteur, "API = GEST_DebutExclu");
  uint8_t type = 0;
  Statut s = controle_gest(usLecteur, &type);
  if (s == TOR_OK)
    s = type == TYPE_LECTEUR_PCSC ? DebutExcluPCSC(usLecteur, usSession) : DebutExcluTRELM(usLecteur, usSession, usDelai);
  return fin(usLecteur, "GEST_DebutExclu", s);
}

uint16_t GEST_FinExclu(uint16_t usLecteur) {
  debut(usLecteur, "API = GEST_FinExclu");
  uint8_t type = 0;
  Statut s = controle_gest(usLecteur, &type);
  if (s == TOR_OK) s = type == TYPE_LECTEUR_PCSC ? FinExcluPCSC(usLecteur) : FinExcluTRELM(usLecteur);
  return fin(usLecteur, "GEST_FinExclu", s);
}

uint16_t GEST_Echange(uint16_t usLecteur, uint16_t usSession, uint16_t usDestination, const uint8_t* pucMessage,
                      uint16_t usLgMessage, uint8_t* pucReponse, uint16_t* pusLgReponse) {
  debut(usLecteur, "API = GEST_Echange");
  // controle_gest repeats this test. Making it first lets a missing initialisation take precedence
  // over a null pointer in the status returned.
  if (!initialisee()) return fin(usLecteur, "GEST_Echange", TOR_NON_INIT);
  if (pucMessage == nullptr || pucReponse == nullptr || pusLgReponse == nullptr)
    return fin(usLecteur, "GEST_Echange", TOR_ERR_PARAM);
  uint8_t type = 0;
  Statut s = controle_gest(usLecteur, &type);
  if (s == TOR_OK) {
    if (type == TYPE_LECTEUR_PCSC) {
      s = EchangePCSC(usLecteur, usSession, usDestination, pucMessage, usLgMessage, pucReponse, pusLgReponse);
    } else {
      uint32_t lg_message = usLgMessage;
      // *pusLgReponse is an input as well as an output: its value on entry is passed to the
      // transport, so the caller must set it. TRELM works with 32-bit lengths, hence the copies in
      // and out.
      uint32_t lg_reponse = *pusLgReponse;
      s = EchangeTRELM(usLecteur, usSession, usDestination, pucMessage, &lg_message, pucReponse, &lg_reponse);
      *pusLgReponse = static_cast<uint16_t>(lg_reponse);
    }
  }
  return fin(usLecteur, "GEST_Echange", s);
}

uint16_t GEST_EcrireContexte(uint16_t usLecteur, uint16_t usSession, const uint8_t* pucContexte,
                             uint16_t usLongueur) {
  debut(usLecteur, "API = GEST_EcrireContexte");
  if (!initialisee()) return fin(usLecteur, "GEST_EcrireContexte", TOR_NON_INIT);
  // A null context is accepted when the length is 0; only a null pointer with a length is refused.
  if (pucContexte == nullptr && usLongueur != 0) return fin(usLecteur, "GEST_EcrireContexte", TOR_ERR_PARAM);
  uint8_t type = 0;
  Statut s = controle_gest(usLecteur, &type);
  if (s == TOR_OK) {
    if (type == TYPE_LECTEUR_PCSC) {
      // The address is that of this function's own copy of the length, so a change made by the
      // transport does not reach the caller.
      s = EcrireContextePCSC(usLecteur, usSession, pucContexte, &usLongueur);
    } else {
      uint32_t lg = usLongueur;
      // The TRELM function takes a non-const pointer, so const is removed for the call only.
      s = EcrireContexteTRELM(usLecteur, usSession, const_cast<uint8_t*>(pucContexte), &lg);
    }
  }
  return fin(usLecteur, "GEST_EcrireContexte", s);
}

uint16_t GEST_LireContexte(uint16_t usLecteur, uint16_t usSession, uint8_t* pucContexte, uint16_t* pusLongueur) {
  debut(usLecteur, "API = GEST_LireContexte");
  if (!initialisee()) return fin(usLecteur, "GEST_LireContexte", TOR_NON_INIT);
  if (pucContexte == nullptr || pusLongueur == nullptr) return fin(usLecteur, "GEST_LireContexte", TOR_ERR_PARAM);
  uint8_t type = 0;
  Statut s = controle_gest(usLecteur, &type);
  if (s == TOR_OK) {
    if (type == TYPE_LECTEUR_PCSC) {
      // The length goes in twice: by value as the caller's figure, and by address to receive the
      // result. The caller must therefore set it before the call.
      s = LireContextePCSC(usLecteur, usSession, pucContexte, *pusLongueur, pusLongueur);
    } else {
      uint32_t lg = *pusLongueur;
      s = LireContexteTRELM(usLecteur, usSession, pucContexte, &lg);
      *pusLongueur = static_cast<uint16_t>(lg);
    }
  }
  return fin(usLecteur, "GEST_LireContexte", s);
}

}  // extern "C"
