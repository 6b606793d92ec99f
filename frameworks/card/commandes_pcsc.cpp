// Reader messages carried out on a PC/SC reader: instructions to the card, power on and off,
// presence; the card-state test that follows the card through insertions, removals, resets and
// lost connections; the card operations the card modules call; and the escape command that
// passes a message to the reader itself.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codes_pcsc.h"
#include "compteurs_carte.h"
#include "cryptographie.h"
#include "trace_torval.h"
#include "transport_pcsc.h"
#include "ob2_commandes.h"
#include "orbile2.h"

namespace carte {

namespace {

// Results that are tested here directly, because several of them share one transport code once
// translated: unpowered, reset and removed all become PCSCERR_CARTE_CHANGEE.
constexpr LONG R_NOT_TRANSACTED = static_cast<LONG>(0x80100016);
constexpr LONG R_DATA_LOST = static_cast<LONG>(0x8010002F);
constexpr LONG R_NO_CARD = static_cast<LONG>(0x8010000C);
constexpr LONG R_UNPOWERED = static_cast<LONG>(0x80100067);
constexpr LONG R_RESET = static_cast<LONG>(0x80100068);
constexpr LONG R_REMOVED = static_cast<LONG>(0x80100069);
constexpr DWORD CTL_ECHAPPEMENT = 0x42000001;
// Above the largest answer usPCSC_Echange builds for an instruction: 3 leading bytes and 265 from
// the card, 268 in all.
constexpr uint16_t CAPACITE_REPONSE = 300;

// The counter moves only when the state really changes. usPCSC_Echange compares it with the one in
// a message, and OnPCSC uses it to tell whether its kept ATR still holds, so a state written
// without this function goes unnoticed by both.
void changer_etat(LecteurPCSC& s, uint8_t ucEtat) {
  if (s.ucEtatCarte != ucEtat) {
    s.ucEtatCarte = ucEtat;
    ++s.ucCompteurEtat;
  }
}

// A reader that is not initialised has no slot to read, and gets no repetition.
int repetitions(uint16_t usLecteur) {
  return controle_num_lect(usLecteur) == TOR_OK ? lecteur(usLecteur).G_sRepetitionExclu : 0;
}

// Answers begin with the report, the card state and the state counter, read from the slot at this
// moment; call it after the slot is up to date. It returns 0 because the exchange itself
// succeeded: a failure of the card is told by the report byte.
uint16_t reponse3(uint8_t* r, uint16_t* lg, uint8_t cr, const LecteurPCSC& s) {
  r[0] = cr;
  r[1] = s.ucEtatCarte;
  r[2] = s.ucCompteurEtat;
  *lg = 3;
  return 0;
}
// Short answer for a message refused before the card state matters; it holds no state or counter.
uint16_t reponse1(uint8_t* r, uint16_t* lg, uint8_t cr) {
  r[0] = cr;
  *lg = 1;
  return 0;
}

// The probe that shows whether the card is still there, its answer ignored: the first five
// characters of the text "B0B0000001" (42 30 42 30 30), a class no card of the system
// answers with data: unlike a GET RESPONSE, it never takes the response a card holds after
// answering 61 xx.
constexpr uint8_t SONDE[] = {'B', '0', 'B', '0', '0'};

}  // namespace

// Fills pEtat with the ATR and an event state derived from SCardStatus, on failure as well, so the
// caller never keeps the values of an earlier call.
uint16_t usPCSC_SCARDSTATUS(SCARDHANDLE hCarte, SCARD_READERSTATE* pEtat) {
  char nom[100];
  DWORD lg_nom = sizeof nom;
  DWORD etat = 0;
  DWORD protocole = 0;
  // On entry this is the room for the ATR; SCardStatus replaces it with the length found.
  pEtat->cbAtr = MAX_ATR_SIZE;
  const LONG r = etat_pcsc().fonctions.pFctSCardStatus(hCarte, nom, &lg_nom, &etat, &protocole, pEtat->rgbAtr,
                                                       &pEtat->cbAtr);
  if (r != SCARD_S_SUCCESS) {
    // Cut to 32 bits, so that the comparisons hold whatever the width and sign of LONG.
    const unsigned long u = static_cast<unsigned long>(r) & 0xFFFFFFFFUL;
    pEtat->dwEventState = (u == 0x8010002F || u == 0x80100066 || u == 0x80100067) ? 0x08
                          : u == 0x8010000B                                      ? 0x80
                                                                                 : 0x10;
    pEtat->cbAtr = 0;
    ttrace("\tEchec SCardStatus  rc = %08lXH", u);
  } else {
    pEtat->dwEventState = (etat & 0xFFFF & SCARD_PRESENT) != 0 ? 0x20 : 0;
    if (pEtat->cbAtr != 0)
      traceATR(pEtat->rgbAtr, static_cast<uint16_t>(std::min<DWORD>(pEtat->cbAtr, 33)));
    else
      ttrace("\tSCardStatus, ATR Null");
  }
  return XlatPCSCCode(static_cast<uint64_t>(r), 0);
}

// Refreshes presence, power and the cached ATR of a slot. SCardStatus gives the state bits and the
// ATR; on a connection in card mode the probe then decides the result. An ATR that differs from
// the cached one is reported as PCSCERR_CARTE_CHANGEE and cached at once, so the same card is not
// reported again by the next call.
uint16_t GetCardCapabilitiesUnix(int iSlot) {
  LecteurPCSC& s = etat_pcsc().TableLecteurs[iSlot];
  const FonctionsPCSC& f = etat_pcsc().fonctions;
  char nom[256];
  DWORD lg_nom = sizeof nom;
  DWORD etat = 0;
  DWORD protocole = 0;
  uint8_t atr[MAX_ATR_SIZE] = {};
  DWORD lg_atr = sizeof atr;
  compter_message(s.usNumLecteur, 1);
  LONG r = f.pFctSCardStatus(s.hCarte, nom, &lg_nom, &etat, &protocole, atr, &lg_atr);
  etat &= 0xFFFF;  // the high half carries an event counter
  // The power-on message caches at most 32 bytes too; with another limit here the lengths would
  // differ and the card would seem changed.
  lg_atr = std::min<DWORD>(lg_atr, 32);
  // The probe needs a connection to the card and a card in use. Its result replaces that of
  // SCardStatus, while the state bits and the ATR read above are kept.
  if ((s.usFlags & SLOT_DIRECT) == 0 && s.ucEtatCarte != CARTE_HORS_TENSION) {
    uint8_t reponse[258];
    DWORD lg = sizeof reponse;
    r = usPCSC_SCARDTRANSMIT_Retry(iSlot, SONDE, sizeof SONDE, reponse, &lg);
    if (r == R_NOT_TRANSACTED) {
      ttrace("\t\tOn simule un SCARD_W_REMOVED_CARD");
      // The lost transaction is handled as a removal, so the branch below clears the presence and
      // forces a changed ATR.
      r = R_REMOVED;
    }
  }
  if (r == SCARD_S_SUCCESS) {
    s.ucPresenceICC = 0;
    if ((etat & SCARD_ABSENT) != 0) ttrace("\t\tCarte absente");
    if ((etat & SCARD_PRESENT) != 0) s.ucPresenceICC = 1;
    // Tested after SCARD_PRESENT, so that 2 wins when both bits are set.
    if ((etat & SCARD_SWALLOWED) != 0) s.ucPresenceICC = 2;
    s.ucInterfaceICC = (etat & SCARD_POWERED) != 0 ? 1 : 0;
    if ((etat & SCARD_UNKNOWN) != 0) ttrace("\t\tEtat présence carte inconnu");
  } else {
    if (r == R_NO_CARD || r == R_REMOVED) {
      ttrace("\t\tPlus de carte dans le lecteur (%s)", s.acNom);
      ttrace("\t\tCarte absente --> mise a jour  TableLecteurs[IndexLecteur]");
      s.ucPresenceICC = 0;
      s.ucInterfaceICC = 0;
      // A single zero byte stands for no card. It differs from a cached card ATR, so the removal
      // counts as a change; it is then cached itself, and on the next call SCARD_E_NO_SMARTCARD
      // comes back as PCSCERR_PAS_DE_CARTE instead of a change.
      lg_atr = 1;
      atr[0] = 0;
    } else if (r == R_UNPOWERED) {
      ttrace("\t\tCarte unpowered --> mise a jour  TableLecteurs[IndexLecteur]");
      s.ucPresenceICC = 1;
      s.ucInterfaceICC = 0;
    } else if (r == R_RESET) {
      ttrace("\t\tCarte reset --> mise a jour  TableLecteurs[IndexLecteur] et cache ATR invalide");
      // With the cached length at 0, whatever ATR was read above counts as different, even that of
      // the same card.
      s.ulLgAtr = 0;
      s.ucPresenceICC = 0;
      s.ucInterfaceICC = 0;
    }
    ttrace("\t\tGetCardCapabilitiesUnix - SCardStatus Error, rc=0x%08lX", static_cast<unsigned long>(r));
  }
  uint16_t resultat = XlatPCSCCode(static_cast<uint64_t>(r), 0);
  if (lg_atr != 0) {
    // Lengths are compared first, so memcmp runs only over bytes that both sides hold.
    if (lg_atr != s.ulLgAtr || std::memcmp(atr, s.aucAtr, lg_atr) != 0) {
      ttrace("\t\t!!!! ATR different: la carte a ete changee!!!!!");
      s.ulLgAtr = lg_atr;
      std::memcpy(s.aucAtr, atr, lg_atr);
      // Set without counting. TesteEtatCarte then moves the slot to CARTE_ABSENTE through
      // changer_etat, and that step raises the counter, even if the slot was already absent
      // before.
      s.ucEtatCarte = CARTE_HORS_TENSION;
      resultat = PCSCERR_CARTE_CHANGEE;
    }
  } else {
    ttrace("\t\tSCardStatus ne renvoie pas l ATR : 0x%x", static_cast<unsigned>(r));
  }
  return resultat;
}

// Whether a new connection to the reader's card must begin pcscd's transaction again. The mark
// of the slot says a transaction was held at the last successful exchange; but the exchange that
// fails on a removed card clears it, and pcscd drops the transaction with the card. A reader whose
// exclusivity a session holds takes it again on the reinserted card: otherwise another client's
// commands reach the card between two of ours (its selection between our selection and our read).
static bool transaction_due(const LecteurPCSC& s) {
  return (s.usFlags & SLOT_TRANSACTION) != 0 || ExclusiviteAccordee(s.usNumLecteur);
}

// Brings the slot in line with the card. It reads the capabilities, reconnects and reads again
// after a change, stops if no card is there, reconnects in card mode where needed, and last
// derives the state from the power found. The result may be 0 with the card absent or off, so
// callers must look at ucEtatCarte too. iAlimentation is 1 only for the power-on message.
uint16_t TesteEtatCarte(int iSlot, int iAlimentation) {
  LecteurPCSC& s = etat_pcsc().TableLecteurs[iSlot];
  const FonctionsPCSC& f = etat_pcsc().fonctions;
  const int n = repetitions(s.usNumLecteur);
  uint16_t resultat = GetCardCapabilitiesUnix(iSlot);
  // Other errors end the test with the card state as it was.
  if (resultat != 0 && resultat != PCSCERR_CARTE_CHANGEE) return resultat;
  if (resultat == PCSCERR_CARTE_CHANGEE) {
    // Kept in the shared state and not in the slot; it is read again below, together with the
    // active protocol.
    etat_pcsc().bDetectChangeCardInUnix = true;
    ttrace("\t\tEtat Carte Change, Etat=0x%hX, ICC_presence=0x%hX", s.ucEtatCarte, s.ucPresenceICC);
    changer_etat(s, CARTE_ABSENTE);
    if (s.ucPresenceICC == 0) {
      uint16_t rr;
      if ((s.usFlags & SLOT_DIRECT) != 0)
        rr = XlatPCSCCode(static_cast<uint64_t>(usPCSC_SCARDRECONNECT_Retry(
                              iSlot, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, 1)),
                          0);
      else
        rr = usPCSC_SCARDRECONNECT_AllMode(s.usNumLecteur, 0);
      // The state was set to CARTE_ABSENTE just above, so a transaction begins here only if the
      // reconnection itself put the slot back to CARTE_SOUS_TENSION.
      if (rr == 0 && transaction_due(s) && s.ucEtatCarte == CARTE_SOUS_TENSION) {
        const LONG rt = f.pFctSCardBeginTransaction(s.hCarte);
        ttrace("\tSCardBeginTransaction (Reconnect) rc = %08lXH", static_cast<unsigned long>(rt));
        if (rt != SCARD_S_SUCCESS) {
          // The mark must follow what pcscd holds: left set, it would make later code end a
          // transaction that was never begun.
          s.usFlags &= static_cast<uint16_t>(~SLOT_TRANSACTION);
          return XlatPCSCCode(static_cast<uint64_t>(rt), 0);
        }
        s.usFlags |= SLOT_TRANSACTION;
      } else if (rr != 0) {
        return rr;
      }
    }
    // The new ATR is cached by now, so the same card gives 0 here and the change shows only in the
    // raised counter.
    resultat = GetCardCapabilitiesUnix(iSlot);
    // One attempt to restore the connection is made before the reader is given up as unavailable.
    if (resultat == PCSCERR_ABMAT && s.hCarte != 0) resultat = usPCSC_RetablissementConnection(s.usNumLecteur);
    if (resultat == PCSCERR_ABMAT) {
      ttrace("\tTestEtatCarte - GetCardCapabilities renvoie PCSCERR_ABMAT");
      if (s.hCarte != 0) {
        ttrace("\tAppel SCardEndTransaction...");
        // The reader is given up: the transaction is ended with the card left as it is, and a
        // direct connection is closed as well.
        f.pFctSCardEndTransaction(s.hCarte, SCARD_LEAVE_CARD);
        if ((s.usFlags & SLOT_DIRECT) != 0)
          usPCSC_SCARDDISCONNECT(iSlot, SCARD_LEAVE_CARD, 0);
        else
          s.usFlags &= static_cast<uint16_t>(~SLOT_TRANSACTION);
      }
      return PCSCERR_ABMAT;
    }
  }
  if (s.ucPresenceICC != 1 && s.ucPresenceICC != 2 && s.ucPresenceICC != 4) {
    ttrace("\t\tCarte Absente!");
    changer_etat(s, CARTE_ABSENTE);
    // The result is often 0 here; the absence is told by the state.
    return resultat;
  }
  bool reconnecter = false;
  s.etat_lecteur.szReader = s.acNom;
  s.etat_lecteur.dwCurrentState = SCARD_STATE_PRESENT;
  // The zero time-out makes this a query that returns at once. 0x8010000A is the time-out result:
  // nothing has changed, which is no error here.
  const LONG rc = f.pFctSCardGetStatusChange(s.hContexte, 0, &s.etat_lecteur, 1);
  if (rc != SCARD_S_SUCCESS && rc != static_cast<LONG>(0x8010000A)) {
    ttrace("\t\tTestEtatCarte - SCardGetStatusChange - ERREUR - code retour=0x%08lX", static_cast<unsigned long>(rc));
  } else {
    const DWORD evenement = s.etat_lecteur.dwEventState & 0xFFFF;
    ttrace("\t\tEtat courant=0x%lX, evenement=0x%lX", static_cast<unsigned long>(s.etat_lecteur.dwCurrentState),
           static_cast<unsigned long>(evenement));
    if ((evenement & SCARD_STATE_UNAVAILABLE) != 0) ttrace("\t\tSCARD_STATE_UNAVAILABLE : pas forcement une erreur");
    // A change was seen and no protocol is active, so the connection no longer leads to a usable
    // card.
    if (etat_pcsc().bDetectChangeCardInUnix && s.ulProtocoleActif == 0) {
      ttrace("\t\tDétection d'un arrachage carte sous UNIX");
      reconnecter = true;
    }
  }
  if (iAlimentation != 0 && (s.usFlags & SLOT_DIRECT) != 0) {
    ttrace("\t\tLa puce doit etre alimentee :");
    ttrace("\t\tle lecteur est connecte en mode DIRECT,");
    ttrace("\t\tune connexion en mode CARTE est necessaire");
    // A direct connection reaches the reader but not the card, so power can only come with a
    // connection in card mode.
    reconnecter = true;
  }
  if (reconnecter) {
    ttrace("\tReconnexion de la carte en mode SHARED(Etat=%08lXH):", static_cast<unsigned long>(s.ucEtatCarte));
    LONG r;
    if (s.hCarte != 0) {
      // SLOT_TRANSACTION stays set after this end, so that transaction_due has the transaction
      // begun again on the new connection.
      if ((s.usFlags & SLOT_TRANSACTION) != 0) f.pFctSCardEndTransaction(s.hCarte, SCARD_UNPOWER_CARD);
      // Unpowering the card on the way makes it start afresh rather than go on from an unknown
      // state.
      r = usPCSC_SCARDRECONNECT_Retry(iSlot, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_UNPOWER_CARD, 1);
    } else {
      r = usPCSC_SCARDCONNECT_Retry(iSlot, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, n);
    }
    if (r != SCARD_S_SUCCESS) {
      ttrace("\tErreur de reconnexion %08lX en mode SHARED: on se reconnecte en mode DIRECT",
             static_cast<unsigned long>(r));
      const uint16_t t = XlatPCSCCode(static_cast<uint64_t>(r), 0);
      if (t == PCSCERR_CARTE_CHANGEE || t == PCSCERR_CARTE_INCONNUE) s.ucInterfaceICC = 0;
      // A direct connection needs no answering card. It keeps the reader usable, and a mute card
      // then ends as off instead of as a failure of the reader.
      r = usPCSC_SCARDCONNECT_Retry(iSlot, SCARD_SHARE_DIRECT, SCARD_PROTOCOL_T0, n);
    }
    // Runs after either connection, shared or direct, and the mark is set from the real outcome.
    if (r == SCARD_S_SUCCESS && transaction_due(s)) {
      if (f.pFctSCardBeginTransaction(s.hCarte) == SCARD_S_SUCCESS)
        s.usFlags |= SLOT_TRANSACTION;
      else
        s.usFlags &= static_cast<uint16_t>(~SLOT_TRANSACTION);
    }
    // Tolerant: a card-state warning is no failure of the test, as the slot's state will tell it.
    resultat = XlatPCSCCode(static_cast<uint64_t>(r), 1);
    if (resultat == 0 && s.ucInterfaceICC == 0) {
      ttrace("\t\tSeconde interrogation des capacites de la carte");
      // Called for the fields it refreshes, above all ucInterfaceICC used just below; its result
      // is dropped.
      GetCardCapabilitiesUnix(iSlot);
      resultat = 0;
    }
  }
  // A card can be powered without any power-on message, for instance by the connection itself. It
  // counts as CARTE_SOUS_TENSION only when iAlimentation asks for it or when it already did;
  // otherwise it is held as off and instructions are refused until a power-on message.
  if (s.ucInterfaceICC != 0) {
    ttrace("\t\tICC_Active=1 =>Carte sous-tension ");
    if (s.ucEtatCarte != CARTE_SOUS_TENSION)
      changer_etat(s, iAlimentation != 0 ? CARTE_SOUS_TENSION : CARTE_HORS_TENSION);
  } else {
    ttrace("\t\tICC_Active=0 =>Carte hors-tension ");
    changer_etat(s, CARTE_HORS_TENSION);
  }
  return resultat;
}

// Carries out one message: byte 0 is 0, byte 1 is 0 or 1, byte 2 is the command, byte 3 a counter
// or an option, then the instruction. *pusLgReponse is the room on entry and the answer's length
// on success. Two levels of failure exist: the returned transport code says that the exchange
// failed, while with 0 the first answer byte reports on the card or on a refused message.
uint16_t usPCSC_Echange(uint16_t usLecteur, const uint8_t* pucMessage, std::size_t ulLongueur,
                        uint8_t* pucReponse, uint16_t* pusLgReponse) {
  // Indexed in the trace by the low three bits of the report: 0x11 gives 1 (mute), 0x16 gives 6
  // (counter), 0x17 gives 7 (absent).
  static const char* const CRMsg[] = {"OK", "Carte Muette", "Carte Hors-tension", "Erreur longueur instruction carte",
                                      "Carte deja sous tension", "Frequence invalide", "Erreur de compteur",
                                      "Carte absente"};
  static const char* const EtatCarteMsg[] = {"Carte absente", "Carte hors-tension", "Carte presente",
                                             "Carte sous tension"};
  ttrace(">PCSC_Echange( %u, lSend=%lu, lRecv=%u)", usLecteur, static_cast<unsigned long>(ulLongueur),
         *pusLgReponse);
  const int i = ChercheLecteur(usLecteur);
  if (i < 0) return PCSCERR_LECTEUR_INCONNU;
  LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
  if ((s.usFlags & SLOT_CONNECTE) == 0 || s.hCarte == 0) return PCSCERR_NON_CONNECTE;
  // Saved first, because the answer helpers overwrite *pusLgReponse with the length.
  const uint16_t capacite = *pusLgReponse;
  uint8_t* r = pucReponse;
  uint16_t rc = 0;
  if (ulLongueur < 3) {
    rc = PCSCERR_LONGUEUR_MESSAGE;
  } else if (pucMessage[0] != 0) {
    ttrace("\t* Commande interdite *");
    if (capacite < 1) return PCSCERR_TAMPON;
    reponse1(r, pusLgReponse, 0x03);
  } else {
    const uint8_t commande = pucMessage[2];
    if (commande == 0x00 || commande == 0x01) {
      ttrace("\t* INSTRUCTION CARTE *");
      if (ulLongueur < 4) return PCSCERR_LONGUEUR_MESSAGE;
      if (capacite < 3) return PCSCERR_TAMPON;
      if (pucMessage[1] > 1) return reponse1(r, pusLgReponse, 0x02);
      // 0 means no check. Otherwise the sender must know the current counter: with 3 in the
      // message and 4 in the slot, the card has changed state since, and the instruction is
      // refused with 0x16 before it reaches the card.
      if (pucMessage[3] != 0 && pucMessage[3] != s.ucCompteurEtat) return reponse3(r, pusLgReponse, 0x16, s);
      if (ulLongueur == 4) return reponse3(r, pusLgReponse, 0x13, s);
      // The first 4 bytes belong to the message and are not sent to the card.
      DWORD lg_apdu = static_cast<DWORD>(std::min<std::size_t>(ulLongueur - 4, 265));
      const uint8_t* apdu = pucMessage + 4;
      // An instruction without data goes out as its 4-byte header. It is recognised by room for 5
      // bytes only, the report and two status bytes, or by command 0x00 with a zero length byte.
      // Under command 0x01 that zero means 256 bytes expected and must stay.
      if (lg_apdu == 5 && (capacite == 5 || (commande == 0x00 && apdu[4] == 0))) {
        ttrace("\t\tCorrection de la longueur de l'instruction Carte...");
        lg_apdu = 4;
      }
      // An instruction never powers the card up by itself; a power-on message has to come first.
      if (s.ucEtatCarte == CARTE_HORS_TENSION) {
        ttrace("\tcarte muette (hors tension)");
        return reponse3(r, pusLgReponse, 0x11, s);
      }
      uint8_t recu[265];
      DWORD lg_recu = sizeof recu;
      const LONG t = usPCSC_SCARDTRANSMIT_Retry(i, apdu, lg_apdu, recu, &lg_recu);
      if (t == SCARD_S_SUCCESS) {
        ttrace("\t\tRcv Len=%lu", static_cast<unsigned long>(lg_recu));
        // The card has already carried out the instruction at this point, so sending it again is
        // not harmless.
        if (capacite < lg_recu + 3) return PCSCERR_TAMPON;
        reponse3(r, pusLgReponse, 0x00, s);
        std::memcpy(r + 3, recu, lg_recu);
        *pusLgReponse = static_cast<uint16_t>(lg_recu + 3);
      } else if (t == R_REMOVED) {
        ttrace("\t\tCarte changee...");
        // Its result is not needed: the state it leaves picks the report, 0x11 for a card that is
        // off and 0x16 for one that has changed.
        TesteEtatCarte(i, 0);
        reponse3(r, pusLgReponse, s.ucEtatCarte == CARTE_HORS_TENSION ? 0x11 : 0x16, s);
      } else {
        TracePCSCCode(static_cast<uint64_t>(t));
        // The transmit error alone does not say what happened to the card, so the state is read
        // again and chooses between a card report and a transport error.
        const uint16_t te = TesteEtatCarte(i, 0);
        if (te == 0) {
          if (s.ucEtatCarte == CARTE_ABSENTE) {
            ttrace("\tcarte absente");
            reponse3(r, pusLgReponse, 0x17, s);
          } else if (s.ucEtatCarte == CARTE_HORS_TENSION) {
            reponse3(r, pusLgReponse, 0x11, s);
          } else if (s.ulProtocoleActif == 0 || t == R_DATA_LOST) {
            ttrace("\t\t on valorise le compte-rendu avec CR = carte muette [0x11]");
            // The card is there, but has no active protocol or lost its data on the way: reported
            // as mute, not as a broken link.
            reponse3(r, pusLgReponse, 0x11, s);
          } else {
            // The card is present, on, and has a protocol, so the fault lies in the exchange.
            rc = PCSCERR_COMMUNICATION;
          }
        } else if (te == PCSCERR_TAMPON || te == PCSCERR_VALEUR) {
          ttrace("\tlongueur de l'Ins incoherente");
          reponse3(r, pusLgReponse, 0x13, s);
        } else {
          rc = te;
        }
      }
    } else if (commande == 0x14) {
      ttrace("\t* MISE SOUS TENSION CARTE *");
      if (capacite < 3) return PCSCERR_TAMPON;
      if (pucMessage[1] > 1) return reponse1(r, pusLgReponse, 0x02);
      const uint16_t te = TesteEtatCarte(i, 1);
      // A missing card is a normal answer to this message and is reported through the state byte.
      if (te != 0 && te != PCSCERR_PAS_DE_CARTE) return te;
      if (s.ucEtatCarte == CARTE_HORS_TENSION) {
        reponse3(r, pusLgReponse, 0x11, s);
      } else if (s.ucEtatCarte == CARTE_ABSENTE) {
        reponse3(r, pusLgReponse, 0x00, s);
      } else {
        // Reads the ATR into etat_lecteur, from which it is copied to the slot below.
        const uint16_t st = usPCSC_SCARDSTATUS(s.hCarte, &s.etat_lecteur);
        if (st != 0) {
          ttrace("\tMISE SOUS TENSION CARTE : SCardStatus  rc = %08lXH", static_cast<unsigned long>(st));
          return st;
        }
        const DWORD lg = std::min<DWORD>(s.etat_lecteur.cbAtr, 32);
        // The cache is renewed with the ATR just read, so that the next capability test does not
        // take it for another card.
        s.ulLgAtr = lg;
        std::memcpy(s.aucAtr, s.etat_lecteur.rgbAtr, lg);
        if (s.ulProtocoleActif == SCARD_PROTOCOL_T0) {
          if (capacite < lg + 3) return PCSCERR_TAMPON;
          reponse3(r, pusLgReponse, 0x00, s);
          std::memcpy(r + 3, s.aucAtr, lg);
          *pusLgReponse = static_cast<uint16_t>(lg + 3);
        } else {
          ttrace(" le protocole carte est : 0x%08lX", static_cast<unsigned long>(s.ulProtocoleActif));
          ttrace("\tle protocole T=0 n'est pas utilise");
          if (capacite < lg + 3) return PCSCERR_TAMPON;
          // The ATR is returned here too, but the report is not 0: 0x10 for a protocol other than
          // T=0, 0x11 when none is active. StatusLecteur turns them into TOR_ERR_LECTEUR and
          // TOR_CARTE_MUETTE.
          reponse3(r, pusLgReponse, s.ulProtocoleActif != 0 ? 0x10 : 0x11, s);
          std::memcpy(r + 3, s.aucAtr, lg);
          *pusLgReponse = static_cast<uint16_t>(lg + 3);
        }
      }
    } else if (commande == 0x15) {
      ttrace("\t* MISE HORS TENSION ET RETRAIT CARTE *");
      if (ulLongueur != 4) return PCSCERR_LONGUEUR_MESSAGE;
      if (capacite < 3) return PCSCERR_TAMPON;
      if (pucMessage[1] > 1 || pucMessage[3] > 1) return reponse1(r, pusLgReponse, 0x02);
      if (const uint16_t te = TesteEtatCarte(i, 0); te != 0) return te;
      if (s.ucEtatCarte != CARTE_ABSENTE) {
        const LONG d = etat_pcsc().fonctions.pFctSCardDisconnect(s.hCarte, SCARD_EJECT_CARD);
        ttrace("SCardDisconnect(%08lXH) rc = %08lXH", static_cast<unsigned long>(s.hCarte),
               static_cast<unsigned long>(d));
        // The handle is dead after the disconnection; clearing it with the flags stops any use
        // before a new connection.
        s.hCarte = 0;
        s.usFlags &= static_cast<uint16_t>(~(SLOT_CONNECTE | SLOT_MODES));
        const int n = repetitions(usLecteur);
        // Direct first, as it does not need the card; shared is the second choice. The reader
        // stays connected, so presence can still be tested after the card is off.
        LONG c = usPCSC_SCARDCONNECT_Retry(i, SCARD_SHARE_DIRECT, SCARD_PROTOCOL_T0, n);
        if (c != SCARD_S_SUCCESS) c = usPCSC_SCARDCONNECT_Retry(i, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, n);
        // Done before the outcome is checked, so the counter moves even if the reader could not be
        // connected again.
        changer_etat(s, CARTE_HORS_TENSION);
        if (c != SCARD_S_SUCCESS) return XlatPCSCCode(static_cast<uint64_t>(c), 1);
      }
      if (const uint16_t te = TesteEtatCarte(i, 0); te != 0) return te;
      uint8_t cr = 0x00;
      // With ulGestionAlim set, the state found by the test is reported as it is; without it, a
      // card still present is forced to off.
      if (s.ulGestionAlim != 0) {
        cr = s.ucEtatCarte == CARTE_HORS_TENSION && pucMessage[3] == 0 ? 0x12 : 0x00;
      } else if (s.ucEtatCarte != CARTE_ABSENTE) {
        changer_etat(s, CARTE_HORS_TENSION);
        // Byte 3 chooses the report for a card left in the reader: 0 asks for 0x12, 1 accepts it
        // with 0x00.
        cr = pucMessage[3] == 0 ? 0x12 : 0x00;
      }
      reponse3(r, pusLgReponse, cr, s);
    } else if (commande == 0x16) {
      ttrace("\t* TEST PRESENCE CARTE *");
      if (capacite < 3) return PCSCERR_TAMPON;
      if (pucMessage[1] > 1) return reponse1(r, pusLgReponse, 0x02);
      const uint16_t te = TesteEtatCarte(i, 0);
      if (te != 0 && te != PCSCERR_PAS_DE_CARTE) return te;
      reponse3(r, pusLgReponse, 0x00, s);
    } else {
      ttrace("Commande %02XH inconnue", commande);
      if (capacite < 1) return PCSCERR_TAMPON;
      reponse1(r, pusLgReponse, 0x02);
    }
  }
  // The texts need the state and counter bytes, so one-byte answers get the short line.
  if (rc == 0 && *pusLgReponse >= 3)
    ttrace("<RC=%04XH, CR=%02XH(%s), Etat Carte=%02XH(%s), Cpt=%02XH", rc, r[0], CRMsg[r[0] & 7], r[1],
           EtatCarteMsg[r[1] & 3], r[2]);
  else
    ttrace("<RC=%04XH", rc);
  return rc;
}

namespace {

// One pair of buffers serves every reader and card operation. Each operation fills it anew, so an
// answer must be copied out before the next call, and two operations must not run at once.
uint8_t G_sMessagePCSC[4 + 265];
uint8_t G_sReponsePCSC[CAPACITE_REPONSE];

// The checks and the exchange common to the card operations.
Statut echange_carte(uint16_t usLecteur, std::size_t ulLongueur, uint16_t* pusLgReponse) {
  // Both refusals leave *pusLgReponse untouched, which is why the callers start it at 0.
  if (usPCSC_EstConnecte(usLecteur) == 0) return TOR_NON_CONNECTE;
  if (isExcl(usLecteur) != 1) return TOR_SANS_EXCLUSIVITE;
  *pusLgReponse = CAPACITE_REPONSE;
  return ConvertCrPCSC(usLecteur, usPCSC_Echange(usLecteur, G_sMessagePCSC, ulLongueur, G_sReponsePCSC,
                                                 pusLgReponse));
}

}  // namespace

// The low two bits of the state tell whether a card is there; only then does the report byte
// count. Otherwise byte 3 is read, so the buffer must hold at least four bytes.
Statut StatusLecteur(const uint8_t* pucReponse) {
  if ((pucReponse[1] & 0x03) != 0) {
    if (pucReponse[0] == 0) return TOR_OK;
    return pucReponse[0] == 0x11 ? TOR_CARTE_MUETTE : TOR_ERR_LECTEUR;
  }
  return pucReponse[3] == 0x6E ? TOR_CARTE_MUETTE : TOR_CARTE_ABSENTE;
}

// Sends an instruction that returns no data. The only accepted answer is 5 bytes long: report,
// state, counter and the two status bytes of the card, which go to pucSw. *pusLgSw stays 0 on
// every failure.
Statut EntrantPCSC(uint16_t usLecteur, const uint8_t* pucApdu, uint16_t usLongueur, uint8_t* pucSw,
                   uint16_t* pusLgSw) {
  *pusLgSw = 0;
  const uint16_t lg_apdu = std::min<uint16_t>(usLongueur, 265);
  // Command 0x00 with counter 0: no counter check, and a five-byte instruction ending in 0 is cut
  // to its header.
  std::memset(G_sMessagePCSC, 0, 4);
  std::memcpy(G_sMessagePCSC + 4, pucApdu, lg_apdu);
  std::memset(G_sReponsePCSC, 0, sizeof G_sReponsePCSC);
  uint16_t lg = 0;
  // The data sent (a holder code among them) does not stay in the module's buffer.
  const Statut echange = echange_carte(usLecteur, 4u + lg_apdu, &lg);
  thelvane::cryptographie::effacer(G_sMessagePCSC + 4, lg_apdu);
  if (echange != TOR_OK) return echange;
  if (lg < 3) return TOR_ERR_LECTEUR;
  if (const Statut s = StatusLecteur(G_sReponsePCSC); s != TOR_OK) return s;
  if (lg != 5) return TOR_ERR_LONGUEUR_REPONSE;
  pucSw[0] = G_sReponsePCSC[3];
  pucSw[1] = G_sReponsePCSC[4];
  *pusLgSw = 2;
  return TOR_OK;
}

// Sends a five-byte header and returns the data followed by the two status bytes, so pucDonnees
// needs room for the expected length plus 2, up to 258 bytes.
Statut SortantPCSC(uint16_t usLecteur, const uint8_t* pucEntete, uint8_t* pucDonnees, uint16_t* pusLongueur) {
  // A length byte of 0 asks for 256 bytes.
  const uint16_t le = pucEntete[4] == 0 ? 256 : pucEntete[4];
  *pusLongueur = static_cast<uint16_t>(le + 2);
  // Command 0x01 and not 0x00, because usPCSC_Echange would otherwise drop a zero length byte and
  // with it the request for 256 bytes.
  const uint8_t debut[] = {0x00, 0x00, 0x01, 0x00};
  std::memcpy(G_sMessagePCSC, debut, 4);
  std::memcpy(G_sMessagePCSC + 4, pucEntete, 5);
  std::memset(G_sReponsePCSC, 0, sizeof G_sReponsePCSC);
  uint16_t lg = 0;
  Statut s = echange_carte(usLecteur, 9, &lg);
  if (s == TOR_OK && lg < 3) s = TOR_ERR_LECTEUR;
  if (s == TOR_OK) s = StatusLecteur(G_sReponsePCSC);
  // Up to 5 bytes is a bare status, as when the card refuses the command. Anything longer must be
  // complete: for 16 expected bytes, 3 + 16 + 2 = 21.
  if (s == TOR_OK && lg > 5 && lg != le + 5) s = TOR_ERR_LONGUEUR_REPONSE;
  if (s != TOR_OK) {
    *pusLongueur = 0;
    return s;
  }
  *pusLongueur = static_cast<uint16_t>(lg - 3);
  std::memcpy(pucDonnees, G_sReponsePCSC + 3, *pusLongueur);
  return TOR_OK;
}

// An absent card is a success here, told by *pucEtat. On failure neither output is written, and
// the last state kept for the reader stays as it was.
Statut PresPCSC(uint16_t usLecteur, uint8_t* pucEtat, uint8_t* pucCompteur) {
  ttrace("\tTest Presence Carte PCSC: num_lect=0x%hx", usLecteur);
  const uint8_t message[] = {0x00, 0x00, 0x16};
  std::memcpy(G_sMessagePCSC, message, 3);
  uint16_t lg = 0;
  const Statut s = echange_carte(usLecteur, 3, &lg);
  if (s != TOR_OK) return s;
  if (lg < 3 || G_sReponsePCSC[0] != 0) return TOR_ERR_LECTEUR;
  *pucEtat = G_sReponsePCSC[1];
  *pucCompteur = G_sReponsePCSC[2];
  lecteur(usLecteur).G_sLastEtat = *pucEtat;
  lecteur(usLecteur).G_sLastCompteurEtat = *pucCompteur;
  ttrace("\tTest Presence Carte : Code retour PCSC = 0x%hx, etat=0x%hx, compteur = 0x%hx", s, *pucEtat,
         *pucCompteur);
  return TOR_OK;
}

Statut EtatPCSC(uint16_t usLecteur, uint8_t* pucEtat) {
  uint8_t compteur = 0;
  return PresPCSC(usLecteur, pucEtat, &compteur);
}

Statut CompteurEtatPCSC(uint16_t usLecteur, uint8_t* pucEtat, uint8_t* pucCompteur) {
  return PresPCSC(usLecteur, pucEtat, pucCompteur);
}

// Returns the ATR kept from the last power-on as long as the card is still on and the state
// counter has not moved; otherwise it sends the power-on message. The counter is what shows that a
// card was taken out and put back between two calls.
Statut OnPCSC(uint16_t usLecteur, uint8_t* pucAtr, uint16_t* pusLgAtr) {
  tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "On PCSC");
  *pusLgAtr = 0;
  Statut s = controle_num_lect(usLecteur);
  if (s != TOR_OK) return s;
  EtatLecteur& l = lecteur(usLecteur);
  if (l.G_sMiseSousTensionParTORVAL == 1) {
    uint8_t etat = 0;
    uint8_t compteur = 0;
    s = PresPCSC(usLecteur, &etat, &compteur);
    // All conditions are needed: an equal counter alone would also fit a card that is off, and the
    // length test protects the copy from the kept buffer.
    if (s == TOR_OK && etat == CARTE_SOUS_TENSION && compteur == l.G_sCompteurEtatPrecedentLECTEUR &&
        l.G_sLongueurReponseReset <= sizeof l.G_sReponseReset) {
      ttrace("INFO = Carte déjà sous tension et le compteur de changement d'état n'a pas changé...");
      std::memcpy(pucAtr, l.G_sReponseReset, l.G_sLongueurReponseReset);
      *pusLgAtr = l.G_sLongueurReponseReset;
      return TOR_OK;
    }
  }
  ttrace("INFO = Mise sous tension de la carte ...");
  // Forgotten before anything can fail, so that an aborted power-on cannot leave a kept ATR in
  // use.
  l.G_sCompteurEtatPrecedentLECTEUR = -1;
  if (s != TOR_OK) return s;
  const uint8_t message[] = {0x00, 0x00, 0x14};
  std::memcpy(G_sMessagePCSC, message, 3);
  uint16_t lg = 0;
  if ((s = echange_carte(usLecteur, 3, &lg)) != TOR_OK) return s;
  if (lg < 3) return TOR_ERR_LECTEUR;
  if ((s = StatusLecteur(G_sReponsePCSC)) != TOR_OK) return s;
  // 35 is the 3 leading bytes plus the 32 ATR bytes that usPCSC_Echange returns at most.
  if (lg > 35) return TOR_OK;
  *pusLgAtr = static_cast<uint16_t>(lg - 3);
  std::memcpy(pucAtr, G_sReponsePCSC + 3, *pusLgAtr);
  std::memcpy(l.G_sReponseReset, G_sReponsePCSC + 3, *pusLgAtr);
  l.G_sLongueurReponseReset = *pusLgAtr;
  l.G_sMiseSousTensionParTORVAL = 1;
  uint8_t etat = 0;
  uint8_t compteur = 0;
  // Read after the power-on, which may itself have moved the counter. If this reading fails the
  // value stays at -1, and the next call powers the card on again.
  if (PresPCSC(usLecteur, &etat, &compteur) == TOR_OK) l.G_sCompteurEtatPrecedentLECTEUR = compteur;
  return TOR_OK;
}

