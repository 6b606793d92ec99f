// PC/SC reader slots: connection in direct mode first and shared mode next, disconnection, the
// PC/SC transaction that makes a reader exclusive across processes, and the retry rules of every
// connect, reconnect and transmit.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "codes_pcsc.h"
#include "compteurs_carte.h"
#include "transport_pcsc.h"

namespace carte {

namespace {

// The results that steer retries and changes of mode, cast to LONG so that they have the type of
// the service results they are compared with. The same result is not handled alike everywhere: the
// transmit loop repeats R_SHARING and R_PROTO, while a connect that meets them leaves its loop at
// once and lets the caller try the other mode.
constexpr LONG R_WAITED_TOO_LONG = static_cast<LONG>(0x80100007);
constexpr LONG R_TIMEOUT = static_cast<LONG>(0x8010000A);
constexpr LONG R_SHARING = static_cast<LONG>(0x8010000B);
constexpr LONG R_NO_CARD = static_cast<LONG>(0x8010000C);
constexpr LONG R_PROTO = static_cast<LONG>(0x8010000F);
constexpr LONG R_NOT_READY = static_cast<LONG>(0x80100010);
constexpr LONG R_NOT_TRANSACTED = static_cast<LONG>(0x80100016);
constexpr LONG R_DATA_LOST = static_cast<LONG>(0x8010002F);
constexpr LONG R_UNRESPONSIVE = static_cast<LONG>(0x80100066);
constexpr LONG R_RESET = static_cast<LONG>(0x80100068);
constexpr LONG R_REMOVED = static_cast<LONG>(0x80100069);

// The send header names T=0, the protocol requested by the connects and reconnects below; a
// transmit has to use the protocol the connection was made with.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};

void separateur() {
  tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "%s",
         "------------------------------------------------------------------------------");
}

const char* nom_mode(DWORD ulMode) {
  return ulMode == SCARD_SHARE_DIRECT ? "SCARD_SHARE_DIRECT" : "SCARD_SHARE_SHARED";
}

// The reader number is checked before its entry is fetched; an invalid number, like a configured
// delay of 0, gives no wait.
void attendre(uint16_t usLecteur) {
  const uint16_t ms = controle_num_lect(usLecteur) == TOR_OK ? lecteur(usLecteur).G_sTempoExclu : 0;
  if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// An invalid reader number gives 0, which the connect, reconnect and transmit loops still turn
// into one attempt.
int repetitions(uint16_t usLecteur) {
  return controle_num_lect(usLecteur) == TOR_OK ? lecteur(usLecteur).G_sRepetitionExclu : 0;
}

// Failures that repeating the same call may cure. A sharing refusal and a protocol mismatch are
// not among them: they call for another mode, which the callers choose.
bool reessayable_connexion(LONG r) {
  return r == R_WAITED_TOO_LONG || r == R_TIMEOUT || r == R_NOT_READY || r == R_UNRESPONSIVE;
}

// The flags of a successful connect or reconnect; a shared connection without a protocol is
// a protocol mismatch (the handle is kept).
LONG marquer_connexion(LecteurPCSC& s, DWORD ulMode, LONG r) {
  if (r != SCARD_S_SUCCESS) return r;
  if (ulMode == SCARD_SHARE_DIRECT) {
    s.usFlags |= SLOT_CONNECTE | SLOT_DIRECT;
    return r;
  }
  // A protocol is required in shared mode alone, since a direct connection can be opened with no
  // card present and so with no protocol negotiated.
  if (s.ulProtocoleActif != 0) {
    s.usFlags |= SLOT_CONNECTE | SLOT_PARTAGE;
    return r;
  }
  tracer(CATEGORIE_TORPCSC, PRIORITE_ERREUR,
         "Nous avons reussi a nous connecter en mode %s mais le protocole carte retourne par "
         "SCardReconnect est non defini",
         nom_mode(ulMode));
  return R_PROTO;
}

// The counter moves on a real change of state, so repeated resets that find the card in the same
// state leave it as it was.
void changer_etat(LecteurPCSC& s, uint8_t ucEtat) {
  if (s.ucEtatCarte != ucEtat) {
    s.ucEtatCarte = ucEtat;
    ++s.ucCompteurEtat;
  }
}

// The bytes are assembled lowest first whatever the machine's byte order: 01 00 20 00 gives
// 0x00200001. A failed read gives 0, just like an attribute whose value is 0; pbLu tells the two
// apart.
uint32_t attribut_u32(LecteurPCSC& s, DWORD ulAttribut, bool* pbLu = nullptr) {
  uint8_t tampon[8] = {};
  DWORD lg = sizeof tampon;
  const LONG r = etat_pcsc().fonctions.pFctSCardGetAttrib(s.hCarte, ulAttribut, tampon, &lg);
  if (pbLu != nullptr) *pbLu = r == SCARD_S_SUCCESS;
  if (r != SCARD_S_SUCCESS) return 0;
  uint32_t v = 0;
  for (DWORD i = 0; i < lg && i < 4; ++i) v |= static_cast<uint32_t>(tampon[i]) << (8 * i);
  return v;
}

const char* nom_canal(uint32_t ulType) {
  switch (ulType) {
    case 0x01: return "série";
    case 0x02: return "parallèle";
    case 0x04: return "clavier";
    case 0x08: return "SCSI";
    case 0x10: return "IDE";
    case 0x20: return "USB";
    case 0x40: return "pcmcia";
    case 0xF0: return "propriétaire";
    default: return "inconnue";
  }
}

// The reader's capabilities, read for the trace; a failing attribute is skipped.
void lire_capacites(LecteurPCSC& s) {
  uint8_t tampon[64] = {};
  // One byte less than the zero-filled buffer is offered, so a terminator remains after the
  // longest answer.
  DWORD lg = sizeof tampon - 1;
  if (etat_pcsc().fonctions.pFctSCardGetAttrib(s.hCarte, 0x10100, tampon, &lg) == SCARD_S_SUCCESS) {
    // Copy and terminator use the same bound, so a name too long for acFabricant is cut and still
    // ends with a zero.
    std::memcpy(s.acFabricant, tampon, std::min<std::size_t>(lg, sizeof s.acFabricant - 1));
    s.acFabricant[std::min<std::size_t>(lg, sizeof s.acFabricant - 1)] = '\0';
    ttrace("\tFabricant : %s", s.acFabricant);
  }
  const uint32_t version = attribut_u32(s, 0x10102);
  std::memcpy(s.aucVersionPilote, &version, 4);
  s.ulCanal = attribut_u32(s, 0x20110);
  // The high half is the channel type and the low half its number: 0x00200001 is traced as USB, 1.
  ttrace("\tCanal : %s (%u)", nom_canal(s.ulCanal >> 16), s.ulCanal & 0xFFFF);
  s.ulHorlogeDefaut = attribut_u32(s, 0x30121);
  s.ulHorlogeMax = attribut_u32(s, 0x30122);
  s.ulDebitDefaut = attribut_u32(s, 0x30123);
  s.ulDebitMax = attribut_u32(s, 0x30124);
  s.ulGestionAlim = attribut_u32(s, 0x40131);
  s.ulMecanique = attribut_u32(s, 0x60150);
  ttrace("\tGestion alimentation : %u, mecanique : %u", s.ulGestionAlim, s.ulMecanique);
  // These values depend on the protocol agreed with the card, so they are read on a shared
  // connection; after a direct one the slot keeps those it had.
  if ((s.usFlags & SLOT_PARTAGE) != 0) {
    s.ulTypeProtocole = attribut_u32(s, 0x80201);
    s.ulBWT = attribut_u32(s, 0x80209);
    s.ulCWT = attribut_u32(s, 0x8020A);
    s.ulEXT = attribut_u32(s, 0x80206);
    s.ulBGT = attribut_u32(s, 0x80205);
  }
}

// Gives up the card handle but keeps the context, so that a new connect can follow on the same
// slot. The card is left as it is, and the disconnect's result is ignored because the handle is
// dropped either way.
void oublier_poignee(LecteurPCSC& s) {
  if (s.hCarte != 0) etat_pcsc().fonctions.pFctSCardDisconnect(s.hCarte, SCARD_LEAVE_CARD);
  s.hCarte = 0;
  s.usFlags &= static_cast<uint16_t>(~(SLOT_CONNECTE | SLOT_MODES));
}

}  // namespace

TransportPCSC& etat_pcsc() {
  static TransportPCSC e{};
  return e;
}

// Gives the index of the first matching slot, or -1. The used bit is tested as well because a free
// slot may still hold a matching number.
int ChercheLecteur(uint16_t usLecteur) {
  for (std::size_t i = 0; i < NB_SLOTS_PCSC; ++i) {
    const LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
    if ((s.usFlags & SLOT_UTILISE) != 0 && s.usNumLecteur == usLecteur) return static_cast<int>(i);
  }
  return -1;
}

// Returns the SLOT_CONNECTE bit itself rather than 1, so the result is to be tested against 0.
uint16_t usPCSC_EstConnecte(uint16_t usLecteur) {
  const int i = ChercheLecteur(usLecteur);
  return i < 0 ? 0 : (etat_pcsc().TableLecteurs[i].usFlags & SLOT_CONNECTE);
}

// Makes the slot a used but unconnected one and keeps its name and reader number. The handles are
// zeroed without being closed, so an open connection must be ended before this call.
void RazTableLecteurPCSC(int iSlot) {
  if (iSlot < 0 || iSlot >= static_cast<int>(NB_SLOTS_PCSC)) return;
  LecteurPCSC& s = etat_pcsc().TableLecteurs[iSlot];
  std::memset(&s.etat_lecteur, 0, sizeof s.etat_lecteur);
  s.usFlags = SLOT_UTILISE;
  s.hContexte = 0;
  s.hCarte = 0;
}

// Success alone does not prove a connection: a slot without a context also returns
// SCARD_S_SUCCESS, with its handle untouched. That is why usPCSC_SetExclusivity tests hCarte too.
LONG usPCSC_SCARDCONNECT_Retry(int iSlot, DWORD ulMode, DWORD ulProtocoles, int iNombre) {
  LecteurPCSC& s = etat_pcsc().TableLecteurs[iSlot];
  if (s.hContexte == 0) {
    ttrace("\tContexte non Etabli pour le lecteur : %s", s.acNom);
    return SCARD_S_SUCCESS;
  }
  // A handle still held is overwritten here, not closed; during recovery oublier_poignee closes it
  // first.
  s.usFlags &= static_cast<uint16_t>(~SLOT_MODES);
  s.hCarte = 0;
  // A count of 0 or less still makes one attempt; 3 makes at most three, with a pause after each
  // retryable failure.
  const int max = iNombre < 1 ? 1 : iNombre;
  LONG r = SCARD_S_SUCCESS;
  for (int tentative = 1; tentative <= max; ++tentative) {
    r = etat_pcsc().fonctions.pFctSCardConnect(s.hContexte, s.acNom, ulMode, ulProtocoles, &s.hCarte,
                                               &s.ulProtocoleActif);
    if (!reessayable_connexion(r)) break;
    attendre(s.usNumLecteur);
    ttrace("\tEchec (SCardConnect rc = %08lXH en mode %s) lors de la tentative N° %d",
           static_cast<unsigned long>(r), nom_mode(ulMode), tentative);
  }
  return marquer_connexion(s, ulMode, r);
}

LONG usPCSC_SCARDRECONNECT_Retry(int iSlot, DWORD ulMode, DWORD ulProtocoles, DWORD ulInit, int iNombre) {
  LecteurPCSC& s = etat_pcsc().TableLecteurs[iSlot];
  const int max = iNombre < 1 ? 1 : iNombre;
  LONG r = SCARD_S_SUCCESS;
  for (int tentative = 1; tentative <= max; ++tentative) {
    r = etat_pcsc().fonctions.pFctSCardReconnect(s.hCarte, ulMode, ulProtocoles, ulInit, &s.ulProtocoleActif);
    if (!reessayable_connexion(r)) break;
    attendre(s.usNumLecteur);
    ttrace("\tEchec (SCardReconnect rc = %08lXH en mode %s) lors de la tentative N° %d",
           static_cast<unsigned long>(r), nom_mode(ulMode), tentative);
  }
  // The old mode bits go before marquer_connexion adds the new one, otherwise direct and shared
  // could both be set. After a failure they stay, since the handle has not changed mode.
  if (r == SCARD_S_SUCCESS) s.usFlags &= static_cast<uint16_t>(~SLOT_MODES);
  return marquer_connexion(s, ulMode, r);
}

uint16_t usPCSC_Connexion(uint16_t usLecteur) {
  separateur();
  const int i = ChercheLecteur(usLecteur);
  ttrace(">PCSC_Connexion(%u) Indice :%d", usLecteur, i);
  if (i < 0) return PCSCERR_LECTEUR_INCONNU;
  LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
  // A repeated connection succeeds without raising the usage count, so a single disconnection
  // still closes the reader.
  if ((s.usFlags & SLOT_CONNECTE) != 0) {
    ttrace(" ********** Lecteur deja connecte! ************ ");
    return 0;
  }
  const FonctionsPCSC& f = etat_pcsc().fonctions;
  // The context belongs to this slot: the shared-mode failure below releases it, and so does
  // usPCSC_SCARDDISCONNECT when asked to.
  const LONG rc = f.pFctSCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &s.hContexte);
  if (rc != SCARD_S_SUCCESS) {
    // The reader stays unconnected; reporting the failure here lets the session see it at once
    // rather than at its first command.
    ttrace("Erreur lors de l'appel SCardEstablishContext : %08lXH", static_cast<unsigned long>(rc));
    s.hContexte = 0;
    const uint16_t code = XlatPCSCCode(static_cast<uint64_t>(rc), 0);
    ttrace("<RC=%04XH", code);
    // A failure whose translation is 0 would read as success, hence the internal error in its
    // place.
    return code != 0 ? code : PCSCERR_INTERNE;
  }
  const int n = repetitions(usLecteur);
  // Direct mode comes first because it can open a reader that holds no card, while shared mode
  // needs one. Here any direct failure leads to the shared attempt.
  LONG r = usPCSC_SCARDCONNECT_Retry(i, SCARD_SHARE_DIRECT, SCARD_PROTOCOL_T0, n);
  if (r != SCARD_S_SUCCESS) {
    ttrace("Echec en DIRECT, tentative en SHARED");
    r = usPCSC_SCARDCONNECT_Retry(i, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, n);
    if (r != SCARD_S_SUCCESS) {
      ttrace("Echec en SHARED");
      // The handle can be open despite the failure, because marquer_connexion turns a shared
      // connection without a protocol into R_PROTO. It is closed before the context it was
      // obtained from.
      if (s.hCarte != 0) f.pFctSCardDisconnect(s.hCarte, SCARD_LEAVE_CARD);
      s.hCarte = 0;
      s.usFlags &= static_cast<uint16_t>(~(SLOT_CONNECTE | SLOT_MODES));
      f.pFctSCardReleaseContext(s.hContexte);
      s.hContexte = 0;
      const uint16_t code = XlatPCSCCode(static_cast<uint64_t>(r), 1);
      ttrace("<RC=%04XH", code);
      return code;
    }
  }
  lire_capacites(s);
  // usPCSC_Deconnexion closes the reader when this count is exactly 1; the state counter restarts
  // at 1 with the new connection.
  ++s.usNbConnexions;
  s.ucCompteurEtat = 1;
  ttrace("<RC=%04XH", 0);
  return 0;
}

