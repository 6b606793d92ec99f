// The harness lot_signe_fuzz.cpp driven over a zone holding an invoice, a batch and its rank, and
// over every cut and many one-byte changes of it (the address sanitizer of the test build watches
// every block); and what the fleet-tracking records' removal gives for that zone.
#define LOT_SIGNE_FUZZ_DANS_LES_TESTS
#include "lot_signe_fuzz.cpp"

#include "essai_b2.h"
#include "essai_formatage.h"

namespace {

using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::octets;
using kob::test::Octets;

class HarnaisLotSigne : public kob::test::AvecFrame {};

// A Z run of a 130-byte certificate: two records.
Octets run_z() {
  Octets r = concat({enregistrement("Z1"), enregistrement("Z1")});
  r[1] = '1';
  r[2] = 0;
  r[3] = 130;
  r[129] = '1';
  r[130] = 0;
  r[131] = 130;
  return r;
}

Octets graine() {
  const Octets facture = concat({enregistrement("2A"), enregistrement("A1"), enregistrement("5 "),
                                 enregistrement("B1"), run_z()});
  const Octets lot = concat({facture, enregistrement("A2"), enregistrement("6 ")});
  return concat({groupe(150, {Octets(40, 'c'), facture, Octets(32, 'h'), {}}), groupe(11, {lot, Octets(32, 's')}),
                 groupe(16, {octets("7"), octets("2"), octets("3")})});
}

TEST_F(HarnaisLotSigne, ZoneEntiereCoupeeEtAlteree) {
  const Octets g = graine();
  lot_signe_fuzz::exercer(g.data(), g.size());
  for (std::size_t n = 0; n < g.size(); n += 3) lot_signe_fuzz::exercer(g.data(), n);
  for (std::size_t i = 0; i < g.size(); i += 2) {
    Octets a = g;
    a[i] ^= static_cast<uint8_t>(0x80 | i);
    lot_signe_fuzz::exercer(a.data(), a.size());
  }
}

// The A and B records leave field 2 of the invoice group and field 1 of the batch group, and
// nothing else changes; a malformed zone is refused.
TEST_F(HarnaisLotSigne, SuppressionDesTypesAB) {
  Octets g = graine();
  uint8_t* bloc = g.data();
  uint64_t taille = g.size();
  uint8_t* copie = nullptr;
  uint64_t taille_copie = 0;
  kob::ZData sortie{1, &copie, &taille_copie};
  ASSERT_EQ(kob::suppressionTypesAB(&sortie, kob::ZData{1, &bloc, &taille}), 0);
  const Octets resultat(copie, copie + taille_copie);
  kob::liberer(copie);
  const Octets facture = concat({enregistrement("2A"), enregistrement("5 "), run_z()});
  const Octets lot = concat({facture, enregistrement("6 ")});
  EXPECT_EQ(resultat, concat({groupe(150, {Octets(40, 'c'), facture, Octets(32, 'h'), {}}),
                              groupe(11, {lot, Octets(32, 's')}), groupe(16, {octets("7"), octets("2"), octets("3")})}));
  Octets coupee(g.begin(), g.end() - 5);
  bloc = coupee.data();
  taille = coupee.size();
  copie = nullptr;
  EXPECT_NE(kob::suppressionTypesAB(&sortie, kob::ZData{1, &bloc, &taille}), 0);
  EXPECT_EQ(copie, nullptr);
}

}  // namespace
