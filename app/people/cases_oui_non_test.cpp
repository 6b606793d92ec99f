/*
 * Runs a table of texts, with strict syntax on and off, through both functions and checks the
 * tick, the returned number and the valid flags.
 */
#include "cases_oui_non.h"

#include <gtest/gtest.h>

#include "configuration_demarrage.h"
#include "dialogue.h"

namespace {

TEST(CasesOuiNon, an_o_or_n_text_sets_the_box_and_strict_syntax_refuses_any_other) {
  struct Cas {
    const char* texte;
    int32_t stricte;
    int32_t coche;   // after Dlg_CocherON on a box checked before
    int32_t valide;  // its valid flag after Dlg_CocherON
    int32_t valeur;  // Dlg_ValeurON
    int32_t valide_valeur;  // the valid flag after Dlg_ValeurON on a fresh box
  };
  const Cas cas[] = {
      {"O", 1, 1, 1, 1, 1},   {"O", 0, 1, 1, 1, 1},   {"N", 1, 0, 1, 0, 1},
      {"N", 0, 0, 1, 0, 1},   {"Oui", 1, 1, 0, 0, 0}, {"Oui", 0, 0, 1, 0, 1},
      {"", 1, 1, 1, 0, 1},    {"", 0, 0, 1, 0, 1},    {"NO", 1, 1, 0, 0, 0},
  };
  // The setting outlives the test, so it is put back after the loop; EXPECT_EQ does not stop a
  // failing row, and that line is still reached.
  const int32_t avant = Configuration_Reglages().syntaxe_stricte;
  for (const Cas& c : cas) {
    Configuration_Reglages().syntaxe_stricte = c.stricte;
    Dlg_Effacer();
    Dlg_Cases(2, 600);
    // Starting ticked tells "left alone" from "unticked": an empty text gives 1 under strict
    // syntax and 0 without it.
    Dlg_Case(0, 1);
    Dlg_CocherON(0, c.texte);
    int32_t coche = -1;
    Dlg_LireCase(0, &coche);
    EXPECT_EQ(coche, c.coche) << c.texte << " strict " << c.stricte;
    EXPECT_EQ(Dlg_EstCaseValide(0), c.valide) << c.texte << " strict " << c.stricte;
    EXPECT_EQ(Dlg_ValeurON(1, c.texte), c.valeur) << c.texte << " strict " << c.stricte;
    EXPECT_EQ(Dlg_EstCaseValide(1), c.valide_valeur) << c.texte << " strict " << c.stricte;
  }
  Configuration_Reglages().syntaxe_stricte = avant;
  Dlg_Effacer();
}

}  // namespace