// The slot's handle and flags are cleared whatever PC/SC answers, so that it can be connected
// again. The result returned is that of the disconnect if it failed, otherwise that of the context
// release.
uint16_t usPCSC_SCARDDISCONNECT(int iSlot, DWORD ulDisposition, int iLibererContexte) {
  LecteurPCSC& s = etat_pcsc().TableLecteurs[iSlot];
  const FonctionsPCSC& f = etat_pcsc().fonctions;
  LONG r = SCARD_S_SUCCESS;
  if (s.hCarte != 0) {
    r = f.pFctSCardDisconnect(s.hCarte, ulDisposition);
    ttrace("SCardDisconnect(%08lXH) rc = %08lXH", static_cast<unsigned long>(s.hCarte),
           static_cast<unsigned long>(r));
    s.hCarte = 0;
    s.usNbConnexions = 0;
  } else {
    ttrace("Erreur, pas de HdlCarte pour SCardDisconnect");
  }
  if (iLibererContexte == 1) {
    const LONG rl = s.hContexte != 0 ? f.pFctSCardReleaseContext(s.hContexte) : SCARD_S_SUCCESS;
    if (r == SCARD_S_SUCCESS) r = rl;
    s.hContexte = 0;
    s.ucEtatCarte = CARTE_HORS_TENSION;
  }
  s.usFlags &= static_cast<uint16_t>(~(SLOT_CONNECTE | SLOT_MODES));
  return XlatPCSCCode(static_cast<uint64_t>(r), 0);
}

