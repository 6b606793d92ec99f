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
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cardsim {

struct Fichier {
  std::vector<uint8_t> donnees;
  std::vector<std::vector<uint8_t>> enregistrements;
};

struct ModeleCarte {
  std::vector<uint8_t> atr;
  std::vector<uint8_t> classes;
  std::map<uint16_t, Fichier> fichiers;
  std::vector<uint8_t> pin;
  int essais = 0;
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
  const Fichier* courant_ = nullptr;
  int essais_;
  bool pin_verifie_ = false;
};

}  // namespace cardsim
