// Rule forcing: where the answer comes from (automatic definition, a host program's command with
// a coded answer, the user), what is recorded in Erreurs.par, the titles; the framework's
// forcing question; the code classes against the .tab test norm.
#include "forcage_regles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rapport_regles.h"
#include "rapport_regles_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;

class ForcageRegles : public essai_regles::EssaiRegles {
 protected:
  std::vector<std::string> tables() const override { return {"actg1620", "Tablsncf", "CodAlMos"}; }
};

const char* const kPhrase =
    "Voulez-vous néanmoins forcer cette règle ? (ce qui fait perdre la garantie de paiement)";

TEST_F(ForcageRegles, in_automatic_mode_only_the_coded_keys_decide_and_the_later_file_wins) {
  essai_regles::monde().mode = 0x20;
  profil("Prestation", "Forcage", "N");
  flux("Forçage"_w1252.c_str(), "P2125", "O");
  profil("Forcage", "P2127", "O");
  flux("Forcage", "P2127", "non");  // the act flux's later key wins
  profil("Forçage"_w1252.c_str(), "P2128", "o");
  struct Cas {
    uint16_t code;
    int32_t force;
  };
  for (const Cas& c : std::vector<Cas>{{0x2125, 1}, {0x2126, 0}, {0x2127, 0}, {0x2128, 1}, {0, 0}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(DemanderForcageRegle(0, "Regle", c.code, 64, 0x20), c.force);
  }
  // Without a code the [Prestation] keys decide: the act flux's over the main profile's.
  flux("Prestation", "Forçage"_w1252.c_str(), "OUI");
  EXPECT_EQ(DemanderForcageRegle(0, "Regle", 0, 64, 0x20), 1);
  EXPECT_TRUE(essai_regles::monde().boites.empty());
  // Each forcing is recorded as a question answered Oui, under its title.
  const auto e = erreurs();
  EXPECT_EQ(e.at("Signalements/Titre_1"), "Forçage en tarification (sur erreur P2125)");
  EXPECT_EQ(e.at("Signalements/Message_1"), std::string("Regle\\") + kPhrase + " -> Oui");
  EXPECT_EQ(e.at("Signalements/Titre_3"), "Forçage en tarification");
  EXPECT_EQ(e.count("Signalements/Titre_4"), 0u);
}

TEST_F(ForcageRegles, a_host_command_takes_a_coded_answer_else_the_user_is_asked) {
  essai_regles::monde().mode = 0x1;
  flux("Forcage", "P3001", "N");
  flux("Forcage", "P3002", "O");
  EXPECT_EQ(DemanderForcageRegle(0, "A", 0x3001, 64, 0x1), 0);
  EXPECT_EQ(DemanderForcageRegle(0, "B", 0x3002, 64, 0x1), 1);
  EXPECT_TRUE(essai_regles::monde().boites.empty());
  EXPECT_EQ(signalements(), std::string("A\\") + kPhrase + " -> Non\nB\\" + kPhrase + " -> Oui");
  // No coded answer: the question is shown with the caller's flags and "Oui"/"Non".
  essai_regles::monde().mode = 0;
  essai_regles::monde().reponses = {2, 3};
  EXPECT_EQ(DemanderForcageRegle(0, "C", 0x3003, 64, 0), 1);
  EXPECT_EQ(DemanderForcageRegle(0, "C", 0, 64, 0), 0);
  ASSERT_EQ(essai_regles::monde().boites.size(), 2u);
  EXPECT_EQ(essai_regles::monde().boites[0].titre, w("Forçage en tarification (sur erreur P3003)"_w1252.c_str()));
  EXPECT_EQ(essai_regles::monde().boites[0].texte, w("C\nVoulez-vous néanmoins forcer cette règle ? (ce qui fait perdre la garantie de paiement)"_w1252.c_str()));
  EXPECT_EQ(essai_regles::monde().boites[0].drapeaux & 0x70, 0x70);
}

TEST_F(ForcageRegles, a_long_rule_text_leaves_out_what_does_not_fit_512_bytes) {
  essai_regles::monde().reponses = {3};
  const std::string texte(500, 'x');
  EXPECT_EQ(DemanderForcageRegle(0, texte.c_str(), 0x2000, 64, 0), 0);
  ASSERT_EQ(essai_regles::monde().boites.size(), 1u);
  EXPECT_EQ(essai_regles::monde().boites[0].texte, texte + "\n");
}

TEST_F(ForcageRegles, the_frameworks_forcing_question_asks_the_last_sentence_or_reads_r_codes) {
  essai_regles::monde().reponses = {2};
  EXPECT_EQ(DemanderForcageRegleVOD(0, "Diagnostic", 12345, 0x42, 0), 1);
  ASSERT_EQ(essai_regles::monde().boites.size(), 1u);
  EXPECT_EQ(essai_regles::monde().boites[0].titre, w("Suite à erreur de tarification 123 (R0042)"_w1252.c_str()));
  EXPECT_EQ(essai_regles::monde().boites[0].texte,
            w("Voulez-vous forcer cette règle ? (ce qui fait perdre la garantie de paiement)"_w1252.c_str()));
  EXPECT_EQ(essai_regles::monde().boites[0].drapeaux, 48);
  EXPECT_EQ(signalements(),
            "Diagnostic\\Voulez-vous forcer cette règle ? (ce qui fait perdre la garantie de paiement) -> Oui");
  // Automatic: the R-coded key of the act flux.
  flux("Forcage", "R0042", "O");
  EXPECT_EQ(DemanderForcageRegleVOD(0, "D", 0, 0x42, 0x20), 1);
  EXPECT_EQ(DemanderForcageRegleVOD(0, "D", 0, 0x43, 0x20), 0);
  EXPECT_EQ(essai_regles::monde().boites.size(), 1u);
  EXPECT_EQ(erreurs().at("Signalements/Titre_2"), "Suite à erreur de tarification  (R0042)");
}

TEST_F(ForcageRegles, code_classes_take_their_default_unless_the_table_says_1_or_0) {
  struct Cas {
    const char* code;
    int32_t actg1620, tablsncf;
  };
  const std::vector<Cas> cas = {
      {"ID", 1, 0},    // built in
      {"IFD", 0, 0},   // built in, taken out by the table
      {"IFR", 1, 0},   // built in, the table's "X" leaves it
      {"IFA", 1, 0},   // any IF code
      {"ID5", 1, 0},   // ID + a digit: only by the table
      {"ID6", 0, 0},
      {"0401", 0, 1},  // built in without a line
      {"0402", 0, 1},  // put in
      {"0403", 0, 0},  // "N" leaves the built-in no
      {"", 0, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(EstCodeActg1620(c.code, std::strlen(c.code)), c.actg1620);
    EXPECT_EQ(EstRegimeTablsncf(c.code, std::strlen(c.code)), c.tablsncf);
  }
}

TEST_F(ForcageRegles, alsace_moselle_by_table_codalmos_and_built_in_for_regime_01) {
  struct Cas {
    const char* regime;
    const char* service;
    int32_t attendu;
  };
  const std::vector<Cas> cas = {
      {"01", "0106", 1}, {"01", "0105", 1}, {"01", "0108", 1}, {"01", "0109", 0},
      {"02", "0202", 1}, {"02", "0106", 0}, {"03", "0201", 0}, {"01", "", 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.regime) + "/" + c.service);
    facture({{1130, {"", "", "", "", "", "", "", c.service}}, {1310, {std::string(c.regime) + "1", "751"}}});
    EXPECT_EQ(EstRegimeAlsaceMoselle(ZoneFacture.donnees, ZoneFacture.utilise), c.attendu);
  }
  // Without the table, régime 01 keeps its built-in codes.
  std::remove((dossier_ / "Tables/CodAlMos.tab").c_str());
  facture({{1130, {"", "", "", "", "", "", "", "0106"}}, {1310, {"01", "751"}}});
  EXPECT_EQ(EstRegimeAlsaceMoselle(ZoneFacture.donnees, ZoneFacture.utilise), 1);
}

}  // namespace
