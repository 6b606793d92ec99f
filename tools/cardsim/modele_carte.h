#pragma once
// A simulated card's model, read from a readable source: its ATR, the classes it answers, its
// files (transparent contents and records) and its PIN with the number of tries.
//
// Source syntax, one statement a line ("#" starts a comment, bytes in hexadecimal):
//   ATR <bytes>                         the answer to reset (at most 33 bytes)
//   CLASSE <byte>                       a class byte the card accepts (00 when none is given)
//   FICHIER <fid> [DONNEES <bytes>]     a file, with its transparent contents
//   FICHIER <fid> DOSSIER               a folder (dedicated file): selected, never read; 3F00,
//                                       the master file, is always one (not on CPS or SCOT)
//   ENREGISTREMENT <fid> <bytes>        appends a record to a file (created when needed)
//   PIN <bytes> ESSAIS <n>              the PIN and its tries (1 to 15)
//   CPS                                 the card answers as a CPS card (below); before its files
//   LISTE <fid> ...                     the CPS directory's entries, in that order
//   HORS_SERVICE <sw1> <sw2>            every command answered with that status word alone
//                                       (a card that declares itself out of service)
//
// A FICHIER line of a CPS card may put, between its identifier and DONNEES, "DANS <fid>" (the
// directory that holds it, the master file 3F00 when not given), "INVALIDE" (the header marks it
// invalidated) and "TAILLE <n>" (the size its header announces, decimal, in place of its
// contents' size).
//
// A second-generation patient card (ORBILE2, before its other lines):
//   APPLICATION <aid bytes>             an application; the FICHIER lines after it are its files
//   DONNEE <p1p2> <bytes>               what GET DATA (00 CA) of that tag answers
//   OBJET <reference> <bytes>           what GET DATA of a security data object (00 CB 3F FF,
//                                       the reference in data bytes 4-5) answers
//   ENVIRONNEMENT <n>                   a security environment MSE restore accepts (6A 88 else)
//   OCTETS <fid> <offset> <bytes>       bytes placed in a file of the current application from
//                                       that offset (4 hexadecimal digits), the file grown with FF
//   FORCAGE <aid bytes> REPERTOIRE <bytes>
//                                       an applet the card switches to when selected by that
//                                       name (answered 90 00, the card staying at its master
//                                       file): the master file's directory 2F00 then reads
//                                       <bytes>, until the card is powered off or reset
//   CLE_AUTHENTIFICATION <n> N <bytes> D <bytes> [ALTEREE]
//                                       the RSA key (modulus, private exponent; public exponent
//                                       01 00 01) of security environment <n>; with ALTEREE the
//                                       card signs its data with their last byte changed
// It answers SELECT of the master file (P1 0, no identifier or 3F00; another identifier is a
// file of the current application), by name (P1 4), by file identifier in the current
// application (2) and by path from it (9, identifiers of two bytes), with the control information
// when P2 is 04; READ BINARY (an answer cut short at the file's end, with 62 82); GET DATA; MSE;
// INTERNAL AUTHENTICATE and the cryptographic checksum (8 bytes: the sum
// of the data, then 11 22 33 44 55 66 77 in turn XOR it), both fetched with GET RESPONSE in
// answers of at most 256 bytes chained by 61 xx. INTERNAL AUTHENTICATE in a restored environment
// that has a key signs with it: P1 2, the data in a PKCS #1 v1.5 block of type 1 put through the
// private key; P1 0, an RSASSA-PSS signature (SHA-256, salt of 32 bytes) of the data's SHA-256
// digest. Otherwise it answers each data byte XOR 5A.
//
// The cards that speak ISO 7816-4 (all but CPS and SCOT) take a command in the four forms of
// short lengths: the header alone (case 1), with Le (2), with Lc and the data (3), with Lc, the
// data and Le (4); any other length answers 67 00. A T=0 reader sends case 1 with P3 00 and case
// 4 without its Le, so five bytes of an instruction that carries data are its header and no data.
// An answer to a case-4 command comes at once, at most Le bytes (00: 256) and the rest announced
// by 61 xx, as on T=1; without Le it waits for GET RESPONSE, announced by 61 xx, as on T=0.
// SELECT takes P2 00, 04, 08 or 0C (the first or only occurrence, the answer asked for); another
// P2, or a selection mode the card lacks (the test card knows only P1 0), answers 6A 86. READ
// BINARY of a file of records answers 69 81, of a folder or with no file selected 69 86; READ
// RECORD of a transparent file 69 81. VERIFY without data only tells the tries left (63 Cx),
// counting nothing: 90 00 once the code is verified, 69 83 once it is blocked.
//
// A first-generation patient card (SCOT): its memory, addressed in half-bytes like the chip's:
//   MEMOIRE <address> <bytes>           bytes from that address (address / 2 in the memory)
//   VALIDATION_CLE <sw1> <sw2>          the answer to key validation (90 00 when not given)
//   TYPE_PUCE <8 bytes>                 the chip's identification block: bytes 2-3 its type word
//                                       (the base address + 8), byte 6 its mask version
// It answers class BC reads (B0), writes (D0, bit 7 of each word's first byte set), erasures
// (0E), word validations (70, 74), locks (50), random (C4), certificate and signature (80) with
// their result (C0), key presentation (class 00 or BC: 20, 10, 30, 32) and validation (40).
// Until a certificate or signature is computed after power-on, C0 gives the chip's
// identification block (69 85 when the model has none).
//
// A CPS card: a select answers 9F 14 and leaves the file's 20-byte header to fetch with GET
// RESPONSE (A0 C0; bytes 2-3 the size, byte 11 bit 0 set unless invalidated, byte 14 of file 0000
// the holder code's error counter); a file the current directory lacks answers 94 04; the
// directory command (80 A8) leaves the directory's entries of 4 bytes (the identifier in bytes
// 2-3) to fetch, in answers of at most 255 bytes chained by 9F xx; VERIFY compares the 8 bytes
// given with the PIN, a wrong code answering 98 04 and a blocked one 98 40.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cardsim {

