#pragma once
// The invoice cipher: the bytes of an invoice part that the cipher tables select (keys of table
// 610, their B2 record types in 611 and fields in 612) are enveloped, key by key, in a CMS
// EnvelopedData for the key's recipient certificate and appended to the part as typed records
// 'C'; the clear bytes are blanked, the update rows of 617/618 and the version script applied.
// On the reader-terminal path the terminal ciphers the selected bytes and they are written back
// in place (update rows 614/615).
//
// 'C' run data (one run per key that selected bytes):
//   1 byte   n, length of the recipient text
//   n        "serial =<serial in hexadecimal> issuer=<issuer on one line>"
//   2 bytes  m, length of the CMS, big-endian
//   m        the CMS EnvelopedData (AES-128-CBC), DER
//
// Certificates lie in the tables directory ("certificats-debug/" below it with the debug set):
// the intermediate authority "acint.pem" ("acintd.pem"), its revocation list "crl.pem"
// ("crld.pem"), the recipients named by the key rows; the library's anchors are files of the same
// directory named by section kob of korum.ini: the root (RacineChiffrement, default
// "racine_chiffrement.pem") and the revocation list's issuer (EmetteurCRLChiffrement, default
// "emetteur_crl.pem"); the intermediate's expected country, organisation and unit too
// (PaysACChiffrement "FR", OrganisationACChiffrement "Norme Thelvane", with the debug set
// OrganisationACChiffrementDebug "Norme Thelvane essai", UniteACChiffrement "Chiffrement FSE").
// A recipient name is a bare file name: no "/", no "..", not empty.
//
// A certificate out of its validity period is a warning with either set, and the part is still
// ciphered: 0xFE00 with bit 1 for the root, bit 2 for the intermediate and the key row's bit for
// a recipient. Its signatures, names, usage and revocation are checked all the same.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export.h"
#include "message_lecteur.h"
#include "recherches_chiffrement.h"
#include "statuts_kob.h"

namespace thelvane::cryptographie {
class PemDecode;
}

THELVANE_EXPORT uint16_t KOB_ChiffrerFacture(uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                             uint8_t** pZDataOut, uint64_t* pszTailleDataOut);

