// libFuzzer harness of the reader terminal's answer to a chunk of the zone to cipher: the first
// two bytes give the chunk's length and whether it is the last chunk, the rest is the answer,
// copied into a block of its exact size. The reader must answer within the block: the ciphered
// bytes exactly the chunk's length, the terminal's value four bytes of the answer.
// The unit tests drive the same function.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "reponse_terminal.h"

namespace reponse_terminal_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  if (taille < 2) return;
  const bool dernier = (octets[0] & 0x80) != 0;
  const uint16_t n = static_cast<uint16_t>(((octets[0] & 0x03) << 8) | octets[1]);
  const std::vector<uint8_t> reponse(octets + 2, octets + taille);
  const kob::ReponseTerminal r = kob::lire_reponse_terminal(reponse, dernier, n);
  if (r.sorte != kob::SorteReponse::chiffres) return;
  const uint8_t* debut = reponse.data();
  const uint8_t* fin = reponse.data() + reponse.size();
  if (r.chiffres.size() != n || r.chiffres.data() < debut || r.chiffres.data() + n > fin) std::abort();
  if (dernier && (r.valeur.size() != 4 || r.valeur.data() + 4 > fin)) std::abort();
}

}  // namespace reponse_terminal_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reponse_terminal_fuzz::exercer(data, size);
  return 0;
}
#endif
