// libFuzzer harness of the scrambled settings' readers: the input becomes a profile file whose
// section [S] the readers take "K" from: the password form ("KEnc", moved from a plain "K" of
// at most 16 characters), the piece form ("KEnc2"), its integer and the date keys. Every read
// ends in its buffer (buffers of every small size) and answers the length left in it; a
// password moved to its scrambled key on a first read reads the same the second time.
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "profils.h"
#include "reglages_brouilles.h"

namespace reglages_brouilles_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  Ini_ReinitialiserPourTests();
  const std::string fichier = banc_fuzz::ecrire("reglages.par", octets, taille);
  const char* f = fichier.c_str();
  char t[64];
  for (uint32_t n : {1u, 2u, 8u, 17u, 64u}) {
    std::memset(t, 'x', sizeof t);
    const int32_t l = LireMotDePasseParametre("S", "K", "def", t, n, f);
    exiger(l >= 0 && static_cast<uint32_t>(l) < n && std::strlen(t) == static_cast<size_t>(l));
    std::memset(t, 'x', sizeof t);
    const int32_t b = Ini_LireBrouille("S", "K", "def", t, n, f);
    // A plain value is answered as the profile engine copies it: a NUL byte inside the value
    // is counted in the length.
    exiger(b >= 0 && static_cast<uint32_t>(b) < n && std::strlen(t) <= static_cast<size_t>(b));
    std::memset(t, 'x', sizeof t);
    const int32_t d = Ini_LireDate("S", "K", "", t, n, f);
    exiger(d >= 0 && std::strlen(t) < n);
  }
  // What the first reading left (a plain value moved to its scrambled key) reads alike.
  char premier[64], second[64];
  LireMotDePasseParametre("S", "P", "", premier, sizeof premier, f);
  LireMotDePasseParametre("S", "P", "", second, sizeof second, f);
  exiger(std::strlen(premier) > 16 || std::strcmp(premier, second) == 0);
  exiger(Ini_LireEntierBrouille("S", "K", 7, f) >= 0);
  Ini_ReinitialiserPourTests();
}

}  // namespace reglages_brouilles_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  reglages_brouilles_fuzz::exercer(data, size);
  return 0;
}
#endif
