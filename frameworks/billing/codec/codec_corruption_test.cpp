// Corrupted zones through every reading operation, and the writer over them: the fuzz harness,
// driven here over zones damaged on purpose (a byte changed, the zone cut short, random bytes) so
// that every test run exercises it. Any read or write past a block aborts under the sanitizer.
#include <gtest/gtest.h>

#include <random>

// The fuzz harness itself.
#include "codec_zone_fuzz.cpp"

namespace {

using kob::essai::Octets;

Octets zone_saine() {
  using namespace kob::essai;
  return groupe(150, {texte("00042"), {}, Octets(130, 'x')}) + groupe(160, {texte("AB  ")}) +
         groupe(150, {Octets(300, 'y'), texte("20240229")}) + Octets{0x00, 0x00, 0x00};
}

TEST(CorruptionCodec, damaged_zones_give_statuses_never_a_read_past_the_end) {
  std::mt19937 g(7);
  const Octets saine = zone_saine();
  for (int essai = 0; essai < 1200; ++essai) {
    Octets o = saine;
    switch (essai % 4) {
      case 0:  // one byte changed
        o[g() % o.size()] = static_cast<uint8_t>(g());
        break;
      case 1:  // cut short
        o.resize(g() % o.size());
        break;
      case 2:  // a length byte made long
        o[g() % o.size()] = static_cast<uint8_t>(0x80 + g() % 8);
        break;
      default:  // random bytes
        o.resize(g() % 64);
        for (uint8_t& b : o) b = static_cast<uint8_t>(g());
    }
    Octets entree{static_cast<uint8_t>(g())};
    for (int c = entree[0] % 8; c > 0; --c) entree.push_back(static_cast<uint8_t>(g() % 40));
    entree.insert(entree.end(), o.begin(), o.end());
    codec_zone_fuzz::exercer(entree.data(), entree.size());
  }
}

}  // namespace