uint16_t usPCSC_Deconnexion(uint16_t usLecteur) {
  const int i = ChercheLecteur(usLecteur);
  if (i < 0) {
    ttrace("Pas de connection ouverte");
    return PCSCERR_LECTEUR_INCONNU;
  }
  LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
  // With another count, such as the 0 left by an earlier close, nothing is closed and the call
  // still returns 0.
  if (s.usNbConnexions == 1) {
    ttrace("Derniere_connexion :  on deconnecte physiquement (appel SCardDisconnect)!");
    usPCSC_SCARDDISCONNECT(i, SCARD_LEAVE_CARD, 1);
  }
  return 0;
}

// Begins a transaction on the handle at hand; failing that, it drops the connection, makes a new
// one and tries again, with one more connection if the card turns out to have been reset.
// SLOT_TRANSACTION is set after a begin that succeeded, and compter_connexion is called once per
// exclusivity granted.
uint16_t usPCSC_SetExclusivity(uint16_t usLecteur) {
  separateur();
  ttrace(">PCSC_SetExclusivity( %u)", usLecteur);
  const int i = ChercheLecteur(usLecteur);
  if (i < 0) return PCSCERR_LECTEUR_INCONNU;
  LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
  if ((s.usFlags & SLOT_CONNECTE) == 0) return PCSCERR_NON_CONNECTE;
  const FonctionsPCSC& f = etat_pcsc().fonctions;
  const int n = repetitions(usLecteur);
  LONG echec = SCARD_S_SUCCESS;
  if (s.hCarte == 0) {
    // Without a card handle a shared connection comes first; the transaction is begun on it as
    // on any other handle, so that an exclusivity granted is always a transaction held.
    echec = usPCSC_SCARDCONNECT_Retry(i, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, n);
    if (echec != SCARD_S_SUCCESS) {
      ttrace("SCardConnect en mode Carte SHARED rc = %08lXH", static_cast<unsigned long>(echec));
      s.hCarte = 0;
    }
  }
  // A connect on a slot without a context reports success but gives no handle; it becomes a
  // failure here, so that the recovery below has an error to report.
  if (s.hCarte == 0 && echec == SCARD_S_SUCCESS) echec = SCARD_E_INVALID_HANDLE;
  if (s.hCarte != 0 && echec == SCARD_S_SUCCESS) {
    s.usFlags &= static_cast<uint16_t>(~SLOT_TRANSACTION);
    echec = f.pFctSCardBeginTransaction(s.hCarte);
    ttrace("\tSCardBeginTransaction rc = %08lXH", static_cast<unsigned long>(echec));
    if (XlatPCSCCode(static_cast<uint64_t>(echec), 0) == 0) {
      s.usFlags |= SLOT_TRANSACTION;
      compter_connexion(usLecteur, 1);
      ttrace("<RC=%04XH", 0);
      return 0;
    }
  }
  // Recovery: a new connection, direct first, then shared for the failures that ask for it.
  oublier_poignee(s);
  uint16_t resultat;
  // Direct mode gets a single attempt; the configured repetitions are kept for shared mode, tried
  // when the reader is shared elsewhere, not ready or without an agreed protocol.
  LONG r = usPCSC_SCARDCONNECT_Retry(i, SCARD_SHARE_DIRECT, SCARD_PROTOCOL_T0, 1);
  if (r == R_SHARING || r == R_PROTO || r == R_NOT_READY) {
    ttrace("\tSEchec en DIRECT, essaie en SHARED");
    r = usPCSC_SCARDCONNECT_Retry(i, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, n);
  }
  if (r != SCARD_S_SUCCESS || s.hCarte == 0) {
    // The error reported is the first one, which led to the recovery, not that of the failed
    // reconnection.
    resultat = XlatPCSCCode(static_cast<uint64_t>(echec), 0);
  } else {
    s.usFlags &= static_cast<uint16_t>(~SLOT_TRANSACTION);
    r = f.pFctSCardBeginTransaction(s.hCarte);
    if (r == SCARD_S_SUCCESS) {
      s.usFlags |= SLOT_TRANSACTION;
      resultat = 0;
    } else if (r == R_RESET) {
      // PC/SC keeps giving this result on a handle whose card was reset through another connection
      // until that handle is reconnected, so it is replaced by a new one before the transaction is
      // begun again.
      ttrace(" PASSE DANS LA CORRECTION ERREUR SCARD_W_RESET_CARD");
      oublier_poignee(s);
      r = usPCSC_SCARDCONNECT_Retry(i, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, n);
      if (r != SCARD_S_SUCCESS) {
        ttrace("Echec SCardConnect en mode Carte SHARED rc = %08lXH", static_cast<unsigned long>(r));
        resultat = XlatPCSCCode(static_cast<uint64_t>(r), 0);
      } else {
        r = f.pFctSCardBeginTransaction(s.hCarte);
        resultat = XlatPCSCCode(static_cast<uint64_t>(r), 0);
      }
      if (r == SCARD_S_SUCCESS && s.hCarte != 0) {
        s.usFlags |= SLOT_TRANSACTION;
        resultat = 0;
      } else {
        oublier_poignee(s);
        // No transaction is held at this point, so a translation of 0 must not pass for success.
        if (resultat == 0) resultat = PCSCERR_INTERNE;
      }
    } else {
      resultat = XlatPCSCCode(static_cast<uint64_t>(r), 0);
    }
  }
  // Whatever its outcome, the recovery records the card as off and moves the counter even if it
  // was already off, unlike changer_etat.
  s.ucEtatCarte = CARTE_HORS_TENSION;
  ++s.ucCompteurEtat;
  if (resultat == 0) compter_connexion(usLecteur, 1);
  ttrace("<RC=%04XH", resultat);
  return resultat;
}