struct Fichier {
  std::vector<uint8_t> donnees;
  std::vector<std::vector<uint8_t>> enregistrements;
  bool invalide = false;
  int taille_annoncee = -1;  // -1: the size of the contents
  bool dossier = false;      // a folder: READ BINARY and READ RECORD answer 69 86
};

// Files by (directory << 16 | identifier); the directory is 0 outside a CPS card.
using CleFichier = uint32_t;

struct ModeleCarte {
  std::vector<uint8_t> atr;
  std::vector<uint8_t> classes;
  std::map<CleFichier, Fichier> fichiers;
  std::vector<uint8_t> pin;
  int essais = 0;
  bool cps = false;
  std::vector<uint16_t> liste;  // the CPS directory's entries, when given
  bool orbile2 = false;
  std::vector<uint8_t> hors_service;  // the status word of a card out of service
  std::vector<uint8_t> aid_forcage;                // the applet that changes the directory
  std::vector<uint8_t> repertoire_force;           // the directory 2F00 once it was selected
  std::vector<std::vector<uint8_t>> applications;   // files of application i: key (i + 1) << 16
  std::map<uint16_t, std::vector<uint8_t>> donnees;  // GET DATA by P1P2
  std::map<uint16_t, std::vector<uint8_t>> objets;   // security data objects by reference
  std::vector<uint8_t> environnements;
  struct CleAuthentification {
    uint8_t environnement = 0;
    std::vector<uint8_t> module;
    std::vector<uint8_t> exposant_prive;
    bool alteree = false;
  };
  std::vector<CleAuthentification> cles;
  bool scot = false;
  std::vector<uint8_t> memoire;  // SCOT: 8192 bytes, FF where not given
  uint8_t validation_cle[2] = {0x90, 0x00};
  std::vector<uint8_t> type_puce;  // SCOT: the identification block, 8 bytes
};

// The card's signatures with an RSA key (modulus, private exponent): empty when the key cannot sign.
std::vector<uint8_t> signer_bloc_type1(const std::vector<uint8_t>& module, const std::vector<uint8_t>& prive,
                                       const std::vector<uint8_t>& donnees);
std::vector<uint8_t> signer_pss_sha256(const std::vector<uint8_t>& module, const std::vector<uint8_t>& prive,
                                       const std::vector<uint8_t>& donnees);

// The model of a source text; false with the faulty line's number and reason in *erreur.
bool lire_modele(const std::string& texte, ModeleCarte* modele, std::string* erreur);

// The card's behaviour: power, and the commands it answers (the test card: SELECT by identifier,
// READ BINARY, READ RECORD, VERIFY; any other instruction 6D00, any other class 6E00).
class CarteSimulee {
 public:
  explicit CarteSimulee(ModeleCarte modele);
  const std::vector<uint8_t>& atr() const { return modele_.atr; }
  // Power on, off or reset: the selection and the PIN check are forgotten.
  void remettre_a_zero();
  std::vector<uint8_t> traiter(const std::vector<uint8_t>& apdu);
  int essais_restants() const { return essais_; }

 private:
  ModeleCarte modele_;
  std::vector<uint8_t> traiter_cps(const std::vector<uint8_t>& apdu);
  std::vector<uint8_t> traiter_orbile2(const std::vector<uint8_t>& apdu);
  std::vector<uint8_t> traiter_scot(const std::vector<uint8_t>& apdu);
  // ne: the Le of a case-4 command (1 to 256), 0 for none.
  std::vector<uint8_t> repondre(std::vector<uint8_t> reponse, std::size_t ne);
  std::vector<uint8_t> donner_en_attente(std::size_t n);
  uint8_t annonce_en_attente() const;

  const Fichier* courant_ = nullptr;
  int essais_;
  bool pin_verifie_ = false;
  uint16_t repertoire_ = 0x3F00;        // CPS: the current directory
  std::vector<uint8_t> en_attente_;      // CPS, ORBILE2: the bytes GET RESPONSE gives next
  uint32_t application_ = 0;             // ORBILE2: the current application (from 1)
  int environnement_ = -1;               // ORBILE2: the restored security environment
  std::vector<uint8_t> resultat_;        // SCOT: the last certificate or signature
  bool force_ = false;                   // ORBILE2: the applet of FORCAGE selected
  Fichier repertoire_force_;             // ORBILE2: the directory it shows then
};

}  // namespace cardsim
