// libFuzzer harness of the reading of the CPS card's professional data (CPS_INFO_PS and
// CPS_ACTIVITY_<nn>_PS values, TLV): whatever the card gives, the walk stays inside the bytes it
// returned and a value is at most 128 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cps_pkcs11.h"

namespace carte_tlv_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  // A copy of exactly the given size: a read past it is seen by the sanitizer.
  std::vector<uint8_t> donnees(octets, octets + taille);
  for (uint8_t etiquette : {0x85, 0x86}) {
    char valeur[129];
    std::memset(valeur, 'x', sizeof valeur);
    if (Cps_ValeurTLV(donnees.data(), donnees.size(), etiquette, valeur) &&
        std::memchr(valeur, '\0', sizeof valeur) == nullptr)
      std::abort();
  }
}

}  // namespace carte_tlv_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  carte_tlv_fuzz::exercer(data, size);
  return 0;
}
#endif
