/*
 * Checks the speciality predicates and classifiers against fixed lists alone, against the test
 * norm's table and against small tables written by the tests. The fixture gives each test its own
 * temporary "Tables" directory, empty at first, so a test without a table sees the fallbacks. Two
 * tests sweep codes 0 to 99 against the grids below; the others pin down precedence between table,
 * health centre and fixed lists, and the lifetime of the returned static texts.
 */
#include "specialites.h"

#include <gtest/gtest.h>

#include <string>

#include "chemins.h"
#include "norme_tab_test.h"
#include "support_test.h"

namespace {

// Expected answers for codes 0 to 99, ten codes a line: the classes and detailed classes of the
// fixed lists, and the family digits.
const char* const kClasses[10] = {
    "XX PR PR PR PR PR PR PR PR PR", "PR PR PR PR PR PR PR PR PR PR",
    "PR PR PR PR AM AM AM AM AM AM", "LB PR PR PR PR PR PR PR PR LB",
    "LB PR PR PR PR PR PR PR PR PR", "PH PH XX PR PR XX XX XX XX XX",
    "FR FR FR FR FR FR FR FR FR PR", "PR PR PR PR PR PR PR PR PR PR",
    "PR PR PR PR PR PR AM XX XX XX", "XX XX XX XX XX XX XX XX XX XX"};
// Codes 25 and 86 are AM in the grid above but XX here: the detailed classifier names 24 and 26 to
// 29 one by one and has no general answer for AM.
const char* const kDetaillees[10] = {
    "XX ER ER ER ER ER ER ER ER ER", "ER ER ER ER ER ER ER ER ER ER",
    "ER ER ER ER IF XX MK PE OO OY", "LB ER ER ER ER ER ER ER ER LB",
    "LB ER ER ER ER ER ER ER ER ER", "PH PH XX ER ER XX XX XX XX XX",
    "FR FR FR FR FR FR FR FR FR ER", "ER ER ER ER ER ER ER ER ER ER",
    "ER ER ER ER ER ER XX XX XX XX", "XX XX XX XX XX XX XX XX XX XX"};
// One digit a code, without separators. The order of the questions shows: 18 and 69 are PR yet
// give 4, because the dental set is asked first, and 21 gives 5 before PR is tried.
const char* const kFamilles[10] = {"0111111111", "1111111144", "1511607899", "3111114113",
                                   "3111441111", "2204400000", "2222222224", "1111111111",
                                   "1111110000", "0000000000"};

// The same with the test norm's Specialx ("..": the empty text of a line with empty columns).
const char* const kClassesNorme[10] = {
    "XX PR PR PR PR AM PR PR PR PR", "PR PR PR PR PR PR PR PR PR PR",
    "PR PR PR PR AM AM AM AM AM AM", "LB PR PR PR PR PR PR PR PR LB",
    "LB PR PR PR PR PR PR PR PR PR", "PH PH XX PR PR XX XX XX XX XX",
    "FR FR FR FR FR FR FR FR FR PR", "PR PR PR PR PR PR PR PR PR PR",
    "PR PR PR PR PR PR AM PR LB XX", "PH PH PH PH PH PH PH PH .. PH"};
// The detailed column is free text for the classifier: 21 reads GE while its class stays PR, and
// 88 reads BI while its class is LB.
const char* const kDetailleesNorme[10] = {
    "XX ER ER ER ER MK ER ER ER ER", "ER ER ER ER ER ER ER ER ER ER",
    "ER GE ER ER IF XX MK PE OO OY", "LB ER ER ER ER ER ER ER ER LB",
    "LB ER ER ER ER ER ER ER ER ER", "PH PH XX ER ER XX XX XX XX XX",
    "FR FR FR FR FR FR FR FR FR ER", "ER ER ER ER ER ER ER ER ER ER",
    "ER ER ER ER ER ER XX ER BI XX", "PO PO PO PO PO PO PO PO .. PO"};
// Families follow the predicates, not the class text: 05 is classed AM by the table but keeps 1,
// since the fixed PR list still holds it. 87 and 88 gain 1 and 3 from their table classes, and 98,
// with empty columns, stays 0.
const char* const kFamillesNorme[10] = {"0111111111", "1111111144", "1511607899", "3111114113",
                                        "3111441111", "2204400000", "2222222224", "1111111111",
                                        "1111110130", "2222222202"};

std::string attendu(const char* const (&lignes)[10], int code) {
  const std::string t(lignes[code / 10] + 3 * (code % 10), 2);
  return t == ".." ? "" : t;
}

class Specialites : public ::testing::Test {
 protected:
  void SetUp() override { RepertoireCharge_Definir("Tables", tables_.chemin().c_str()); }
  // Drops the registered directory before the fixture's member, and the temporary directory with
  // it, is destroyed.
  void TearDown() override { RepertoireCharge_ReinitialiserPourTests(); }

