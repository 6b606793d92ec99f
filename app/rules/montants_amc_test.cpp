#include "montants_amc.h"

#include <gtest/gtest.h>

#include <string>

#include "chemins.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "profils.h"
#include "support_test.h"
#include "tables_dentaires_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;

// The amounts the application computes itself, tariff front switched off: the act flux is
// Actes.par of the interface directory, the norm's class tables in place.
class AppliquerFormulesAMC : public ::testing::Test {
 protected:
  void SetUp() override {
    reglages_avant_ = Configuration_Reglages();
    Configuration_Reglages().zuv = 0;
  }
  void TearDown() override { Configuration_Reglages() = reglages_avant_; }

  static std::string flux() { return Chemin_FichierInterfaceTexte("Actes.par"); }
  static void formule(int32_t acte, const char* valeur) {
    const std::string cle = "Formule_" + std::to_string(acte);
    WritePrivateProfileString("AMC", cle.c_str(), valeur, flux().c_str());
  }
  static std::string montants() {
    return Ini_LireCle("AMC", "Montant_remboursable", "(none)", flux().c_str(), 2048);
  }
  // An invoice of one act line 1610: flags 1100/2, speciality 1120/6, code, fee, base, AMO.
  void facture(int64_t drapeaux, const char* specialite, const char* code, int64_t dr, int64_t tr,
               int64_t ao, int32_t actes = 1) {
    std::string t = "1100||" + std::to_string(drapeaux) + "||3\n1120||||||" + specialite + "\n";
    for (int32_t n = 1; n <= actes; ++n)
      t += "1600|" + std::to_string(n) + "|1610|" + std::to_string(n) + "\n1610|" + std::to_string(n) +
           "|202612140000||" + code + "||" + std::to_string(dr) + "||||||" + std::to_string(tr) +
           "|100|" + std::to_string(ao) + "\n";
    env_.facture(t);
  }

  essai_regles::EnvironnementRegles env_;
  ReglagesDemarrage reglages_avant_;
};