namespace kob {

inline constexpr Statut KOB_RIEN_A_CHIFFRER = 1;
inline constexpr Statut KOB_ERR_CERTIFICAT = 0xFF26;
inline constexpr Statut KOB_AVERT_CERTIFICAT = 0xFE00;
inline constexpr Statut KOB_ERR_GRAINE = 0xF6F2;

inline constexpr unsigned NB_CLES_MAX = 10;
inline constexpr unsigned LG_NOM_CERTIFICAT = 256;
inline constexpr const char* FICHIER_GRAINE = "chiff.rnd";
inline constexpr long LG_GRAINE = 1024;
inline constexpr const char* SOUS_DOSSIER_DEBUG = "certificats-debug";

// One key of the cipher: its row of table 610 and its slice of the zone to cipher.
struct CleChiffrement {
  uint8_t ucNumCle = 0;
  uint16_t usLgZone = 0;                          // bytes of the zone to cipher
  uint8_t ucVersion = 0;                          // handed to the version script
  char acCertificat[3][LG_NOM_CERTIFICAT] = {};   // environments 'T', 'R', 'D'
  uint16_t usBitAvertissement = 0;
  uint8_t ucComplement = 0;                       // complement of its 'C' records
};

// A selected field: where it lies in the part.
struct PortionChiffree {
  uint64_t ulPosition = 0;
  uint8_t ucLongueur = 0;
};

// The key context and the zone to cipher of one part: the keys in row order, the selected bytes
// key by key, and the fields they came from in the same order (the blanking and the terminal's
// write-back follow the very selection the zone was made of).
struct ContexteChiffrement {
  CleChiffrement tCles[NB_CLES_MAX];
  uint16_t usNbCles = 0;
  std::vector<uint8_t> zone;
  std::vector<PortionChiffree> portions;
};

// The cipher-table lookups as the cipher reaches them, in one table so that tests can put rows
// of their own in place of the reference tables.
struct RecherchesChiffrement {
  decltype(&usGTGETCHIFFactCle) fact_cle;
  decltype(&usGTGETCHIFFactTypeB2) fact_type_b2;
  decltype(&usGTGETCHIFFactChpB2) fact_chp_b2;
  decltype(&usGTGETCHIFCertMajPCSC) cert_maj_pcsc;
  decltype(&usGTGETCHIFFicatMajPCSC) ficat_maj_pcsc;
  decltype(&usGTGETCHIFCertMajTL) cert_maj_tl;
  decltype(&usGTGETCHIFFicatMajTL) ficat_maj_tl;
};
const RecherchesChiffrement& recherches_chiffrement();
namespace essai {
// Null restores the reference tables' lookups.
void remplacer_recherches_chiffrement(const RecherchesChiffrement* recherches);
}  // namespace essai

// ---- Certificate checks --------------------------------------------------------------------
// The certificate directory of the current set ("<tables>/" or "<tables>/certificats-debug/").
std::string repertoire_certificats();
// A file of the certificate directory decoded; null when the name is not bare or the file cannot
// be read whole (or is beyond 1 MiB). The files are kept decoded, with the verdicts of their
// chains, while they stay the same files (device, inode, size, modification and change times):
// an invoice after another neither reads nor verifies them again, only compares the dates.
std::shared_ptr<const thelvane::cryptographie::PemDecode> certificat_decode(const std::string& nom);
// One invoice part's cipher: while it lasts, each file of the certificate directory is compared
// with the one kept at most once and each setting of the checks read once, since the checks of
// the chain and of each key all look at the same files within one part; the next part (or a
// check outside any) looks at the files and settings again, so a replaced file is still read.
class PasseCertificats {
 public:
  PasseCertificats();
  ~PasseCertificats();
  PasseCertificats(const PasseCertificats&) = delete;
  PasseCertificats& operator=(const PasseCertificats&) = delete;
};
// The chain of environment 'T', 'R' or 'D': 0, 0xFE01/0xFE02/0xFE03 or 0xFF26. Loads
// the seed file first.
Statut usCHIFControleFichPCSC(char cEnvironnement);
// One recipient: the warning given (or 0xFE00) with the bit added when out of its dates, the
// warning given when valid, or 0xFF26.
Statut usCHIFControleCertsPCSC(const char* pcNomCertificat, uint16_t usBitAvertissement,
                               Statut usAvertissement);
// The recipient text (at most 255 characters); on failure "serial = issuer=" and 0xFF26.
Statut usCHIFRecupSubjectCertsPCSC(const char* pcNomCertificat, std::string& texte);

// ---- Selection ---------------------------------------------------------------------------
// The key context and the zone of a part (type 1 FSE, 2 DRE). 0, 0xFFFF (no first key row, more
// than 10 keys, a field outside its record, a type or field row missing) or a lookup's status.
Statut usCHIFMEFZoneAChif(const uint8_t* pucFacture, uint64_t ulLg, uint8_t ucTypePartie,
                          uint8_t ucConditionnel, ContexteChiffrement& contexte);
// Mode 1 writes spaces over the selected fields of the records, mode 0 the zone's bytes back.
inline constexpr uint8_t MAJ_REMISE_ZONE = 0;
inline constexpr uint8_t MAJ_BLANCS = 1;
Statut usCHIFMajFact(uint8_t* pucFacture, uint64_t ulLg, const ContexteChiffrement& contexte,
                     const std::vector<uint8_t>& zone, uint8_t ucMode);

// ---- Local cipher --------------------------------------------------------------------------
// The environment letter of a flux type under the debug switch: 0, 0xFF26 or 0xFFFF.
Statut environnement_certificats(char cTypeFlux, char* pcEnvironnement);
// The part followed by one 'C' run per key with bytes, in a new block (system allocator); 1 when
// the zone is empty (no block).
Statut usCHIFLecteurPoste(const uint8_t* pucFacture, uint64_t ulLg, uint8_t** ppucChiffree,
                          uint64_t* pulLgChiffree, const ContexteChiffrement& contexte,
                          char cTypeFlux);
// The update rows of 617/618 (local path) or 614/615 (terminal path, with the terminal's last
// answer), then the version script. 0xFFFF: no header row for the selector, an update row
// missing or outside its record, a message offset without message or past its end.
Statut usCHIFMajCertifFact(const uint8_t* pucMessage, uint64_t ulLgMessage, uint8_t* pucChiffree,
                           uint8_t ucSelecteur, uint64_t ulLg, uint8_t ucTypePartie,
                           uint8_t ucConditionnel, const ContexteChiffrement& contexte,
                           bool bLocal);
Statut usCHIFMajVersion(uint8_t* pucChiffree, uint8_t ucSelecteur, uint64_t ulLg,
                        const ContexteChiffrement& contexte);
// The whole cipher of one part: on 0 or a warning *ppucChiffree (system allocator) holds the
// ciphered part; when the tables select nothing the part comes back unchanged and unmarked.
Statut usChiffrerFact(const uint8_t* pucFacture, uint64_t ulLg, uint8_t ucTypePartie,
                      uint8_t** ppucChiffree, uint64_t* pulLgChiffree);
// The seed file from 1024 random bytes of the CPS card, when it does not exist yet (0600).
Statut usSetSeed(const char* pcNomRessourceCPS);
std::string fichier_graine();

// ---- Reader-terminal cipher -------------------------------------------------------------------
inline constexpr uint8_t MSG_CHIFFREMENT = 52;
inline constexpr uint8_t MSG_REPONSE_DERNIER = 53;
inline constexpr uint8_t MSG_REPONSE_SUIVANT = 54;
inline constexpr uint16_t LG_MORCEAU_TERMINAL = 1000;
inline constexpr const char* APPLICATION_TERMINAL = "KOB_CertifFSE";

// What the terminal dialogue uses of the card layer (sessions, exclusivity, exchanges) and of the
// reader layer (message sizes and header, answer length, context, status conversion, fleet
// tracking), in one table so that tests can put a terminal of their own in place.
struct ServicesTerminal {
  void (*gestion_externe)();
  uint16_t (*ouvrir_session)(uint16_t usLecteur, const char* pcApplication, uint16_t* pusSession,
                             uint8_t* pucContexte);
  Statut (*poser_exclusivite)(uint16_t usNumSession, uint8_t ucMode, uint16_t usNumLecteur, uint8_t bTLPCSC);
  uint16_t (*echange)(uint16_t usLecteur, uint16_t usSession, uint16_t usDestination, const uint8_t* pucMessage,
                      uint16_t usLgMessage, uint8_t* pucReponse, uint16_t* pusLgReponse);
  uint16_t (*fin_exclu)(uint16_t usLecteur);
  uint16_t (*fermer_session)(uint16_t usLecteur, uint16_t usSession);
  Statut (*taille_msg_in)(uint8_t ucNumFonction, uint16_t* pusTaille);
  Statut (*entete_msg_in)(uint8_t ucNumFonction, uint8_t* pucMsg, uint16_t* pusPosition);
  uint16_t (*taille_msg)(uint8_t ucNumFonction, uint16_t* pusTaille);
  Statut (*verif_longueur)(uint8_t ucNumFonction, uint64_t ulTailleMsg);
  Statut (*ecrit_contexte)(uint16_t usNumSession, const uint8_t* pucMsgOut, uint64_t ulTailleMsgOut,
                           uint16_t usPosition, uint16_t usNumLecteur);
  Statut (*conver_torval)(uint16_t usCodeRetour, uint16_t usNumLecteur);
  Statut (*etat_config_lecteur)(const char* pcNomRessource, const char* pcEtat);
};
const ServicesTerminal& services_terminal();
namespace essai {
// Null restores the card layer's and the reader layer's services.
void remplacer_services_terminal(const ServicesTerminal* services);
}  // namespace essai

// One invoice part ciphered for the reader terminal's load: the local cipher (flux type given)
// or the terminal's (reader number and exclusivity byte given). On 0 or a warning *ppucChiffree
// (system allocator) holds the part, unchanged when the tables select nothing.
Statut usCHIFFacture(const char* pcNomRessource, uint8_t ucSelecteur, const uint8_t* pucFacture,
                     uint64_t ulLg, uint8_t** ppucChiffree, uint64_t* pulLgChiffree,
                     uint8_t ucTypePartie, uint8_t ucConditionnel, uint8_t* pucValeurTerminal,
                     uint8_t ucChiffrementLocal, char cTypeFlux, uint16_t usNumLecteur,
                     uint8_t ucExclusivite);
// The zone sent key by key; `reponses` receives the ciphered bytes in zone order, `derniere`
// the terminal's last answer, `pucValeurTerminal` (4 bytes) its value.
Statut usCHIFDialLecteur(const char* pcNomRessource, const ContexteChiffrement& contexte,
                         std::vector<uint8_t>& reponses, uint8_t* pucValeurTerminal,
                         std::vector<uint8_t>& derniere, uint16_t usNumLecteur,
                         uint8_t ucExclusivite);

}  // namespace kob
