/*
 * Turns the result codes of pcsc-lite and of reader drivers into 16-bit transport codes, and those
 * into card access statuses. A raw code enters by XlatPCSCCode, which traces its text from kTextes
 * and then has traduire choose the transport code. ConvertCrPCSC takes such a result, picks the
 * status for the caller and keeps the detail of the less specific failures in the reader's slot or
 * in the shared state. Texts and translation are separate lists, so a new code has to be added to
 * both. The remaining functions lay bytes out as hexadecimal lines for the same trace category.
 */
#include "codes_pcsc.h"

#include <PCSC/pcsclite.h>

#include <cstdio>

#include "cp1252.h"
#include "etat_carte.h"
#include "trace_torval.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

// Going through uint32_t drops any sign extension: 0x80100016 becomes 0x0000000080100016 whatever
// the width of LONG, so it can be compared with a uint64_t and used as a case label.
constexpr uint64_t code(LONG c) { return static_cast<uint64_t>(static_cast<uint32_t>(c)); }

// Small system codes that reader drivers return.
constexpr uint64_t SYS_CARTE_ABSENTE = 22;
constexpr uint64_t SYS_TAMPON = 122;
constexpr uint64_t SYS_MEDIA_ABSENT = 1112;
constexpr uint64_t SYS_MEDIA_INCONNU = 1785;

struct TexteCode {
  uint64_t code;
  const char* texte;
};

// Searched in order by texte_code_pcsc. Texts with accented letters pass through _w1252 to get one
// byte per letter (é is E9). A code may be translated without having a text here:
// SCARD_E_NO_READERS_AVAILABLE is traced with the generic text below.
const TexteCode kTextes[] = {
    {SYS_CARTE_ABSENTE, "\t(S)Carte absente (erreur système)"_w1252.c_str()},
    {SYS_TAMPON, "\t(S)Buffer insuffisant (erreur système)"_w1252.c_str()},
    {SYS_MEDIA_ABSENT, "\t(S)Carte absente (erreur média)"_w1252.c_str()},
    {SYS_MEDIA_INCONNU, "\t(S)Média non-reconnu (erreur système)"_w1252.c_str()},
    {code(SCARD_F_INTERNAL_ERROR), "\t(F)Erreur interne"},
    {code(SCARD_E_CANCELLED), "\t(E)Commande annulée"_w1252.c_str()},
    {code(SCARD_E_INVALID_HANDLE), "\t(E)Handle invalide"},
    {code(SCARD_E_INVALID_PARAMETER), "\t(E)Paramètre invalide"_w1252.c_str()},
    {code(SCARD_E_INVALID_TARGET), "\t(E)Cible invalide"},
    {code(SCARD_E_NO_MEMORY), "\t(E)Erreur mémoire"_w1252.c_str()},
    {code(SCARD_F_WAITED_TOO_LONG), "\t(F)Time-out interne"},
    {code(SCARD_E_INSUFFICIENT_BUFFER), "\t(E)Buffer de réponse trop petit"_w1252.c_str()},
    {code(SCARD_E_UNKNOWN_READER), "\t(E)Lecteur inconnu"},
    {code(SCARD_E_TIMEOUT), "\t(E)Time-out user"},
    {code(SCARD_E_SHARING_VIOLATION), "\t(E)Erreur de partage"},
    {code(SCARD_E_NO_SMARTCARD), "\t(E)Carte absente"},
    {code(SCARD_E_UNKNOWN_CARD), "\t(E)Carte inconnue"},
    {code(SCARD_E_CANT_DISPOSE), "\t(E)Gestion de la carte dans ce mode impossible"},
    {code(SCARD_E_PROTO_MISMATCH), "\t(E)Protocole incompatible"},
    {code(SCARD_E_NOT_READY), "\t(E)Lecteur ou carte non prêt"_w1252.c_str()},
    {code(SCARD_E_INVALID_VALUE), "\t(E)Paramètre invalide"_w1252.c_str()},
    {code(SCARD_E_SYSTEM_CANCELLED), "\t(E)Commande annulée par le système"_w1252.c_str()},
    {code(SCARD_F_COMM_ERROR), "\t(F)Erreur de communication interne"},
    {code(SCARD_F_UNKNOWN_ERROR), "\t(F)Erreur inconnue"},
    {code(SCARD_E_INVALID_ATR), "\t(E)ATR invalide"},
    {code(SCARD_E_NOT_TRANSACTED), "\t(E)Demande de fin d'une transaction inexistante"},
    {code(SCARD_E_READER_UNAVAILABLE), "\t(E)Lecteur indisponible"},
    {code(SCARD_P_SHUTDOWN), "\t(P)Serveur en cours d'arrêt"_w1252.c_str()},
    {code(SCARD_E_PCI_TOO_SMALL), "\t(E)Buffer PCI trop petit"},
    {code(SCARD_E_READER_UNSUPPORTED), "\t(E)Lecteur non supporté"_w1252.c_str()},
    {code(SCARD_E_DUPLICATE_READER), "\t(E)Lecteur dupliqué"_w1252.c_str()},
    {code(SCARD_E_CARD_UNSUPPORTED), "\tCarte non supportée"_w1252.c_str()},
    {code(SCARD_E_NO_SERVICE), "\t(E)Service PCSC non démarré"_w1252.c_str()},
    {code(SCARD_E_SERVICE_STOPPED), "\t(E)Service PCSC arrêté"_w1252.c_str()},
    {code(SCARD_E_UNEXPECTED), "\t(D)Demande non supportée"_w1252.c_str()},
    {code(SCARD_E_COMM_DATA_LOST), "\t(F)Erreur de communication avec la carte (carte muette)"},
    {code(SCARD_W_UNSUPPORTED_CARD), "\t(W)Carte non-supportée"_w1252.c_str()},
    {code(SCARD_W_UNRESPONSIVE_CARD), "\t(W)Carte muette"},
    {code(SCARD_W_UNPOWERED_CARD), "\t(W)Carte mise hors-tension"},
    {code(SCARD_W_RESET_CARD), "\t(W)RAZ carte"},
    {code(SCARD_W_REMOVED_CARD), "\t(W)Carte retirée"_w1252.c_str()},
};

