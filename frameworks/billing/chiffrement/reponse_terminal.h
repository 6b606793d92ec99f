#pragma once
// The reader terminal's answer to one chunk of the zone to cipher:
//
//   byte 0     0 success, 1 an error the terminal reports, any other value an error
//   byte 1     with byte 0 = 1: the terminal's error code
//   bytes 1-4  in the answer to the last chunk (flag 2): a 4-byte value for the caller
//   then       the chunk's n ciphered bytes, from byte 1 (flag 1) or byte 6 (flag 2)
//
// The answer is read only as far as it reaches: an answer shorter than what its kind needs is
// invalid, never read past.
#include <cstdint>
#include <span>

namespace kob {

enum class SorteReponse { chiffres, erreur_terminal, invalide };

struct ReponseTerminal {
  SorteReponse sorte = SorteReponse::invalide;
  uint8_t code = 0;                       // erreur_terminal: the terminal's code
  std::span<const uint8_t> chiffres;      // chiffres: the n ciphered bytes
  std::span<const uint8_t> valeur;        // chiffres of the last chunk: the 4-byte value
};

ReponseTerminal lire_reponse_terminal(std::span<const uint8_t> reponse, bool dernier, uint16_t n);

}  // namespace kob
