// libFuzzer harness of the time-zone readers: the input is read as a TZif zone file and, from
// its second byte, as a POSIX TZ rule, at instants before, within and after the zone's table
// of changes; every offset answered stays within the bounds the readers accept.
#include <cstdint>
#include <span>
#include <string_view>

#include "banc_fuzz.h"
#include "heure_legale.h"

namespace heure_legale_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  const std::span<const uint8_t> image(octets, taille);
  for (int64_t instant : {int64_t{-5000000000}, int64_t{0}, int64_t{1711846800},
                          int64_t{4102444800}}) {
    if (const auto d = HeureLegale_DecalageDepuisTzif(image, instant))
      exiger(*d >= -26 * 3600 && *d <= 26 * 3600);
    if (taille > 0) {
      const std::string_view regle(reinterpret_cast<const char*>(octets) + 1, taille - 1);
      if (const auto d = HeureLegale_DecalageDepuisRegle(regle, instant))
        exiger(*d >= -50 * 3600 && *d <= 50 * 3600);
    }
  }
}

}  // namespace heure_legale_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  heure_legale_fuzz::exercer(data, size);
  return 0;
}
#endif
