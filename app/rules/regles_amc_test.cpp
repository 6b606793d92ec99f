#include "regles_amc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "oracle_python_test.h"
#include "rapport_regles_essai_test.h"
#include "support_test.h"

namespace {

using essai_regles::monde;

class ReglesAMC : public essai_regles::EssaiRegles {
 protected:
  static std::string titre() {
    return essai_regles::vers_w1252("Erreur de syntaxe dans la règle / acte R1 de mutuelle");
  }
};

TEST_F(ReglesAMC, evaluates_the_act_rules_of_complementary_insurers) {
  struct Cas {
    const char* regle;
    uint64_t dr, tr, ao, attendu;
  };
  const Cas cas[] = {
      {"DR-AO", 5000, 0, 3500, 1500},
      {"DR-AO", 5000, 0, 6000, 0},  // a difference never goes below 0
      {"TM", 0, 2500, 1750, 750},
      {"1.25*TR-AO", 0, 2500, 1750, 1375},
      {"TR*50%", 0, 2501, 0, 1251},  // half the base, halves up
      {"TR*50 %", 0, 2000, 0, 1000},
      {"DR-AO+TM", 5000, 4000, 3500, 1000},  // 5000 - (3500 + 500), not 2000
      {"TR * 1.5 - AO", 0, 2000, 1000, 2000},
      {"DR-AO-10", 5000, 0, 3500, 1490},  // (DR - AO) - 10
      {"2,25*TR-AO", 0, 1000, 500, 1750},
      {"3*TR-AO", 0, 1000, 500, 2500},
      {"TR*0.5", 0, 33, 0, 17},       // 16.5 taken to 17
      {"TR*0.5*3", 0, 33, 0, 51},     // 17 * 3: the product of the left part is rounded first
      {"  42  ", 0, 0, 0, 42},
      {"1e2*TR", 0, 3, 0, 300},
      // The patient's share of the base is 0 when the AMO exceeds it: never a wrapped amount.
      {"TM", 0, 1000, 3000, 0},
      {"TM+5", 0, 1000, 3000, 5},
      {"TM*2", 0, UINT64_C(1) << 40, (UINT64_C(1) << 40) + 1, 0},
  };
  for (const Cas& c : cas) {
    uint64_t resultat = 99;
    EXPECT_EQ(RegleAMC_EvaluerTexte(0, c.regle, c.dr, c.tr, c.ao, &resultat), 0) << c.regle;
    EXPECT_EQ(resultat, c.attendu) << c.regle;
  }
  EXPECT_TRUE(monde().boites.empty());
}

TEST_F(ReglesAMC, a_rule_that_does_not_read_shows_one_message_from_its_failing_operand) {
  struct Cas {
    const char* regle;
    const char* message;
  };
  const Cas cas[] = {
      {"TR*x", "x"},
      {"TR*x + 5", "x + 5"},           // the failing operand to the end of the rule
      {"DR-", ""},                      // an empty operand
      {"-AO", "-AO"},
      {"tr*2", "tr*2"},                 // names are upper-case
      {"TR*12345678901234567890", "12345678901234567890"},  // more than 19 characters
      {"DR-AO-1.2.3+TR", "1.2.3+TR"},
      {"", ""},
  };
  for (const Cas& c : cas) {
    monde().boites.clear();
    uint64_t resultat = 77;
    EXPECT_EQ(RegleAMC_EvaluerTexte(0, c.regle, 100, 100, 100, &resultat), kRegleAMCErreurSyntaxe)
        << c.regle;
    EXPECT_EQ(resultat, 77u) << c.regle;
    ASSERT_EQ(monde().boites.size(), 1u) << c.regle;
    EXPECT_EQ(monde().boites[0].texte, c.message) << c.regle;
    EXPECT_EQ(monde().boites[0].titre, titre());
    EXPECT_EQ(monde().boites[0].drapeaux & 0x08, 0x08);
  }
  // A counted rule reads its length only.
  monde().boites.clear();
  uint64_t resultat = 0;
  EXPECT_EQ(RegleAMC_Evaluer(0, "DR-AOxyz", 5, 700, 0, 200, &resultat), 0);
  EXPECT_EQ(resultat, 500u);
}

// A long rule is walked, not recursed into: its depth never grows with its length.
TEST_F(ReglesAMC, a_long_chain_of_differences_is_read_from_the_left) {
  std::string regle = "DR";
  for (int i = 0; i < 20000; ++i) regle += i % 2 == 0 ? "-1" : "+0*5";
  uint64_t resultat = 0;
  ASSERT_EQ(RegleAMC_EvaluerTexte(0, regle.c_str(), 30000, 0, 0, &resultat), 0);
  EXPECT_EQ(resultat, 20000u);  // 30000 - (1 + 0*5) - ...: each "+0*5" belongs to its right operand
}

// Random rules over the four names, numbers in every written form, blanks, and the faults a
// user makes; the python3 model, written from the rule as a plain recursion, must agree.
TEST_F(ReglesAMC, agrees_with_the_python_model_on_random_rules) {
  std::mt19937 alea(20261216);
  auto tirer = [&](int n) { return static_cast<int>(alea() % static_cast<unsigned>(n)); };
  auto blancs = [&] { return std::string(static_cast<std::size_t>(tirer(4) == 0 ? tirer(3) : 0), ' '); };
  auto operande = [&]() -> std::string {
    const int k = tirer(100);
    if (k < 55) return std::vector<std::string>{"DR", "TR", "AO", "TM"}[static_cast<std::size_t>(tirer(4))];
    if (k < 65) return std::to_string(tirer(400));
    if (k < 78) return std::to_string(tirer(10)) + (tirer(2) ? "." : ",") + std::to_string(tirer(1000));
    if (k < 86) return std::to_string(tirer(200)) + (tirer(2) ? " %" : "%");
    if (k < 90) return "0." + std::to_string(tirer(100)) + "%";
    if (k < 93) return std::to_string(1 + tirer(9)) + "e" + std::to_string(tirer(4));
    if (k < 95) return "";
    if (k < 97) return std::vector<std::string>{"Dr", "TX", "x", "AO2", "1.2.3"}[static_cast<std::size_t>(tirer(5))];
    return std::string(static_cast<std::size_t>(18 + tirer(4)), '7');
  };
  struct Cas {
    uint64_t dr, tr, ao;
    std::string regle;
  };
  std::vector<Cas> cas;
  std::ostringstream entree;
  for (int i = 0; i < 10000; ++i) {
    Cas c{static_cast<uint64_t>(tirer(20000)), static_cast<uint64_t>(tirer(20000)),
          static_cast<uint64_t>(tirer(20000)), ""};
    const int operateurs = tirer(6);
    c.regle = blancs() + operande() + blancs();
    for (int k = 0; k < operateurs; ++k)
      c.regle += std::string(1, "*+-"[tirer(3)]) + blancs() + operande() + blancs();
    entree << c.dr << '\t' << c.tr << '\t' << c.ao << '\t' << c.regle << '\n';
    cas.push_back(c);
  }
  std::ifstream script(thelvane::test::dossier_sources() + "/app/rules/regles_amc_oracle.py");
  std::stringstream source;
  source << script.rdbuf();
  const auto sortie = thelvane::test::executer_python(source.str(), entree.str());
  ASSERT_TRUE(sortie.has_value());
  const std::vector<std::string> modele = thelvane::test::lignes_de(*sortie);
  ASSERT_EQ(modele.size(), cas.size());
  int erreurs = 0;
  for (std::size_t i = 0; i < cas.size(); ++i) {
    const Cas& c = cas[i];
    monde().boites.clear();
    uint64_t resultat = 0;
    const uint16_t statut = RegleAMC_EvaluerTexte(0, c.regle.c_str(), c.dr, c.tr, c.ao, &resultat);
    std::string systeme;
    if (statut == 0) {
      systeme = "0 " + std::to_string(resultat);
      EXPECT_TRUE(monde().boites.empty()) << c.regle;
    } else {
      ++erreurs;
      ASSERT_EQ(monde().boites.size(), 1u) << c.regle;
      // The message is the rule from the failing operand: its offset, as the model gives it.
      systeme = "1 " + std::to_string(c.regle.size() - monde().boites[0].texte.size());
      EXPECT_EQ(c.regle.substr(c.regle.size() - monde().boites[0].texte.size()),
                monde().boites[0].texte);
    }
    ASSERT_EQ(systeme, modele[i]) << "rule \"" << c.regle << "\" DR " << c.dr << " TR " << c.tr
                                  << " AO " << c.ao;
  }
  // Both outcomes are well represented.
  EXPECT_GT(erreurs, 500);
  EXPECT_LT(erreurs, 5000);
}

}  // namespace
