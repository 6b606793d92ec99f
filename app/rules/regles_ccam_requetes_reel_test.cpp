// The act-coding rule requests against the real act-coding framework on its test norm
// (fixtures/vod/norme): the norm exonerates ZBAA004 (concept 16, code "C", at the invoice level
// too) and ZBAA008 under reason "N" (code "3"); ZBAA005 is a prevention act (code "7"); ZBAA001
// is priced 11218 on grid 2 with fund 974's surcharge and lies below the exoneration threshold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acte_facture_essai_test.h"
#include "chemins.h"
#include "norme_vod_essai_test.h"
#include "prix_ccam.h"
#include "regles_ccam_requetes.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

class ReglesCCAMNorme : public essai_vod::NormeVODReelle {
 protected:
  void SetUp() override {
    NormeVODReelle::SetUp();
    tables_contextes_grille();
    profil("PS", "Caisse", "974");
    // NGAP act 1, then one CCAM act a date: ZBAA004, ZBAA008, ZBAA005, ZBAA001 at 100.00 euros,
    // ZBAA001 at 1.00 euro.
    const char* codes[] = {"ZBAA004", "ZBAA008", "ZBAA005", "ZBAA001", "ZBAA001"};
    const char* prix[] = {"10000", "10000", "10000", "10000", "100"};
    std::vector<thelvane::test::GroupeEssai> g = {
        {1100, {"1", "0"}},
        {1120, {"11111111", "1", "", "", "1", ""}},
        {1600, {"1", "1610", "1"}},
        {1610, {"1", "20240603", "0", "C", "", "2500", "", "", "", "", "2500", "2500", "70", "", "", ""}}};
    const char* dates[] = {"20240603", "20240604", "20240605", "20240606", "20240607"};
    for (int i = 0; i < 5; ++i) {
      numeros_[i] = std::to_string(i + 2);
      g.push_back({1600, {numeros_[i].c_str(), "1610", numeros_[i].c_str(), "", "", "", "", "", "", ""}});
      g.push_back({1610, {numeros_[i].c_str(), dates[i], "0", "CCAM", "", "20000", "", "", "", "", prix[i],
                          prix[i], "70", "", "", ""}});
      g.push_back({2100, {"", codes[i], "", "1", "0"}});
      g.push_back({2020, {"", prix[i]}});
      g.push_back({1820, {"", "0"}});
    }
    // A zone is its groups one after another.
    for (const auto& groupe : g) {
      const std::vector<uint8_t> octets = thelvane::test::zone_essai({groupe});
      zone_.insert(zone_.end(), octets.begin(), octets.end());
    }
    utilise_ = zone_.size();
    zone_.resize(utilise_ + 1024);
  }
  void TearDown() override {
    RepertoireCharge_Definir("Tables", "");
    NormeVODReelle::TearDown();
  }
  std::string champ(int32_t g, int32_t o, int32_t n) const {
    return thelvane::test::champ_zone(zone_.data(), utilise_, g, o, n);
  }
  std::string justification(int32_t o) const {
    return thelvane::test::champ_bloc_acte(zone_.data(), utilise_, o, 1820, 2);
  }
  void appliquer(int64_t c) { utilise_ += static_cast<uint64_t>(c); }

  std::string numeros_[5];
  std::vector<uint8_t> zone_;
  uint64_t utilise_ = 0;
};

TEST_F(ReglesCCAMNorme, the_framework_answers_the_exoneration_requests_of_the_invoice_s_acts) {
  int32_t exonere = 0;
  EXPECT_EQ(AppliquerRegleCExoActeFacture(1610, 2, 0, zone_.data(), utilise_, &exonere), 1);
  EXPECT_EQ(exonere, 1);  // ZBAA004 is exonerated at the invoice level
  exonere = 0;
  EXPECT_EQ(AppliquerRegleCExoActeFacture(1610, 3, 'N', zone_.data(), utilise_, &exonere), 1);
  EXPECT_EQ(exonere, 0);

  appliquer(AppliquerRegleCExoActe(1610, 2, 0, zone_.data(), zone_.size(), utilise_));
  appliquer(AppliquerRegleCExoActe(1610, 3, 'N', zone_.data(), zone_.size(), utilise_));
  appliquer(AppliquerRegleCExoPrevention(1610, 4, 'O', zone_.data(), zone_.size(), utilise_));
  appliquer(AppliquerRegleCExoActe(1610, 5, 0, zone_.data(), zone_.size(), utilise_));
  appliquer(AppliquerRegleCExoActe(1610, 6, 0, zone_.data(), zone_.size(), utilise_));
  EXPECT_EQ(champ(1610, 2, 13), "100");
  EXPECT_EQ(justification(2), "C");
  EXPECT_EQ(champ(1610, 3, 13), "100");
  EXPECT_EQ(justification(3), "3");
  EXPECT_EQ(champ(1610, 4, 13), "100");
  EXPECT_EQ(justification(4), "7");
  EXPECT_EQ(champ(1610, 5, 13), "100");  // a base over the fund's threshold: code "C"
  EXPECT_EQ(justification(5), "C");
  EXPECT_EQ(champ(1610, 6, 13), "70");  // below the threshold: no rate answered
  EXPECT_EQ(justification(6), "0");
}

TEST_F(ReglesCCAMNorme, unit_price_and_bases_come_from_the_norm) {
  char prix[16] = {};
  EXPECT_EQ(AppliquerRegleCPuActe(1610, 5, zone_.data(), utilise_, prix, sizeof prix), 1);
  EXPECT_STREQ(prix, "11218");
  EXPECT_EQ(CCAM1_ActeConnu(1610, 5, zone_.data(), utilise_), 1);

  int64_t base = 0;
  EXPECT_EQ(AppliquerRegleCBaseHorsModificateurs(1610, 5, zone_.data(), utilise_, &base), 1);
  EXPECT_EQ(base, 10000);
  EXPECT_EQ(AppliquerRegleCBaseModificateurs(1610, 5, zone_.data(), utilise_, &base), 1);
  EXPECT_EQ(base, 11218);
  appliquer(AppliquerRegleCBaseFacture(1610, 5, zone_.data(), zone_.size(), utilise_));
  EXPECT_EQ(champ(1610, 5, 12), "10000");
  EXPECT_EQ(champ(1600, 5, 10), "10000");
  EXPECT_EQ(champ(1610, 1, 12), "2500");
}

}  // namespace
