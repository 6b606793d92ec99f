#pragma once
// The scenario of the portable-terminal simulator: what the terminal answers to each message, read
// from a readable text. One rule a line:
//
//   quand <message prefix> : <answer>
//
// A message is answered by the first rule whose prefix starts it (an empty prefix matches every
// message); none matched: the single byte 02 (not understood). Both sides are a list of items:
// a byte in hexadecimal ("0A"), a byte repeated ("20*100"), a text in double quotes, its bytes as
// written ("\"0812\""). An answer may also take bytes of the message it answers: "[p+n]" is the
// n bytes of the message from offset p (a terminal sending back the card context block it was
// given), zeros where the message is shorter. A rule may end with "fois <n>" to be used n times
// only (then the next matching rule takes over): a terminal that refuses once, then accepts, or
// hands its invoice blocks one after the other. '#' starts a comment;
// blank lines are ignored. A malformed line is refused with its number, never guessed at.
//
// Typical rules: a refusal with reason 0x22 is "01 22"; an accepted identification "00 00" and
// the identification fields; a date answer 122 bytes with "AAAAMMJJHHMM" at offset 102.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terminalsim {

using Octets = std::vector<uint8_t>;

// One item of an answer: fixed bytes, or bytes taken from the message.
struct Morceau {
  Octets octets;
  uint16_t debut = 0, longueur = 0;
  bool du_message = false;
};

struct Regle {
  Octets prefixe;
  std::vector<Morceau> reponse;
  int restantes = -1;  // -1: without limit
};

class Scenario {
 public:
  // The rules of the text; nullopt with *erreur set ("ligne <n>: <why>") when a line is malformed.
  static std::optional<Scenario> lire(std::string_view texte, std::string* erreur);
  // The answer to a message (counts the use of a limited rule).
  Octets repondre(const Octets& message);
  const std::vector<Regle>& regles() const { return regles_; }

 private:
  std::vector<Regle> regles_;
};

// The bytes of a list of items (false on a malformed item); with `morceaux`, message items
// ("[p+n]") are allowed and each item is kept apart.
bool lire_octets(std::string_view texte, Octets* octets, std::vector<Morceau>* morceaux = nullptr);

}  // namespace terminalsim
