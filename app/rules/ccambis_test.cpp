// The CCAMbis complement table on the test norm's CCAMbis (fixtures/norme_tab/CCAMbis.txt): the
// line of an act by activity-phase and period, and what each routine writes into the invoice.
#include "ccambis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acte_facture_essai_test.h"
#include "chemins.h"
#include "dossier_application.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "regles_ccam_requetes.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

#define FUZZ_EXERCER_SEUL
#include "ccambis_fuzz.cpp"

namespace {

class CCAMbis : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::installer_norme_tab(dossier_ / "Tables", {"CCAMbis"});
    RepertoireCharge_Definir("Tables", (dossier_ / "Tables").c_str());
    // Act 1 AAFA001 (rate 70, code 0); act 2 YYYY010 (rate 100, code 4); act 3 without a line.
    const std::vector<uint8_t> z = thelvane::test::zone_essai(
        {{1600, {"1", "1610", "1"}}, acte("1", "70"), {2100, {"", "AAFA001", "", "1", "0"}}, {1820, {"", "0"}},
         {1600, {"2", "1610", "2"}}, acte("2", "100"), {2100, {"", "YYYY010", "", "1", "0"}}, {1820, {"", "4"}},
         {1600, {"3", "1610", "3"}}, acte("3", "70"), {2100, {"", "ZZZZ999", "", "1", "0"}}, {1820, {"", "0"}}});
    zone_ = z;
    utilise_ = z.size();
    zone_.resize(utilise_ + 256);
  }
  void TearDown() override {
    RepertoireCharge_Definir("Tables", "");
    Ini_ReinitialiserPourTests();
  }
  static thelvane::test::GroupeEssai acte(const char* numero, const char* taux) {
    return {1610, {numero, "20261214", "0", "CCAM", "", "", "", "", "", "", "", "", taux}};
  }
  std::string champ(int32_t g, int32_t o, int32_t n) const {
    return thelvane::test::champ_zone(zone_.data(), utilise_, g, o, n);
  }
  std::string justification(int32_t o) const {
    return thelvane::test::champ_bloc_acte(zone_.data(), utilise_, o, 1820, 2);
  }
  void appliquer(int64_t c) { utilise_ += static_cast<uint64_t>(c); }

  thelvane::test::DossierTemporaire dossier_;
  std::vector<uint8_t> zone_;
  uint64_t utilise_ = 0;
};

TEST_F(CCAMbis, the_line_of_an_act_matches_its_activity_phase_and_its_period) {
  struct Cas {
    const char* code, *activite, *phase, *date;
    const char* prix;  // nullptr: no line
  } cas[] = {
      {"AAFA001", "1", "0", "20261214", "12550"},  // "1" stands for activity 1, phase 0
      {"AAFA001", "1", "1", "20261214", nullptr},
      {"AAFA001", "1", "0", "19991231", "12550"},  // a first day without a last day: any date
      {"ZZLP025", "1", "0", "20240615", "3000"},   // two-digit years take part
      {"ZZLP025", "1", "0", "20241231", "3000"},   // bounds included
      {"ZZLP025", "1", "0", "20250101", "3500"},   // the second period's line
      {"ZZLP025", "1", "0", "20191231", nullptr},  // before both periods
      {"ZZLP025", "4", "0", "20261214", "800"},
      {"QZZZ012", "1", "0", "20261214", "1000"},   // '?' in the key
      {"QZZZ0123", "1", "0", "20261214", nullptr}, // keys match on their whole length
      {"ZZZZ999", "1", "0", "20261214", nullptr},
      {"", "1", "0", "20261214", nullptr},
  };
  for (const auto& c : cas) {
    char prix[16] = "x";
    EXPECT_EQ(CCAMbis_LirePrix(c.code, c.activite, c.phase, c.date, prix, sizeof prix), c.prix ? 1 : 0)
        << c.code << " " << c.date;
    EXPECT_STREQ(prix, c.prix ? c.prix : "") << c.code << " " << c.date;
  }
  // A buffer too short keeps what fits, terminated.
  char court[3] = "x";
  EXPECT_EQ(CCAMbis_LirePrix("AAFA001", "1", "0", "20261214", court, sizeof court), 1);
  EXPECT_STREQ(court, "12");
}