// Takes an unsigned long. An eight-digit code gives 38 characters and a sixteen-digit one 46, so
// both fit the 64 bytes that TracePCSCCode provides.
constexpr auto kNonRepertoriee = "\t(D)Erreur non répertoriée : %08lXH"_w1252;

// The tolerant flag changes two groups only, the unreadable or mute card and the unpowered, reset
// or removed card; the other codes give the same result either way.
uint16_t traduire(uint64_t c, bool tolerant) {
  switch (c) {
    case 0:
      return 0;
    case code(SCARD_F_INTERNAL_ERROR):
    case code(SCARD_E_CANCELLED):
    case code(SCARD_E_INVALID_HANDLE):
    case code(SCARD_E_INVALID_PARAMETER):
    case code(SCARD_E_INVALID_TARGET):
    case code(SCARD_E_NO_MEMORY):
    case code(SCARD_E_SYSTEM_CANCELLED):
    case code(SCARD_E_NOT_TRANSACTED):
      return PCSCERR_INTERNE;
    case code(SCARD_F_WAITED_TOO_LONG):
    case code(SCARD_E_TIMEOUT):
    case code(SCARD_E_NOT_READY):
      return PCSCERR_DELAI;
    case code(SCARD_E_INSUFFICIENT_BUFFER):
    case SYS_TAMPON:
      return PCSCERR_TAMPON;
    case code(SCARD_E_UNKNOWN_READER):
    case code(SCARD_E_DUPLICATE_READER):
    case code(SCARD_E_NO_READERS_AVAILABLE):
      return PCSCERR_LECTEUR_INCONNU;
    case code(SCARD_E_SHARING_VIOLATION):
      return PCSCERR_PARTAGE;
    case code(SCARD_E_NO_SMARTCARD):
    case SYS_MEDIA_ABSENT:
      return PCSCERR_PAS_DE_CARTE;
    case code(SCARD_E_UNKNOWN_CARD):
    case code(SCARD_E_CANT_DISPOSE):
    case code(SCARD_E_CARD_UNSUPPORTED):
    case SYS_MEDIA_INCONNU:
      return PCSCERR_CARTE_INCONNUE;
    case code(SCARD_E_PROTO_MISMATCH):
      return PCSCERR_PROTOCOLE;
    case code(SCARD_E_INVALID_VALUE):
      return PCSCERR_VALEUR;
    case code(SCARD_F_COMM_ERROR):
      return PCSCERR_COMMUNICATION;
    case code(SCARD_E_INVALID_ATR):
    case code(SCARD_W_UNSUPPORTED_CARD):
    case code(SCARD_W_UNRESPONSIVE_CARD):
      // A tolerant caller goes on and judges the card by the state it reads afterwards.
      return tolerant ? 0 : PCSCERR_CARTE_INCONNUE;
    case code(SCARD_E_READER_UNAVAILABLE):
      return PCSCERR_ABMAT;
    case code(SCARD_P_SHUTDOWN):
    case code(SCARD_E_PCI_TOO_SMALL):
    case code(SCARD_E_READER_UNSUPPORTED):
    case code(SCARD_E_NO_SERVICE):
    case code(SCARD_E_SERVICE_STOPPED):
      return PCSCERR_SERVICE;
    case code(SCARD_W_UNPOWERED_CARD):
    case code(SCARD_W_RESET_CARD):
    case code(SCARD_W_REMOVED_CARD):
      return tolerant ? 0 : PCSCERR_CARTE_CHANGEE;
    case SYS_CARTE_ABSENTE:
      // Stays an error for a tolerant caller too, unlike SCARD_W_REMOVED_CARD just above.
      return PCSCERR_CARTE_CHANGEE;
    // The small values below also arrive from usPCSC_EscapeCommand, which reads a status from the
    // first two bytes of a driver's answer.
    case 2: return PCSCERR_PILOTE_2;
    case 16: return PCSCERR_NON_CONNECTE;
    case 64: return PCSCERR_PAS_DE_SLOT;
    case 128: return 0x9104;
    case 256: return 0x9105;
    case 512: return 0x9106;
    case 1024: return 0x9107;
    case 0x800C: return PCSCERR_PILOTE_800C;
    default:
      // Also reached by codes that do have a text, such as SCARD_E_UNEXPECTED and
      // SCARD_E_COMM_DATA_LOST.
      return PCSCERR_AUTRE;
  }
}

}  // namespace

