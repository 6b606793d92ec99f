// libFuzzer harness of the reader of a file's control information (the 62 template a
// second-generation card answers to a select): the input's first byte is the tag looked for, the
// rest the card's answer, copied into a block of its exact size so that any read past it is
// caught. A value found lies inside the template and fits the 255-byte output; the directory's
// size is taken from it the same way. The unit tests run the seeds through it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "reconnaissance_carte.h"

namespace informations_fichier_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  if (taille == 0) return;
  const uint8_t tag = octets[0];
  const size_t longueur = taille - 1 > 0xFFFF ? 0xFFFF : taille - 1;
  auto fcp = std::make_unique<uint8_t[]>(longueur == 0 ? 1 : longueur);
  if (longueur != 0) std::memcpy(fcp.get(), octets + 1, longueur);
  uint8_t valeur[256];
  std::memset(valeur, 0xEE, sizeof valeur);
  const uint16_t lg = carte::LectureFCP(fcp.get(), static_cast<uint16_t>(longueur), tag, valeur);
  exiger(lg <= 255 && valeur[255] == 0xEE);
  if (lg != 0) {
    exiger(longueur >= 4 && fcp[0] == 0x62 && lg + 4u <= longueur && lg + 4u <= fcp[1] + 2u);
    // The value is a run of the template's bytes.
    bool trouve = false;
    for (size_t i = 2; !trouve && i + lg <= longueur; ++i) trouve = std::memcmp(fcp.get() + i, valeur, lg) == 0;
    exiger(trouve);
  }
  uint8_t taille_dir[256];
  const uint16_t t = carte::LectureFCP(fcp.get(), static_cast<uint16_t>(longueur), 0x80, taille_dir);
  exiger(t <= 255);
}

}  // namespace informations_fichier_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  informations_fichier_fuzz::exercer(data, size);
  return 0;
}
#endif