uint16_t usPCSC_RelExclusivity(uint16_t usLecteur) {
  const int i = ChercheLecteur(usLecteur);
  if (i < 0) return PCSCERR_LECTEUR_INCONNU;
  LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
  if ((s.usFlags & SLOT_CONNECTE) == 0) return PCSCERR_NON_CONNECTE;
  uint16_t resultat = 0;
  if (s.hCarte != 0) {
    const LONG r = etat_pcsc().fonctions.pFctSCardEndTransaction(s.hCarte, SCARD_LEAVE_CARD);
    ttrace("\tSCardEndTransaction rc = %08lXH", static_cast<unsigned long>(r));
    // R_NOT_TRANSACTED means that no transaction was held, which is the state wanted, so it counts
    // as success.
    if (r != R_NOT_TRANSACTED) resultat = XlatPCSCCode(static_cast<uint64_t>(r), 1);
  }
  s.usFlags &= static_cast<uint16_t>(~SLOT_TRANSACTION);
  return resultat;
}

LONG usPCSC_SCARDTRANSMIT_Retry(int iSlot, const uint8_t* pucCommande, DWORD ulLongueur,
                                uint8_t* pucReponse, DWORD* pulLgReponse) {
  LecteurPCSC& s = etat_pcsc().TableLecteurs[iSlot];
  // The bit comes back with a successful exchange. After a failed one,
  // usPCSC_RetablissementConnection therefore reconnects by the mode bits instead of taking the
  // exclusivity again.
  s.usFlags &= static_cast<uint16_t>(~SLOT_TRANSACTION);
  // One APDU is counted per call, however many attempts it takes.
  compter_apdu(s.usNumLecteur, 1);
  const int repetition = repetitions(s.usNumLecteur);
  const uint16_t tempo = controle_num_lect(s.usNumLecteur) == TOR_OK ? lecteur(s.usNumLecteur).G_sTempoExclu : 0;
  ttrace("\tSCardTransmit (RepetitionExclu = %d,TempoExclu = %d)", repetition, tempo);
  // The attempts are one fewer than the configured repetition, with a minimum of one: 5 gives
  // four, 3 gives two, and 0, 1 or 2 give one.
  const int derniere = repetition - 1 < 1 ? 1 : repetition - 1;
  // The length is the buffer size on the way in and the answer's length on the way out, so the
  // size is kept and put back before each attempt.
  const DWORD capacite = *pulLgReponse;
  LONG r = SCARD_S_SUCCESS;
  for (int tentative = 1; tentative <= derniere; ++tentative) {
    // Before the last attempt, a protocol mismatch on the previous one makes the connection switch
    // to the opposite mode: with a repetition of 5, this happens before the fourth. The switch's
    // own result is traced, and the command is sent again even if it failed.
    if (tentative > 1 && tentative + 1 == repetition && r == R_PROTO) {
      const bool direct = (s.usFlags & SLOT_DIRECT) != 0;
      const LONG rr = usPCSC_SCARDRECONNECT_Retry(iSlot, direct ? SCARD_SHARE_SHARED : SCARD_SHARE_DIRECT,
                                                  SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, 1);
      ttrace(direct ? "\tTentative de reconnexion en SHARED (rc = %08lXH)"
                    : "\tTentative de reconnexion en DIRECT (rc = %08lXH)",
             static_cast<unsigned long>(rr));
    }
    *pulLgReponse = capacite;
    r = etat_pcsc().fonctions.pFctSCardTransmit(s.hCarte, &g_rgSCardT0Pci, pucCommande, ulLongueur, nullptr,
                                                pucReponse, pulLgReponse);
    if (r == SCARD_S_SUCCESS) {
      ttrace("\tSCardTransmit rc = %08lXH", static_cast<unsigned long>(r));
      s.usFlags |= SLOT_TRANSACTION;
      break;
    }
    ttrace("\tEchec (SCardTransmit rc = %08lXH) lors de la tentative N° %d)", static_cast<unsigned long>(r),
           tentative);
    // These failures may pass, so the loop waits and goes on; others, such as a removed or reset
    // card, end it at once.
    if (r == R_WAITED_TOO_LONG || r == R_TIMEOUT || r == R_SHARING || r == R_PROTO || r == R_NOT_READY) {
      attendre(s.usNumLecteur);
      continue;
    }
    TracePCSCCode(static_cast<uint64_t>(r));
    break;
  }
  // A failed exchange gives a length of 0, so the caller cannot take leftover bytes for an answer.
  if (r != SCARD_S_SUCCESS) *pulLgReponse = 0;
  return r;
}

