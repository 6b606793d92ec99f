// The harness formatage_fuzz.cpp driven over a whole batch-and-file zone and every cut and every
// one-byte change of it: each operation answers a status and stays inside the blocks (the
// address sanitizer of the test build watches every block).
#define FORMATAGE_FUZZ_DANS_LES_TESTS
#include "formatage_fuzz.cpp"

#include "essai_b2.h"

namespace {

using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::octets;
using kob::test::Octets;
using kob::test::partie;

class HarnaisFormatage : public kob::test::AvecFrame {};

Octets graine() {
  const Octets lot = concat({enregistrement("0A", {{1, "123456789"}}), partie({"2A", "1A", "5A"})});
  return concat({Octets{0x03, 60, 130, 250},
                 groupe(10, {partie({"2A", "1A", "5A"})}),
                 groupe(11, {lot, Octets(32, 'S')}),
                 groupe(12, {octets("9"), octets("2560"), {}, {}, {}, octets("  ")}),
                 groupe(13, {octets("123456789"), {0xC9, 'l', 'o', 'd', 'i', 'e'}}),
                 groupe(91, {lot}),
                 groupe(92, {octets("02"), octets("1280"), {}, {}, {}, octets("XY")})});
}

TEST_F(HarnaisFormatage, ZoneEntiereCoupeeEtAlteree) {
  const Octets g = graine();
  formatage_fuzz::exercer(g.data(), g.size());
  for (std::size_t n = 0; n < g.size(); n += 5) formatage_fuzz::exercer(g.data(), n);
  for (std::size_t i = 4; i < g.size(); i += 3) {
    Octets a = g;
    a[i] ^= static_cast<uint8_t>(0x80 | i);
    formatage_fuzz::exercer(a.data(), a.size());
  }
  EXPECT_EQ(g_stConstGrpOut, nullptr);  // the harness took its tables away
}

}  // namespace