TEST_F(CCAMbis, each_routine_writes_its_column_into_the_act_or_leaves_an_act_without_line) {
  EXPECT_EQ(CCAMbis_ActeConnu(1610, 1, zone_.data(), utilise_), 1);
  EXPECT_EQ(CCAMbis_ActeConnu(1610, 3, zone_.data(), utilise_), 0);
  char t[16] = "x";
  EXPECT_EQ(CCAMbis_LireColonneActe(1610, 1, zone_.data(), utilise_, 2, t, sizeof t), 1);
  EXPECT_STREQ(t, "AAFA901");
  EXPECT_EQ(CCAMbis_LireColonneActe(1610, 3, zone_.data(), utilise_, 2, t, sizeof t), 0);
  EXPECT_STREQ(t, "");
  char j = 'x';
  EXPECT_EQ(CCAMbis_LireJustificationActe(1610, 2, zone_.data(), utilise_, &j), 1);
  EXPECT_EQ(j, '3');
  j = 'x';
  EXPECT_EQ(CCAMbis_LireJustificationActe(1610, 3, zone_.data(), utilise_, &j), 0);
  EXPECT_EQ(j, 'x');

  for (int32_t o = 1; o <= 3; ++o) appliquer(CCAMbis_NoterPrixActe(1610, o, zone_.data(), zone_.size(), utilise_));
  EXPECT_EQ(champ(1610, 1, 11), "12550");
  EXPECT_EQ(champ(1610, 2, 11), "4200");
  EXPECT_EQ(champ(1610, 3, 11), "0");  // no line: "0"

  for (int32_t o = 1; o <= 3; ++o) appliquer(CCAMbis_RemplacerCodeActe(1610, o, zone_.data(), zone_.size(), utilise_));
  EXPECT_EQ(champ(1610, 1, 4), "AAFA901");
  EXPECT_EQ(champ(1610, 3, 4), "CCAM");

  // Exoneration: 80.4 rounds to 80, above 70: rate and code written; 60 is below act 2's 100:
  // both kept; act 3 has no line.
  for (int32_t o = 1; o <= 3; ++o) appliquer(CCAMbis_AppliquerExoneration(1610, o, zone_.data(), zone_.size(), utilise_));
  EXPECT_EQ(champ(1610, 1, 13), "80");
  EXPECT_EQ(justification(1), "4");
  EXPECT_EQ(champ(1610, 2, 13), "100");
  EXPECT_EQ(justification(2), "4");
  EXPECT_EQ(champ(1610, 3, 13), "70");
  EXPECT_EQ(justification(3), "0");
}

TEST_F(CCAMbis, a_justification_code_gives_way_by_its_first_character) {
  struct Cas {
    const char* actuel, *nouveau, *attendu;
  } cas[] = {
      {"0", "4", "4"}, {"9", "C", "C"}, {"", "3", "3"},  // 0, 9 or none: any code
      {"0", "", "0"},                                    // never an empty one
      {"4", "3", "4"}, {"4", "7", "7"}, {"C", "72", "72"},  // another: only a code 7...
  };
  for (const auto& c : cas) {
    std::vector<uint8_t> z = thelvane::test::zone_essai(
        {{1600, {"1", "1610", "1"}}, acte("1", "70"), {1820, {"", c.actuel}}});
    const uint64_t u = z.size();
    z.resize(u + 16);
    const int64_t d = Exoneration_NoterJustification(1610, 1, c.nouveau, z.data(), z.size(), u);
    EXPECT_EQ(thelvane::test::champ_bloc_acte(z.data(), u + d, 1, 1820, 2), c.attendu) << c.actuel << "<-" << c.nouveau;
  }
}

// The table reader's fuzz harness over its seeds and their variants.
TEST(CCAMbisGraines, the_harness_holds_over_its_seeds_and_their_variants) {
  const std::string dossier = thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/ccambis_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, ccambis_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 85, 300, "01479?/,+\r\nAZ",
      [](const std::string& s) {
        ccambis_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
