// libFuzzer harness of what libpelv reads from outside: a group zone's identifiers and coded
// block lengths (the input is the buffer, read at every position), and an installation folder's
// name read as a version (the input cut at its first NUL). The unit tests run the seeds through
// the same function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "enregistrement_produit.h"
#include "pelv.h"

namespace lecture_pelv_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  const auto t = static_cast<uint32_t>(taille);
  for (uint32_t debut = 0; debut <= t; ++debut) {
    uint32_t position = debut;
    const uint32_t longueur = getLongueurBlocPelv(octets, &position, t);
    // The position moves only over a whole coded length inside the buffer, by 1 to 5 bytes.
    if (position != debut && (position > t || position - debut > 5)) std::abort();
    if (position == debut && longueur != 0) std::abort();
    if (debut + 2 <= t) {
      position = debut;
      getIdentifiantGroupePelv(octets, &position);
      if (position != debut + 2) std::abort();
    }
  }
  // The name as the folder's listing would give it: up to its first NUL.
  const std::string nom(reinterpret_cast<const char*>(octets), ::strnlen(reinterpret_cast<const char*>(octets), taille));
  uint32_t majeur = 0, mineur = 0, correctif = 0;
  if (pelv::readNumber(nom.c_str(), &majeur, &mineur, &correctif) == 0 &&
      (nom.size() < 6 || nom.find('.') == 0 || nom.back() == '.'))
    std::abort();
}

}  // namespace lecture_pelv_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lecture_pelv_fuzz::exercer(data, size);
  return 0;
}
#endif
