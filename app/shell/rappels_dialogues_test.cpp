/*
 * Exercises the check-box callbacks and the patient choice against the real dialog model. The box
 * tests set the values as they stand after a click, call a callback through one helper, and
 * compare the values and the redraw list. The patient tests load a two-row list into text field 0,
 * then read cells or run a choice to its end.
 */
#include "rappels_dialogues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogue.h"

namespace {

// Fills the long callback signature with boxes only, based at identifier 100, so control 102 is
// cases[2].
int32_t changer(int32_t (*f)(int32_t, int32_t, int32_t, char**, int32_t, int32_t, int32_t,
                             int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t,
                             int32_t, double*, int32_t, int32_t, int32_t, int64_t*, int32_t,
                             char*, int32_t),
                int32_t controle, int32_t* cases, int32_t n, int32_t* redessin) {
  char sortie[32] = {};
  const int32_t r = f(controle, 0, 0, nullptr, 0, 1, 100, cases, n, 0, 0, nullptr, 0, 0, 0,
                      nullptr, 0, 0, 0, nullptr, 0, sortie, sizeof sortie);
  // All 32 bytes are copied whatever the answer, so redessin must have room for at least 8
  // integers; entries past the answer are 0.
  std::memcpy(redessin, sortie, sizeof sortie);
  return r;
}

TEST(CasesExclusives, OneBoxStaysTicked) {
  int32_t redessin[8];
  int32_t cases[6] = {1, 0, 0, 0, 0, 0};
  // Ticking the third clears the others.
  cases[2] = 1;
  EXPECT_EQ(changer(CasesExclusives_SurChangement, 102, cases, 6, redessin), 5);
  EXPECT_EQ(std::vector<int32_t>(cases, cases + 6), (std::vector<int32_t>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(std::vector<int32_t>(redessin, redessin + 5),
            (std::vector<int32_t>{100, 101, 103, 104, 105}));
  // Unticking it ticks the next; unticking the sixth ticks the first.
  cases[2] = 0;
  changer(CasesExclusives_SurChangement, 102, cases, 6, redessin);
  EXPECT_EQ(cases[3], 1);
  // All zeros is the state just after the sixth box was unticked; (5 + 1) % 6 leads back to the
  // first.
  int32_t sixieme[6] = {0, 0, 0, 0, 0, 0};
  changer(CasesExclusives_SurChangement, 105, sixieme, 6, redessin);
  EXPECT_EQ(sixieme[0], 1);
  // A text field or a box outside the group changes nothing.
  EXPECT_EQ(changer(CasesExclusives_SurChangement, 5, cases, 6, redessin), 0);
  // 106 is the first identifier past the six boxes, which checks the upper bound.
  EXPECT_EQ(changer(CasesExclusives_SurChangement, 106, cases, 6, redessin), 0);
}

TEST(CasesExclusives, ThreeBoxVariant) {
  int32_t redessin[8];
  int32_t cases[3] = {1, 0, 0};
  cases[0] = 0;
  EXPECT_EQ(changer(CasesTriples_SurChangement, 100, cases, 3, redessin), 2);
  EXPECT_EQ(cases[1], 1);
  // Box 1 is still ticked from the step before and stays so, because unticking only ticks the next
  // box; the check therefore looks at cases[0] alone.
  cases[2] = 0;
  changer(CasesTriples_SurChangement, 102, cases, 3, redessin);
  EXPECT_EQ(cases[0], 1);
}

TEST(CasesExclusives, AnySizeVariantTakesEveryDeclaredBox) {
  struct Cas {
    std::vector<int32_t> avant;  // after the user's click on `controle`
    int32_t controle;
    std::vector<int32_t> apres;
    std::vector<int32_t> redessin;
  };
  const std::vector<Cas> cas = {
      {{0, 0}, 100, {0, 1}, {101}},              // two boxes: unticking one ticks the other
      {{1, 1}, 101, {0, 1}, {100}},              // ticking one clears the other
      {{0, 1, 1, 0, 0}, 102, {0, 0, 1, 0, 0}, {100, 101, 103, 104}},
      {{0, 0, 0, 0, 0}, 104, {1, 0, 0, 0, 0}, {100, 101, 102, 103}},
  };
  // Each case is copied, since the callback changes avant in place.
  for (Cas c : cas) {
    int32_t redessin[8] = {};
    const auto n = static_cast<int32_t>(c.avant.size());
    EXPECT_EQ(changer(CasesUnParmi_SurChangement, c.controle, c.avant.data(), n, redessin),
              n - 1);
    EXPECT_EQ(c.avant, c.apres) << c.controle;
    EXPECT_EQ(std::vector<int32_t>(redessin, redessin + n - 1), c.redessin);
  }
  int32_t deux[2] = {1, 0};
  int32_t redessin[8];
  // With two boxes from 100, control 102 is just outside the group and must be refused.
  EXPECT_EQ(changer(CasesUnParmi_SurChangement, 102, deux, 2, redessin), 0);
}

struct ChoixPatient : ::testing::Test {
  void SetUp() override {
    // The dialog model is shared between tests, so it is emptied before the field and its list are
    // declared.
    Dlg_Effacer();
    Dlg_Saisies(1, 200);
    Dlg_Saisie(0, "");
    // The literal is split after \x40 and \x41 because a hexadecimal escape swallows the hex
    // digits that follow it, here the "15" of the date and the "A" of "Assur". The '+' separates
    // the two rows.
    Dlg_SaisieListe(0, "DUPONT JEAN\xFF\x81\x40" "15/01/1980\xFF\x81\x40\x41" "Assur\xE9 (0) x+SANS SEPARATEUR");
    ChoixPatient_Ouvrir();
  }
};

TEST_F(ChoixPatient, CellsOfTheRows) {
  EXPECT_EQ(ChoixPatient_NombreLignes(), 2);
  EXPECT_STREQ(ChoixPatient_Cellule("0", 1), "2");
  EXPECT_STREQ(ChoixPatient_Cellule("1", 0), "DUPONT JEAN");
  EXPECT_STREQ(ChoixPatient_Cellule("2", 0), "15/01/1980");
  // The quality ends at its closing parenthesis, so the trailing " x" is dropped.
  EXPECT_STREQ(ChoixPatient_Cellule("3", 0), "Assur\xE9 (0)");
  EXPECT_STREQ(ChoixPatient_Cellule("7", 0), "");
  // A row without any 0xFF gives its whole text in columns 1 and 2.
  EXPECT_STREQ(ChoixPatient_Cellule("1", 1), "SANS SEPARATEUR");
  EXPECT_STREQ(ChoixPatient_Cellule("2", 1), "SANS SEPARATEUR");
}

TEST_F(ChoixPatient, ChoiceAndEscape) {
  ChoixPatient_Selection(1);
  ChoixPatient_DoubleClic(2);
  // Validating after the double click gives the same answer again: row 1 was kept as 2.
  const ChoixPatientResultat* r = ChoixPatient_Valider();
  EXPECT_EQ(r->ouvert, 0);
  EXPECT_EQ(r->choisi, 1);
  EXPECT_EQ(r->ligne, 2);
  ChoixPatient_Terminer(0);
  char valeur[64] = {};
  Dlg_LireSaisie(0, valeur, sizeof valeur);
  EXPECT_STREQ(valeur, "SANS SEPARATEUR");
  // Escape after a selection leaves text field 0 as it was.
  Dlg_Saisie(0, "avant");
  ChoixPatient_Ouvrir();
  // A row is really chosen and validated here, so the unchanged field is due to the escape and not
  // to an empty choice.
  ChoixPatient_Selection(0);
  ChoixPatient_Valider();
  ChoixPatient_Terminer(1);
  Dlg_LireSaisie(0, valeur, sizeof valeur);
  EXPECT_STREQ(valeur, "avant");
}

}  // namespace