  // "Specialx.tab" with these data lines.
  void specialx(const std::string& lignes) {
    // Each data line passed in must end with CR LF, or "#FIN" would be joined to the last one.
    thelvane::test::ecrire_fichier(tables_ / "Specialx.tab",
                                   "Specialites\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
  }

  thelvane::test::DossierTemporaire tables_;
};

TEST_F(Specialites, fixed_lists_class_every_code_from_0_to_99_without_a_table) {
  for (int code = 0; code < 100; ++code) {
    // EXPECT_EQ compares text here because one side is a std::string; between two char pointers it
    // would compare addresses, hence EXPECT_STREQ below.
    EXPECT_EQ(ClasseSpecialite(code, 0), attendu(kClasses, code)) << code;
    EXPECT_EQ(ClasseSpecialiteDetaillee(code, 0), attendu(kDetaillees, code)) << code;
    EXPECT_EQ(FamilleSpecialite(code), kFamilles[code / 10][code % 10] - '0') << code;
    EXPECT_STREQ(ClasseSpecialite(code, 1), "CS") << code;
    EXPECT_STREQ(ClasseSpecialiteDetaillee(code, 1), "CS") << code;
  }
  // Unsigned codes: a negative one is in no list.
  EXPECT_STREQ(ClasseSpecialite(-1, 0), "XX");
  // -76 becomes 4294967220 once unsigned, far above the lists. Its absolute value would be a
  // radiologist code, so a lost sign would show here.
  EXPECT_EQ(FamilleSpecialite(-76), 0);
  EXPECT_EQ(EstSpecialiteRadiologue(-76), 0);
}

TEST_F(Specialites, the_norms_specialx_classes_every_code_from_0_to_99) {
  thelvane::test::installer_norme_tab(tables_.chemin(), {"Specialx"});
  for (int code = 0; code < 100; ++code) {
    EXPECT_EQ(ClasseSpecialite(code, 0), attendu(kClassesNorme, code)) << code;
    EXPECT_EQ(ClasseSpecialiteDetaillee(code, 0), attendu(kDetailleesNorme, code)) << code;
    EXPECT_EQ(FamilleSpecialite(code), kFamillesNorme[code / 10][code % 10] - '0') << code;
  }
  // The table's class comes before the health centre's.
  EXPECT_STREQ(ClasseSpecialite(5, 1), "AM");
  // The line of 98 exists but its column is empty, and 52 has no line at all: both go on to the
  // fallback, where the health centre is asked first.
  EXPECT_STREQ(ClasseSpecialite(98, 1), "CS");
  EXPECT_STREQ(ClasseSpecialite(52, 1), "CS");
  // 05 is both PR and AM; 87 and 88 are classed by the table alone.
  EXPECT_EQ(EstSpecialitePR(5) + EstSpecialiteAM(5), 2);
  EXPECT_EQ(EstSpecialitePR(87), 1);
  EXPECT_EQ(EstSpecialiteLB(88), 1);
  // An empty column equals no class name, so the line of 98 adds it to nothing.
  EXPECT_EQ(EstSpecialitePH(98), 0);
}

// Classified and unclassified codes alternate because the result buffers are static: a text left
// over from the preceding call would appear in place of XX.
TEST_F(Specialites, an_unclassified_code_is_XX_whatever_was_asked_before) {
  EXPECT_STREQ(ClasseSpecialite(24, 0), "AM");
  EXPECT_STREQ(ClasseSpecialite(0, 0), "XX");
  EXPECT_STREQ(ClasseSpecialiteDetaillee(26, 0), "MK");
  EXPECT_STREQ(ClasseSpecialiteDetaillee(25, 0), "XX");
  EXPECT_STREQ(ClasseSpecialite(15, 0), "PR");
  EXPECT_STREQ(ClasseSpecialite(17, 0), "PR");
  EXPECT_STREQ(ClasseSpecialite(95, 0), "XX");
  // Each classifier has its own text.
  const char* classe = ClasseSpecialite(65, 0);
  // Both pointers are read only after the second call. With one shared buffer, the first would
  // read "LB" instead of "FR".
  const char* detaillee = ClasseSpecialiteDetaillee(40, 0);
  EXPECT_STREQ(classe, "FR");
  EXPECT_STREQ(detaillee, "LB");
}

TEST_F(Specialites, the_fixed_sets_hold_their_codes_only) {
  struct Cas {
    int32_t (*predicat)(int32_t);
    const char* nom;
    std::string codes;  // the codes from 0 to 99 for which the predicate holds
  };
  const Cas cas[] = {
      {EstSpecialiteGeneraliste, "generaliste", " 1 22 23"},
      {EstSpecialiteDentaire, "dentaire", " 18 19 36 44 45 53 54 69"},
      {EstSpecialitePlafondDentaire, "plafond dentaire", " 19 53 54"},
      {EstSpecialiteRadiologue, "radiologue", " 6 74 76"},
      {EstSpecialiteNeuroPsychiatrie, "neuro-psychiatrie", " 17 32 33 75"},
  };
  specialx("18,PH,PH\r\n06,AM,AM\r\n");  // the table never adds to these sets
  for (const Cas& c : cas) {
    std::string vrais;
    // Starts at -2 so that negative codes are tried too. A code is added with a space before it,
    // which is why the expected lists begin with one.
    for (int code = -2; code < 100; ++code)
      if (c.predicat(code) != 0) vrais += " " + std::to_string(code);
    EXPECT_EQ(vrais, c.codes) << c.nom;
  }
}

TEST_F(Specialites, the_table_adds_codes_to_a_class_and_never_removes_one) {
  specialx(
      "05,AM,XY\r\n"   // code 5 stays PR and is AM too; the table's class is given first
      "9?,PH,PX\r\n"   // '?' in the key: 90 to 99
      "00,,\r\n"       // a line with empty columns
      "21,LBX\r\n"     // only two characters of a column count; no detailed column
      "65,PR,\r\n"     // FR and PH stay
      "87,L\r\n");     // a one-letter class names no class
  EXPECT_EQ(EstSpecialitePR(5), 1);
  EXPECT_EQ(EstSpecialiteAM(5), 1);
  EXPECT_STREQ(ClasseSpecialite(5, 1), "AM");
  EXPECT_STREQ(ClasseSpecialiteDetaillee(5, 0), "XY");
  // PR is asked for the family and AM is not, so the added AM class leaves the digit at 1.
  EXPECT_EQ(FamilleSpecialite(5), 1);

  EXPECT_EQ(EstSpecialitePH(93), 1);
  // The inclusion runs one way: an FR code is also PH, but a PH line does not make its codes FR.
  EXPECT_EQ(EstSpecialiteFR(93), 0);
  EXPECT_STREQ(ClasseSpecialite(93, 0), "PH");
  EXPECT_STREQ(ClasseSpecialiteDetaillee(99, 0), "PX");
  EXPECT_EQ(FamilleSpecialite(90), 2);

  // Code 0 has a line but no fallback applies to it, so the answer is the empty text; without the
  // line it would be "XX". A health centre still gives "CS", as the next check shows.
  EXPECT_STREQ(ClasseSpecialite(0, 0), "");
  EXPECT_STREQ(ClasseSpecialiteDetaillee(0, 1), "CS");
  EXPECT_STREQ(ClasseSpecialiteDetaillee(0, 0), "");

  EXPECT_EQ(EstSpecialiteLB(21), 1);
  EXPECT_STREQ(ClasseSpecialite(21, 0), "LB");
  // With no detailed text in the line, the fallback applies: 21 is in the fixed PR list, which
  // gives "ER" before LB is asked.
  EXPECT_STREQ(ClasseSpecialiteDetaillee(21, 0), "ER");
  EXPECT_EQ(FamilleSpecialite(21), 5);

  EXPECT_EQ(EstSpecialiteFR(65), 1);
  EXPECT_EQ(EstSpecialitePH(65), 1);
  EXPECT_EQ(EstSpecialitePR(65), 1);
  // Without the table 65 would give 2 through PH. The line makes it PR as well, and PR is asked
  // earlier.
  EXPECT_EQ(FamilleSpecialite(65), 1);

  EXPECT_EQ(EstSpecialiteLB(87), 0);
  // The classifier returns the column as it stands, while the predicates compare it with a whole
  // two-letter class, so "L" is shown but puts 87 in no family.
  EXPECT_STREQ(ClasseSpecialite(87, 0), "L");
  EXPECT_EQ(FamilleSpecialite(87), 0);
}

TEST_F(Specialites, without_a_tables_directory_the_fixed_lists_still_answer) {
  // Replaces the directory set by SetUp with one that was never created, a different case from an
  // existing directory without the table.
  RepertoireCharge_Definir("Tables", (tables_ / "absent").c_str());
  EXPECT_STREQ(ClasseSpecialite(69, 0), "PR");
  EXPECT_EQ(FamilleSpecialite(69), 4);
  EXPECT_EQ(EstSpecialiteLB(39), 1);
  EXPECT_STREQ(ClasseSpecialiteDetaillee(29, 0), "OY");
}

}  // namespace