Statut OffPCSC(uint16_t usLecteur) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  // The last byte, 1, accepts a card that stays in the reader: the report is then 0x00 instead of
  // 0x12.
  const uint8_t message[] = {0x00, 0x00, 0x15, 0x01};
  std::memcpy(G_sMessagePCSC, message, 4);
  // Cleared before the exchange, so that even after a failed power-off the next OnPCSC sends a
  // real power-on.
  lecteur(usLecteur).G_sMiseSousTensionParTORVAL = 0;
  uint16_t lg = 0;
  return echange_carte(usLecteur, 4, &lg);
}

// Sends the reader a frame made of 0x01, the type with its low byte first, and the message. The
// reader answers with a two-byte status, also low byte first, then the data. *pusLgReponse is the
// room for the data alone on entry, and their length on success.
uint16_t usPCSC_EscapeCommand(uint16_t usLecteur, const uint8_t* pucMessage, uint16_t usLongueur,
                              uint8_t* pucReponse, uint16_t* pusLgReponse, uint16_t usType) {
  const int i = ChercheLecteur(usLecteur);
  if (i < 0) return PCSCERR_NON_CONNECTE;
  LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
  if ((s.usFlags & SLOT_CONNECTE) == 0 || s.hCarte == 0) return PCSCERR_NON_CONNECTE;
  std::vector<uint8_t> commande(usLongueur + 3u);
  commande[0] = 0x01;
  commande[1] = static_cast<uint8_t>(usType & 0xFF);
  commande[2] = static_cast<uint8_t>(usType >> 8);
  if (usLongueur != 0) std::memcpy(commande.data() + 3, pucMessage, usLongueur);
  // Two bytes more than the caller's room, for the driver status; the data copied out at the end
  // therefore fit.
  std::vector<uint8_t> reponse(*pusLgReponse + 2u);
  DWORD rendu = 0;
  const FonctionsPCSC& f = etat_pcsc().fonctions;
  ttrace(">PCSC_EscapeCommand(hCarte=%08lXH, lgCommande=%zu, lgReponse=%zu)", static_cast<unsigned long>(s.hCarte),
         commande.size(), reponse.size());
  LONG r = f.pFctSCardControl(s.hCarte, CTL_ECHAPPEMENT, commande.data(), commande.size(), reponse.data(),
                              reponse.size(), &rendu);
  // A reset by another client makes the call fail once. The connection is renewed in the mode it
  // had and the command sent a second time, with no further repetition.
  if (r == R_RESET && (s.usFlags & (SLOT_DIRECT | SLOT_PARTAGE)) != 0) {
    const bool direct = (s.usFlags & SLOT_DIRECT) != 0;
    ttrace(direct ? ">PCSC_EscapeCommand Reconnect DIRECT due to  SCARD_W_RESET_CARD status = 0x%X"
                  : ">PCSC_EscapeCommand Reconnect SHARED due to  SCARD_W_RESET_CARD status = 0x%X",
           static_cast<unsigned>(r));
    // The result is not checked, since the second SCardControl fails by itself if the connection
    // was not renewed.
    usPCSC_SCARDRECONNECT_Retry(i, direct ? SCARD_SHARE_DIRECT : SCARD_SHARE_SHARED,
                                direct ? 0 : SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_LEAVE_CARD, 1);
    rendu = 0;
    r = f.pFctSCardControl(s.hCarte, CTL_ECHAPPEMENT, commande.data(), commande.size(), reponse.data(),
                           reponse.size(), &rendu);
  }
  ttrace(">PCSC_EscapeCommand statusRessourceManager = 0x%X", static_cast<unsigned>(r));
  // Limits the reported length to the buffer before it is used for the dump and the copy.
  rendu = std::min<DWORD>(rendu, reponse.size());
  PCSC_TraceHexa(reponse.data(), rendu);
  if (r != SCARD_S_SUCCESS) return XlatPCSCCode(static_cast<uint64_t>(r), 0);
  if (rendu < 2) return PCSCERR_LONGUEUR_MESSAGE;
  // Bytes 10 00 give 16, which XlatPCSCCode turns into PCSCERR_NON_CONNECTE; 0 means that the
  // driver succeeded.
  const uint16_t pilote = static_cast<uint16_t>(reponse[0] | (reponse[1] << 8));
  if (const uint16_t t = XlatPCSCCode(pilote, 0); t != 0) {
    ttrace(">PCSC_EscapeCommand statusDriver = 0x%X", static_cast<unsigned>(t));
    return t;
  }
  *pusLgReponse = static_cast<uint16_t>(rendu - 2);
  std::memcpy(pucReponse, reponse.data() + 2, rendu - 2);
  ttrace(">PCSC_EscapeCommand EchangeStatus= %d", 0);
  return 0;
}