TEST_F(AppliquerFormulesAMC, the_rule_comes_from_the_coverage_the_amc_type_or_the_formula_setting) {
  struct Cas {
    const char* nom;
    int64_t drapeaux;
    const char* specialite;
    const char* code;
    const char* formule;  // Formule_1 of the act flux (null: none)
    int64_t dr, tr, ao;
    const char* attendu;
  };
  const Cas cas[] = {
      // Formula settings: a fixed code, a rule written whole (halves up), the cap by fee - AMO.
      {"010", 0, "01", "C", "010$1$1$2500", 5000, 2500, 3500, "15.00"},
      {"052", 0, "01", "C", "052$0", 5000, 2500, 1750, "7.50"},
      {"half the base", 0, "01", "C", "TR*0.5", 5000, 2501, 0, "12.51"},
      {"capped", 0, "01", "C", "DR", 5000, 2500, 3500, "15.00"},
      {"AMO beyond the base", 0, "01", "C", "TM", 5000, 1000, 3000, "0.00"},
      // C2S outside the basic scheme (bit 0x1): by act class.
      {"C2S, dental treatment", 0x1, "01", "XYZ", nullptr, 5000, 2500, 1750, "32.50"},
      {"C2S, LPP item", 0x1, "01", "OPX", nullptr, 5000, 2500, 1750, "32.50"},
      // Tabcodrs counts only under built-in option 26, off in the test build.
      {"C2S, Tabcodrs without option 26", 0x1, "01", "SEJ", nullptr, 5000, 2500, 1750, "7.50"},
      {"C2S, other act", 0x1, "01", "C", "010", 5000, 2500, 1750, "7.50"},
      // AMC types: a dentist's TablDent act takes the highest type's multiple of the base.
      {"types 3 and 5, dentist", 0x2000 | 0x8000, "19", "SC", nullptr, 5000, 1000, 700, "23.00"},
      {"type 4, dentist", 0x4000, "19", "SC", nullptr, 5000, 1000, 700, "15.50"},
      {"type 3, dentist", 0x2000, "19", "SC", nullptr, 5000, 1000, 700, "5.50"},
      {"type 5, physician", 0x8000, "01", "SC", "010", 5000, 1000, 700, "3.00"},
      // Bit 0x10000 cancels the types: the formula setting again.
      {"types cancelled", 0x10000 | 0x8000, "19", "SC", "010", 5000, 1000, 700, "43.00"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    WritePrivateProfileString("AMC", nullptr, nullptr, flux().c_str());
    facture(c.drapeaux, c.specialite, c.code, c.dr, c.tr, c.ao);
    if (c.formule != nullptr) formule(1, c.formule);
    EXPECT_EQ(AMC_AppliquerFormules(0, 1610, 1, 1), 0);
    EXPECT_EQ(montants(), c.attendu);
  }
  EXPECT_TRUE(essai_regles::boites().empty());
}

TEST_F(AppliquerFormulesAMC, act_one_starts_the_list_and_each_act_appends_its_amount) {
  facture(0, "01", "C", 5000, 2500, 1750, 3);
  WritePrivateProfileString("AMC", "Montant_remboursable", "99.99+1.00", flux().c_str());
  formule(1, "052");
  formule(2, "010");
  formule(3, "TR*50 %");
  EXPECT_EQ(AMC_AppliquerFormules(0, 1610, 1, 1), 0);
  EXPECT_EQ(AMC_AppliquerFormules(0, 1610, 2, 2), 0);
  EXPECT_EQ(AMC_AppliquerFormules(0, 1610, 3, 3), 0);
  EXPECT_EQ(montants(), "7.50+32.50+12.50");
}

TEST_F(AppliquerFormulesAMC, nothing_to_apply_or_a_rule_that_fails_stops_or_passes_as_it_should) {
  const std::string profil = Chemin_ProfilPrincipal();
  facture(0, "01", "C", 5000, 2500, 1750);
  // No formula: nothing written, closing goes on.
  EXPECT_EQ(AMC_AppliquerFormules(0, 1610, 1, 1), 0);
  EXPECT_EQ(montants(), "(none)");
  // Three digits then '$': the rule is the key of that name in [AMC] of the main profile.
  formule(1, "123$1$1$");
  WritePrivateProfileString("AMC", "123$1$1$", "TR*0.2", profil.c_str());
  EXPECT_EQ(AMC_AppliquerFormules(0, 1610, 1, 1), 0);
  EXPECT_EQ(montants(), "5.00");
  // That key missing: closing stops with the error naming the formula and its act.
  WritePrivateProfileString("AMC", "123$1$1$", nullptr, profil.c_str());
  EXPECT_EQ(AMC_AppliquerFormules(0, 1610, 1, 1), 1);
  ASSERT_EQ(essai_regles::boites().size(), 1u);
  EXPECT_EQ(essai_regles::boites()[0], "Calcul des montants AMC|Formule AMC non paramétrée : 123$1$1$ [1]"_w1252.c_str());
  essai_regles::boites().clear();
  // A rule that does not read: its message, and closing stops.
  formule(1, "TR*x");
  EXPECT_EQ(AMC_AppliquerFormules(0, 1610, 1, 1), 1);
  ASSERT_EQ(essai_regles::boites().size(), 1u);
  EXPECT_EQ(essai_regles::boites()[0], "Erreur de syntaxe dans la règle / acte R1 de mutuelle|x"_w1252.c_str());
  // The tariff front switched on: nothing computed here.
  Configuration_Reglages().zuv = 1;
  WritePrivateProfileString("AMC", nullptr, nullptr, flux().c_str());
  formule(1, "010");
  EXPECT_EQ(AMC_AppliquerFormules(0, 1610, 1, 1), 0);
  EXPECT_EQ(montants(), "(none)");
}

}  // namespace