// iType serves both as index into noms and as the PC/SC initialisation value: 0 leaves the card, 1
// resets it, 2 cuts its power. Its range must therefore be checked before either use.
uint16_t usPCSC_SCARDRECONNECT_AllMode(uint16_t usLecteur, int iType) {
  static const char* const noms[] = {"Reconnect", "Reset a chaud", "Reset a froid"};
  const int i = ChercheLecteur(usLecteur);
  if (iType < 0 || iType > 2 || i < 0) {
    tracer(CATEGORIE_TORPCSC, PRIORITE_INFO, "SCARDRECONNECT Erreur Appel");
    return i < 0 ? PCSCERR_LECTEUR_INCONNU : TOR_NON_INIT;
  }
  const int n = repetitions(usLecteur);
  tracer(CATEGORIE_TORPCSC, PRIORITE_INFO, "%s\t(RepetitionExclu = %d,TempoExclu = %d)", noms[iType], n,
         controle_num_lect(usLecteur) == TOR_OK ? lecteur(usLecteur).G_sTempoExclu : 0);
  LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
  compter_message(usLecteur, 1);
  LONG r = usPCSC_SCARDRECONNECT_Retry(i, SCARD_SHARE_DIRECT, SCARD_PROTOCOL_T0, static_cast<DWORD>(iType), n);
  // The same three failures as in usPCSC_SetExclusivity lead from direct to shared mode.
  if (r == R_SHARING || r == R_PROTO || r == R_NOT_READY)
    r = usPCSC_SCARDRECONNECT_Retry(i, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, n);
  if (r == SCARD_S_SUCCESS) {
    changer_etat(s, CARTE_SOUS_TENSION);
    return 0;
  }
  if (r == 22 || r == 1112 || r == 1785 || r == R_NO_CARD || r == R_REMOVED) {
    changer_etat(s, CARTE_ABSENTE);
    TracePCSCCode(static_cast<uint64_t>(r));
    return PCSCERR_PAS_DE_CARTE;
  }
  // The caller gets the same code as for an absent card, but the slot records a card that is off.
  if (r == R_DATA_LOST || r == R_UNRESPONSIVE) {
    changer_etat(s, CARTE_HORS_TENSION);
    TracePCSCCode(static_cast<uint64_t>(r));
    return PCSCERR_PAS_DE_CARTE;
  }
  return XlatPCSCCode(static_cast<uint64_t>(r), 1);
}

