// Harness of the detail messages: a message format as the referential could carry it and the
// values a rule passes, both from the input. Layout: the first byte's low 3 bits are the number
// of values; each value is one kind byte (even: a text, odd: a number), then a text up to its
// NUL or the 8 bytes of a double; the rest is the format. Whatever the format, the message stays
// within its room and reads no value that was not passed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "substitution.h"

namespace substitution_fuzz {

inline void exercer(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::size_t i = 1;
  const unsigned nombre = data[0] & 7u;
  std::vector<std::string> textes;
  textes.reserve(nombre);
  std::vector<regles::ValeurMessage> valeurs;
  for (unsigned v = 0; v < nombre && i < size; ++v) {
    const bool reel = (data[i++] & 1u) != 0;
    if (reel) {
      double d = 0;
      const std::size_t n = size - i < sizeof d ? size - i : sizeof d;
      std::memcpy(&d, data + i, n);
      i += n;
      valeurs.emplace_back(d);
    } else {
      const std::size_t debut = i;
      while (i < size && data[i] != 0) ++i;
      textes.emplace_back(reinterpret_cast<const char*>(data + debut), i - debut);
      if (i < size) ++i;
      valeurs.emplace_back(textes.back().c_str());
    }
  }
  const std::string format(reinterpret_cast<const char*>(data + i), size - i);
  const std::string detail = regles::substituer(format, valeurs.data(), valeurs.size());
  if (detail.size() >= regles::TAILLE_DETAIL) std::abort();
}

}  // namespace substitution_fuzz

#ifndef SUBSTITUTION_FUZZ_SANS_POINT_ENTREE
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  substitution_fuzz::exercer(data, size);
  return 0;
}
#endif
