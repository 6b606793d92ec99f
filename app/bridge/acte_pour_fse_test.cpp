#include "acte_pour_fse.h"

#include <gtest/gtest.h>

#include <vector>

#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::test::zone_essai;

struct ActePourFSE : ::testing::Test {
  std::vector<uint8_t> zone;
  void SetUp() override {
    ActePourFSE_DefinirIndicateur([](int32_t, int32_t o, const uint8_t*, uint64_t, int32_t* i) {
      *i = o == 1 ? 1 : 0;  // the first act has its indicator set
      return 0;
    });
  }
  void TearDown() override {
    ActePourFSE_DefinirIndicateur(nullptr);
    ZoneFacture = ZoneGroupes{};
  }
  void facture(std::initializer_list<thelvane::test::GroupeEssai> g) {
    zone = zone_essai(g);
    ZoneFacture.donnees = zone.data();
    ZoneFacture.capacite = ZoneFacture.utilise = zone.size();
  }
};

TEST_F(ActePourFSE, CcamActsAndTheirFieldSeven) {
  // Two CCAM acts, the first with its indicator set, the second with field 7 "N": 0.
  facture({{1600, {"1", "1610", "1"}},
           {1610, {"", "", "", "CCAM", "", "", ""}},
           {1600, {"2", "1610", "2"}},
           {1610, {"", "", "", "CCAM", "", "", "N"}}});
  EXPECT_EQ(Facture_ActePourFSE(), 0);
  // The first alone: 1.
  facture({{1600, {"1", "1610", "1"}}, {1610, {"", "", "", "CCAM", "", "", ""}}});
  EXPECT_EQ(Facture_ActePourFSE(), 1);
  // A non-CCAM act: 1 unless its field 7 begins with 'N'.
  facture({{1600, {"1", "1610", "1"}}, {1610, {"", "", "", "C", "", "", "N1"}}});
  EXPECT_EQ(Facture_ActePourFSE(), 0);
  facture({{1600, {"1", "1610", "1"}}, {1610, {"", "", "", "C"}}});
  EXPECT_EQ(Facture_ActePourFSE(), 1);
  // Headers without a number end the walk; other act groups do not count.
  facture({{1600, {"", "1610", "1"}}, {1610, {"", "", "", "C"}}});
  EXPECT_EQ(Facture_ActePourFSE(), 0);
  facture({{1600, {"1", "1620", "1"}}, {1620, {"", "", "AMI"}}});
  EXPECT_EQ(Facture_ActePourFSE(), 0);
}

}  // namespace