// The result points either to a constant text or into tampon, so it must not outlive tampon. The
// buffer is written only for a code that is not in the table.
const char* texte_code_pcsc(uint64_t ulCode, char* tampon, std::size_t taille) {
  if (ulCode == 0) return "";
  for (const TexteCode& t : kTextes)
    if (t.code == ulCode) return t.texte;
  std::snprintf(tampon, taille, kNonRepertoriee.c_str(), static_cast<unsigned long>(ulCode));
  return tampon;
}

void TracePCSCCode(uint64_t ulCode) {
  if (ulCode == 0) return;
  char tampon[64];
  // The text is passed as an argument, not as the format, so a percent sign in it would be printed
  // as it is.
  tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "%s", texte_code_pcsc(ulCode, tampon, sizeof tampon));
}

uint16_t XlatPCSCCode(uint64_t ulCode, int iTolerant) {
  TracePCSCCode(ulCode);
  const uint16_t resultat = traduire(ulCode, iTolerant != 0);
  // The test is on the incoming code, not on the result: a warning let through as 0 still leaves
  // its conversion line.
  if (ulCode != 0)
    tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "\tConversion du code %08lXH en %04lXH",
           static_cast<unsigned long>(ulCode), static_cast<unsigned long>(resultat));
  return resultat;
}

// The codes named in the switch have a status of their own and leave no stored detail. The others
// all become TOR_ERR_GESTIONNAIRE, and the stored code is then what tells them apart.
Statut ConvertCrPCSC(uint16_t usLecteur, uint16_t usCode) {
  switch (usCode) {
    case 0:
      return TOR_OK;
    case PCSCERR_LECTEUR_INCONNU:
    case PCSCERR_PILOTE_2:
      return TOR_LECTEUR_INCONNU;
    case PCSCERR_LONGUEUR_MESSAGE:
    case PCSCERR_NON_CONNECTE:
    case PCSCERR_PAS_DE_SLOT:
      return TOR_ERR_LECTEUR;
    default:
      break;
  }
  EtatTorval& e = etat_torval();
  // The number is checked before lecteur() is used with it. Reader 0 goes to the shared field
  // whatever controle_num_lect answers.
  if (usLecteur > 0 && controle_num_lect(usLecteur) == TOR_OK) {
    lecteur(usLecteur).G_usErrRMPcsc = usCode;
    lecteur(usLecteur).G_sTypeErreurGEST = ERREUR_GEST_PCSC;
  } else {
    // One field serves all readers without a slot, so a later failure replaces the earlier one.
    e.G_sErreurGest_LectNonInit = usCode;
  }
  return TOR_ERR_GESTIONNAIRE;
}

// The caller supplies one row per 16 bytes begun, 16 rows at most. A full row takes 5 + 48 + 1 +
// 16 + 1 characters and the final zero, 72 of its 96 bytes.
std::size_t lignes_hexa(const uint8_t* d, std::size_t n, char (*lignes)[96]) {
  if (d == nullptr || n == 0) return 0;
  if (n > 256) n = 256;
  std::size_t nombre = 0;
  for (std::size_t debut = 0; debut < n; debut += 16, ++nombre) {
    char* l = lignes[nombre];
    int k = std::snprintf(l, 96, "%4X=", static_cast<unsigned>(debut));
    // Missing bytes are filled with three spaces, which keeps the first bar at column 53 on a
    // short last line.
    for (std::size_t i = 0; i < 16; ++i)
      k += debut + i < n ? std::snprintf(l + k, 96 - static_cast<std::size_t>(k), "%02X ", d[debut + i])
                         : std::snprintf(l + k, 96 - static_cast<std::size_t>(k), "   ");
    l[k++] = '|';
    for (std::size_t i = debut; i < n && i < debut + 16; ++i)
      l[k++] = d[i] < 0x20 ? '.' : static_cast<char>(d[i]);
    l[k++] = '|';
    l[k] = '\0';
  }
  return nombre;
}

// The 16 rows match the limit of 256 bytes in lignes_hexa.
void PCSC_TraceHexa(const uint8_t* pucDonnees, std::size_t ulLongueur) {
  char lignes[16][96];
  const std::size_t n = lignes_hexa(pucDonnees, ulLongueur, lignes);
  for (std::size_t i = 0; i < n; ++i) tracer_brut(CATEGORIE_TORPCSC, PRIORITE_DEBUG, lignes[i]);
}

}  // namespace carte
