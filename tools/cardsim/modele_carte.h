#pragma once
// A simulated card's model, read from a readable source: its ATR, the classes it answers, its
// files (transparent contents and records) and its PIN with the number of tries.
//
// Source syntax, one statement a line ("#" starts a comment, bytes in hexadecimal):
//   ATR <bytes>                         the answer to reset (at most 33 bytes)
//   CLASSE <byte>                       a class byte the card accepts (00 when none is given)
//   FICHIER <fid> [DONNEES <bytes>]     a file, with its transparent contents
//   ENREGISTREMENT <fid> <bytes>        appends a record to a file (created when needed)
//   PIN <bytes> ESSAIS <n>              the PIN and its tries (1 to 15)
//   CPS                                 the card answers as a CPS card (below); before its files
//   LISTE <fid> ...                     the CPS directory's entries, in that order
//
// A FICHIER line of a CPS card may put, between its identifier and DONNEES, "DANS <fid>" (the
// directory that holds it, the master file 3F00 when not given), "INVALIDE" (the header marks it
// invalidated) and "TAILLE <n>" (the size its header announces, decimal, in place of its
// contents' size).
//
// A CPS card: a select answers 9F 14 and leaves the file's 20-byte header to fetch with GET
// RESPONSE (A0 C0; bytes 2-3 the size, byte 11 bit 0 set unless invalidated, byte 14 of file 0000
// the holder code's error counter); a file the current directory lacks answers 94 04; the
// directory command (80 A8) leaves the directory's entries of 4 bytes (the identifier in bytes
// 2-3) to fetch, in answers of at most 255 bytes chained by 9F xx; VERIFY compares the 8 bytes
// given with the PIN, a wrong code answering 98 04 and a blocked one 98 40.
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
};

// The model of a source text; false with the faulty line's number and reason in *erreur.
bool lire_modele(const std::string& texte, ModeleCarte* modele, std::string* erreur);

// The card's behaviour: power, and the commands it answers (SELECT by identifier, READ BINARY,
// READ RECORD, VERIFY; any other instruction 6D00, any other class 6E00).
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

  const Fichier* courant_ = nullptr;
  int essais_;
  bool pin_verifie_ = false;
  uint16_t repertoire_ = 0x3F00;        // CPS: the current directory
  std::vector<uint8_t> en_attente_;      // CPS: the bytes GET RESPONSE gives next
};

}  // namespace cardsim