uint16_t usPCSC_RetablissementConnection(uint16_t usLecteur) {
  const int i = ChercheLecteur(usLecteur);
  if (i < 0) return TOR_NON_INIT;
  LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
  const LONG rc = etat_pcsc().fonctions.pFctSCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr,
                                                                  &s.hContexte);
  if (rc != SCARD_S_SUCCESS) {
    ttrace("Erreur lors de l appel SCardEstablishContext : %08lXH", static_cast<unsigned long>(rc));
    return XlatPCSCCode(static_cast<uint64_t>(rc), 0);
  }
  if ((s.usFlags & SLOT_TRANSACTION) != 0) {
    usPCSC_SetExclusivity(usLecteur);
    return 0;
  }
  LONG r = SCARD_S_SUCCESS;
  // The mode bits left from the earlier connection choose the mode, and must be read before the
  // connect clears them. With neither bit set, the new context is all that is established and the
  // result is 0.
  if ((s.usFlags & SLOT_PARTAGE) != 0)
    r = usPCSC_SCARDCONNECT_Retry(i, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, repetitions(usLecteur));
  else if ((s.usFlags & SLOT_DIRECT) != 0)
    r = usPCSC_SCARDCONNECT_Retry(i, SCARD_SHARE_DIRECT, SCARD_PROTOCOL_T0, repetitions(usLecteur));
  return XlatPCSCCode(static_cast<uint64_t>(r), 0);
}

}  // namespace carte