Statut PCSC_Echange(uint16_t usLecteur, uint16_t, uint16_t usType, const uint8_t* pucMessage, uint16_t usLgMessage,
                    uint8_t* pucReponse, uint16_t* pusLgReponse) {
  // Same two conditions as echange_carte, but the message goes from the caller's buffers to the
  // reader and does not touch the module's own.
  if (usPCSC_EstConnecte(usLecteur) == 0) return TOR_NON_CONNECTE;
  if (isExcl(usLecteur) != 1) return TOR_SANS_EXCLUSIVITE;
  return ConvertCrPCSC(usLecteur,
                       usPCSC_EscapeCommand(usLecteur, pucMessage, usLgMessage, pucReponse, pusLgReponse, usType));
}

// Forgets what was kept about the card of a reader, so that nothing read from the old card serves
// for the next one.
Statut razSuiteCarteAbsente(uint16_t usLecteur) {
  ttrace(">razSuiteCarteAbsente");
  Statut s = TOR_OK;
  if (usLecteur == 0 || controle_num_lect(usLecteur) != TOR_OK) {
    s = TOR_ERR_INTERNE;
  } else {
    EtatLecteur& l = lecteur(usLecteur);
    // With this at 0, OnPCSC skips the kept ATR and powers the card on.
    l.G_sMiseSousTensionParTORVAL = 0;
    l.G_sCompteurEtatPrecedentCARTE = 0;
    l.G_sCompteurEtatPrecedentLECTEUR = -1;
    // A reader need not have these card-specific slots; each is reset only if it exists.
    if (LecteurOB2* ob2 = lecteur_ob2(usLecteur); ob2 != nullptr) ob2->flag_num_serie_logique = 0;
    if (LecteurV2* v2 = lecteur_v2(usLecteur); v2 != nullptr) v2->G_sCompteurEtatPrecedentV2 = 0;
  }
  ttrace("<razSuiteCarteAbsente usRet = 0x%04hx", s);
  return s;
}

}  // namespace carte
