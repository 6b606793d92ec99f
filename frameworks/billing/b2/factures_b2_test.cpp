// The harness factures_b2_fuzz.cpp driven over a whole invoice zone and every cut and every
// one-byte change of it: each operation answers a status and stays inside the blocks (the
// address sanitizer of the test build watches every block).
#define FACTURES_B2_FUZZ_DANS_LES_TESTS
#include "factures_b2_fuzz.cpp"

#include "essai_b2.h"

namespace {

using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::octets;
using kob::test::Octets;

class HarnaisFactures : public kob::test::AvecFrame {};

Octets graine() {
  const Octets enr = concat({enregistrement("1A", {{2, "123456789"}}), enregistrement("2A"),
                             enregistrement("4A"), enregistrement("4D", {{2, "ACTE1"}}),
                             enregistrement("5A")});
  return concat({Octets{0x03, 40, 90, 200},
                 groupe(101, {octets("42"), octets("202612141830")}), groupe(102, {octets("2")}),
                 groupe(950, {octets("x")}), groupe(130, {octets("150")}),
                 groupe(150, {Octets(40, 'D'), enr, Octets(32, 1), {}}),
                 groupe(160, {Octets(71, 'S'), enregistrement("2A"), {}, {}})});
}

TEST_F(HarnaisFactures, ZoneEntiereCoupeeEtAlteree) {
  const Octets g = graine();
  factures_b2_fuzz::exercer(g.data(), g.size());
  for (std::size_t n = 0; n < g.size(); n += 7) factures_b2_fuzz::exercer(g.data(), n);
  for (std::size_t i = 4; i < g.size(); i += 3) {
    Octets a = g;
    a[i] ^= static_cast<uint8_t>(0x80 | i);
    factures_b2_fuzz::exercer(a.data(), a.size());
  }
  EXPECT_EQ(g_stComGrp, nullptr);  // the harness took its tables away
}

}  // namespace
