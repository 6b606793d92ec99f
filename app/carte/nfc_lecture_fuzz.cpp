// libFuzzer harness of the reading of the electronic patient card's file over NFC: the input is
// the card's answers, one after another (a length byte, then that many bytes). Whatever the card
// answers, the file read never passes its 1024 bytes and the reading ends.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lecteurs_pcsc.h"

namespace nfc_lecture_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  size_t position = 0;
  int echanges = 0;
  const EchangeNfc echange = [&](const std::vector<uint8_t>&) {
    ++echanges;
    if (position >= taille) return std::vector<uint8_t>{};
    const size_t n = octets[position++];
    const size_t fin = position + n <= taille ? position + n : taille;
    std::vector<uint8_t> reponse(octets + position, octets + fin);
    position = fin;
    return reponse;
  };
  std::vector<uint8_t> donnees;
  const int32_t r = Nfc_LireFichier(echange, &donnees);
  if (r != kNfcLu && r != kNfcCommande) std::abort();
  if (donnees.size() > kTailleFichierNfc) std::abort();
  if (echanges > 2 + 2 * static_cast<int>(taille) + 2) std::abort();
}

}  // namespace nfc_lecture_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  nfc_lecture_fuzz::exercer(data, size);
  return 0;
}
#endif
