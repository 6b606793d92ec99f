// The input analysis: typed readings of one field, the group analysers into the invoice and act
// records, the invoice walk (the group met last wins), group 109's codes and the date routines.
#include "essai_familles.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::familles::essai {
namespace {

// A zone of the given groups loaded read-only, positioned on its first group.
struct Lecteur {
  // The analysers receive a pointer to z and read the current group, so octets is a member rather
  // than a local: the loaded bytes last as long as the zone. ZONE_LECTURE comes with no allocator,
  // since nothing is written here.
  explicit Lecteur(const std::vector<Groupe>& groupes) : octets(zone(groupes)) {
    EXPECT_EQ(usSTSSIzon_ChargerZone(&z, reinterpret_cast<uint8_t*>(octets.data()), octets.size(),
                                     ZONE_LECTURE, nullptr),
              0);
    uint16_t numero = 0;
    uint8_t n = 0;
    // The readings take a field number but no group number; without this step they would have no
    // current group to read from.
    EXPECT_TRUE(bSTSSIzon_AvancerGroupeSuivant(&z, &numero, &n));
  }
  std::string octets;
  ContexteZone z{};
};

// One text goes through four readings. LectureU keeps the low 16 bits and LectureUC the low 8 of
// the same number: 12345678 is 0xBC614E, so u is 0x614E (24910) and uc is 0x4E (78), while
// LectureL gives 12345678 whole.
TEST(AnalyseFamilles, TypedReadingsOfOneField) {
  struct Cas {
    std::string texte;
    uint8_t u_present;
    uint16_t u;
    uint8_t l_present;
    int64_t l;
    uint8_t c_present;
  } cas[] = {
      {"65537", 1, 1, 1, 65537, 0},        // kept on 16 bits
      {"123456789", 0, 0, 0, 0, 0},        // nine digits: too long, absent
      {"", 0, 0, 0, 0, 0},                 // empty: absent
      {"-12", 1, uint16_t(-12), 1, -12, 0},
      {"abc", 1, 0, 1, 0, 0},              // present, no number
      {"7", 1, 7, 1, 7, 1},
      {" ", 1, 0, 1, 0, 0},                // a blank character is no character
      {"12345678", 1, uint16_t(12345678), 1, 12345678, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE("'" + c.texte + "'");
    Lecteur l({{1, {c.texte}}});
    ParametreU u{};
    ParametreL v{};
    ParametreC ch{};
    ParametreUC uc{};
    // The code is 0 for the absent rows too: absence is told by bPresent, not by the return value.
    EXPECT_EQ(usSTSA8_LectureU(&u, 1, &l.z), 0);
    EXPECT_EQ(usSTSA8_LectureL(&v, 1, &l.z), 0);
    EXPECT_EQ(usSTSA8_LectureC(&ch, 1, &l.z), 0);
    usSTSA8_LectureUC(&uc, 1, &l.z);
    EXPECT_EQ(u.bPresent, c.u_present);
    // An absent field promises nothing about Valeur, so the value is compared only behind the
    // presence flag.
    if (u.bPresent) {
      EXPECT_EQ(u.Valeur, c.u);
    }
    EXPECT_EQ(uc.bPresent, c.u_present);
    if (uc.bPresent) {
      EXPECT_EQ(uc.Valeur, uint8_t(c.u));
    }
    EXPECT_EQ(v.bPresent, c.l_present);
    if (v.bPresent) {
      EXPECT_EQ(v.Valeur, c.l);
    }
    // Only the presence of the character is checked. "7" is the one row that has it; "abc" and
    // "-12" are too long for a single character.
    EXPECT_EQ(ch.bPresent, c.c_present);
  }
  // A field the group lacks is absent.
  Lecteur l({{1, {"1"}}});
  ParametreL v{};
  usSTSA8_LectureL(&v, 2, &l.z);
  EXPECT_EQ(v.bPresent, 0);
}

TEST(AnalyseFamilles, TextsAndDates) {
  Lecteur l({{1, {"   ", " AB ", "ABCDEFGHI", "00000000", "2024021", "20240230", "202402291230",
                  "2024022912301", "2024AB15"}}});
  // Twenty bytes leave room for the maximum of 8 passed below and its final nul.
  char t[20];
  usSTSA8_LectureCh(t, 8, 1, &l.z);
  EXPECT_STREQ(t, "");  // only blanks: empty
  usSTSA8_LectureCh111(t, 8, 1, &l.z);
  EXPECT_STREQ(t, "   ");  // group 111's reading keeps them
  usSTSA8_LectureCh(t, 8, 2, &l.z);
  EXPECT_STREQ(t, " AB ");
  usSTSA8_LectureCh(t, 8, 3, &l.z);
  EXPECT_STREQ(t, "");  // longer than its maximum: absent, not cut
  ParametreD d{};
  // The fields 4 to 9 of the group above. Zeros (4), seven characters (5) and thirteen (8) are
  // absent; twelve characters (7) give the date and drop the time. Fields 6 and 9 show that
  // present does not mean valid: 30 February is kept as read, and "AB" reads as month 0.
  struct Cas {
    uint8_t champ;
    uint8_t present;
    unsigned annee, mois, jour;
    uint16_t valide;
  } cas[] = {{4, 0, 0, 0, 0, 0},         {5, 0, 0, 0, 0, 0},         {6, 1, 2024, 2, 30, 0},
             {7, 1, 2024, 2, 29, 1},     {8, 0, 0, 0, 0, 0},         {9, 1, 2024, 0, 15, 0}};
  for (const auto& c : cas) {
    SCOPED_TRACE(int(c.champ));
    // The same d serves all rows, so field 8, read just after the valid field 7, must also clear
    // the presence left behind.
    usSTSA8_LectureD(&d, c.champ, &l.z);
    EXPECT_EQ(d.bPresent, c.present);
    if (d.bPresent) {
      EXPECT_EQ(d.Annee, c.annee);
      EXPECT_EQ(d.Mois, c.mois);
      EXPECT_EQ(d.Jour, c.jour);
    }
    // Validity is asked for absent dates as well, and the answer must be 0 for them.
    EXPECT_EQ(usSTSA8_DateValide(d), c.valide);
  }
}

// Arguments come as day, month, year, whereas ParametreD holds presence, year, month, day; the
// helper reverses them and marks the date present.
ParametreD date(unsigned j, unsigned m, unsigned a) { return ParametreD{1, uint16_t(a), uint8_t(m), uint8_t(j)}; }

// 29 February covers the whole leap rule: 2000 divides by 400 and has it, 1900 divides by 100 only
// and has not, 2024 has it, 2023 has not.
TEST(AnalyseFamilles, CalendarComparisonAndAge) {
  EXPECT_EQ(usSTSA8_DateValide(date(29, 2, 2000)), 1);
  EXPECT_EQ(usSTSA8_DateValide(date(29, 2, 2024)), 1);
  EXPECT_EQ(usSTSA8_DateValide(date(29, 2, 1900)), 0);
  EXPECT_EQ(usSTSA8_DateValide(date(29, 2, 2023)), 0);
  EXPECT_EQ(usSTSA8_DateValide(date(31, 4, 2024)), 0);
  EXPECT_EQ(usSTSA8_DateValide(date(31, 12, 2024)), 1);
  EXPECT_EQ(usSTSA8_DateValide(date(0, 1, 2024)), 0);
  EXPECT_EQ(usSTSA8_DateValide(date(1, 13, 2024)), 0);
  EXPECT_EQ(usSTSA8_DateValide(ParametreD{}), 0);
  // The result names the later date: 2 for the second, 1 for the first, 0 when equal. The year
  // outweighs month and day, as 31/12/2023 comes before 1/1/2024.
  EXPECT_EQ(usSTSA8_CompareDate(date(31, 12, 2023), date(1, 1, 2024)), 2);
  EXPECT_EQ(usSTSA8_CompareDate(date(1, 1, 2024), date(31, 12, 2023)), 1);
  EXPECT_EQ(usSTSA8_CompareDate(date(1, 1, 2024), date(1, 1, 2024)), 0);
  // An absent date cannot be ordered and gives 0xFFFF, so a caller must not treat every non-zero
  // result as an order.
  EXPECT_EQ(usSTSA8_CompareDate(date(1, 1, 2024), ParametreD{}), 0xFFFF);
  // Age counts completed years: 2024 - 2000 = 24, less one until the birthday itself. 14 June
  // gives 23 and 15 June 24; 1 May gives 23 through the month although the day is smaller.
  EXPECT_EQ(usSTSA8_CalculeAge(date(15, 6, 2000), date(14, 6, 2024)), 23);
  EXPECT_EQ(usSTSA8_CalculeAge(date(15, 6, 2000), date(15, 6, 2024)), 24);
  EXPECT_EQ(usSTSA8_CalculeAge(date(15, 6, 2000), date(1, 5, 2024)), 23);
}

TEST(AnalyseFamilles, FormulaParametersKeepTheFirstAndNameTheLastError) {
  // Field 2 is the formula number, field 3 the declared count, then come number and value pairs.
  // In the first row 2=500 is stored, 9 is refused and named, then the second 2 is refused in its
  // turn: 500 stays and the error ends at 2.
  struct Cas {
    const char* nom;
    std::vector<std::string> champs;
    std::vector<std::pair<int, int64_t>> parametres;  // present parameters (number, value)
    int errone;                                       // -1: none
  } cas[] = {
      {"2, 9 and 2", {"1", "001", "3", "2", "500", "9", "700", "2", "800"}, {{2, 500}}, 2},
      {"9 then 0: both refused, the last named", {"1", "001", "2", "9", "1", "0", "5"}, {}, 0},
      {"none declared", {"1", "001", "0", "1", "5"}, {}, -1},
      {"an absent number is passed over", {"1", "001", "2", "", "9", "3", "250"}, {{3, 250}}, -1},
      {"more declared than given", {"1", "001", "200", "1", "100"}, {{1, 100}}, -1},
      {"a number kept on 8 bits", {"1", "001", "1", "257", "40"}, {{1, 40}}, -1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Lecteur l({{3710, c.champs}});
    FormuleA8 f;
    usSTSA8_InitFormule(&f, nullptr);
    EXPECT_EQ(usSTSA8_Analyse3710(&f, &l.z), 0);
    EXPECT_STREQ(f.NumFormule, "001");
    // All the slots are checked, not only the expected ones, so a value stored under a wrong
    // number is caught. Number p sits at index p - 1.
    for (int p = 1; p <= NB_PARAMETRES; ++p) {
      // -1 stands for an absent parameter, which works because the expected values in the table
      // are not negative.
      int64_t attendu = -1;
      for (const auto& [n, v] : c.parametres)
        if (n == p) attendu = v;
      EXPECT_EQ(f.Parametres[p - 1].bPresent, attendu >= 0) << p;
      if (attendu >= 0) {
        EXPECT_EQ(f.Parametres[p - 1].Valeur, attendu) << p;
      }
    }
    // The erroneous number 0 is a real result (second row), so presence has to be tested apart
    // from the value; hence -1 for none.
    EXPECT_EQ(f.ParametreErrone.bPresent, c.errone >= 0);
    if (c.errone >= 0) {
      EXPECT_EQ(f.ParametreErrone.Valeur, c.errone);
    }
  }
}

TEST(AnalyseFamilles, ActGroupsReadTheirOwnFields) {
  ActeA8* a = new ActeA8;
  usSTSA8_InitActe(a, nullptr, nullptr);
  {
    // Field 3 is left out on purpose, along with 7 to 11, so that the coefficient can be seen
    // keeping its preset value.
    Lecteur l({{1610, champs(15, {{1, "3"}, {2, "20240115"}, {4, "C "}, {5, "N"}, {6, "2500"},
                                  {12, "2000"}, {13, "70"}, {14, "1400"}, {15, "600"}})}});
    usSTSA8_Analyse1610(a, &l.z);
  }
  EXPECT_STREQ(a->NumPrestation, "3");
  EXPECT_EQ(a->DateExecution.Jour, 15);
  EXPECT_EQ(a->CodePrestation.bPresent, 1);
  EXPECT_STREQ(a->CodePrestation.Valeur, "C ");
  EXPECT_EQ(a->CodeComplementPrestation.Valeur, 'N');
  EXPECT_EQ(a->Coefficient.bPresent, 0);
  EXPECT_EQ(a->Coefficient.Valeur, 100) << "preset while absent";
  EXPECT_EQ(a->DR.Valeur, 2500);
  EXPECT_EQ(a->TR.Valeur, 2000);
  EXPECT_EQ(a->TauxApplicable.Valeur, 70);
  EXPECT_EQ(a->MRO.Valeur, 1400);
  EXPECT_EQ(a->MontantAMC.Valeur, 600);
  usSTSA8_LibererActe(a);
  // The act is emptied and set up afresh so that group 1630 is seen alone: MontantAMC, 600 after
  // group 1610, has to be absent again below.
  usSTSA8_InitActe(a, nullptr, nullptr);
  {
    // Group 1630 has its actual expense in field 5; 1620 in field 4.
    Lecteur l({{1630, champs(10, {{1, "4"}, {3, "IK"}, {4, "11"}, {5, "900"}, {7, "800"}, {9, "500"}})}});
    usSTSA8_Analyse1630(a, &l.z);
  }
  EXPECT_EQ(a->DR.Valeur, 900);
  EXPECT_STREQ(a->CodePrestation.Valeur, "IK");
  EXPECT_EQ(a->MontantAMC.bPresent, 0);
  {
    Lecteur l({{2100, {"1", "ABCD1234567890"}}});  // 14 characters: too long for a code
    usSTSA8_Analyse2100(a, &l.z);
  }
  EXPECT_STREQ(a->CodeDetailActe, "");
  {
    // Group 1740 fills the same CodeDetailActe as group 2100, from its field 3; thirteen
    // characters are accepted where fourteen were refused.
    Lecteur l({{1740, {"1", "", "3400930000000"}}});
    usSTSA8_Analyse1740(a, &l.z);
  }
  EXPECT_STREQ(a->CodeDetailActe, "3400930000000");
  usSTSA8_LibererActe(a);
  delete a;
  // The balance of allocations must return to zero once the act is released; anything above it is
  // a text left behind.
  EXPECT_EQ(cadre().nb_alloc, 0u);
}

class AnalyseFacture : public ::testing::Test {
 protected:
  // Starts from a fresh invoice without releasing the former one, so a test that calls it again
  // must first call usSTSA8_LibererFacture.
  void analyser(const std::vector<Groupe>& groupes) {
    octets_ = zone(groupes);
    ContexteZone z{};
    // ASSERT leaves this helper only, not the calling test, which then goes on with f_ as it was.
    ASSERT_EQ(usSTSSIzon_ChargerZone(&z, reinterpret_cast<uint8_t*>(octets_.data()), octets_.size(),
                                     ZONE_LECTURE, nullptr),
              0);
    usSTSA8_InitFacture(&f_);
    EXPECT_EQ(usSTSA8_AnalyserFacture(&f_, &z), 0);
  }
  void TearDown() override {
    // Releases the last invoice of each test; earlier ones in the same test are released by the
    // test itself, or the count below would not be zero.
    usSTSA8_LibererFacture(&f_);
    EXPECT_EQ(cadre().nb_alloc, 0u);
  }
  std::string octets_;
  FactureA8 f_{};
};

TEST_F(AnalyseFacture, TheGroupMetLastGivesTheServicesOfTheContract) {
  analyser({{107, {"MUT1", "ONNO", "20", "7", "0012345678"}},
            {109, champs(12, {{11, "3"}, {12, "02102"}})},
            {101, champs(12, {{10, "1"}, {11, "  "}, {12, "4567"}})}});
  EXPECT_STREQ(f_.IdentificationMutuelle, "MUT1");
  EXPECT_STREQ(f_.GarantieEffective, "ONNO");
  EXPECT_EQ(f_.IndicateurTraitementMutuelle.Valeur, 20);
  EXPECT_STREQ(f_.cServicesAssocies, "02102");
  EXPECT_EQ(f_.TypeServicesAssocies.Valeur, '3');
  EXPECT_TRUE(f_.bGroupe107 && f_.bGroupe109);
  // Group 101 after 109 replaces the codes 109 gave; its blank fund reads as absent.
  EXPECT_EQ(f_.CodeRegime.Valeur, 1);
  // Absent is the point here: the blank of group 101 also removes a value, instead of leaving the
  // earlier one in place.
  EXPECT_EQ(f_.CodeCaisse.bPresent, 0);
  EXPECT_EQ(f_.CodeCentre.Valeur, 4567);
}

TEST_F(AnalyseFacture, Group109GivesRegimeFundAndCentre) {
  // The text is cut by position: "03123456789" gives regime 03, fund 123 and centre 4567, and the
  // last two characters are not used. In "991234" the single 4 after the fund is not enough for a
  // centre.
  struct Cas {
    const char* services;
    uint8_t regime_present;
    uint8_t regime;
    const char* caisse;  // null: absent
    int centre;          // -1: absent
  } cas[] = {
      {"03123456789", 1, 3, "123", 4567},
      {"991234", 1, 99, "123", -1},
      {"0212", 1, 2, "1", -1},
      {"01999", 1, 1, nullptr, -1},
      {"0", 0, 0, nullptr, -1},
      {"X1", 0, 0, nullptr, -1},  // not two digits: no regime code
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.services);
    // On the first turn this releases the empty f_, later the invoice of the row before; the last
    // row is left to TearDown.
    usSTSA8_LibererFacture(&f_);
    analyser({{109, champs(12, {{12, c.services}})}});
    EXPECT_EQ(f_.CodeRegime.bPresent, c.regime_present);
    if (c.regime_present) {
      EXPECT_EQ(f_.CodeRegime.Valeur, c.regime);
    }
    EXPECT_EQ(f_.CodeCaisse.bPresent, c.caisse != nullptr);
    if (c.caisse != nullptr) {
      EXPECT_STREQ(f_.CodeCaisse.Valeur, c.caisse);
    }
    EXPECT_EQ(f_.CodeCentre.bPresent, c.centre >= 0);
    if (c.centre >= 0) {
      EXPECT_EQ(f_.CodeCentre.Valeur, c.centre);
    }
  }
}

TEST_F(AnalyseFacture, InvoiceGroups) {
  // Group 1321 appears twice so that its second contract type has to replace an allocated text,
  // and group 1513 has an empty field so that its flag can come from the group alone.
  analyser({{2, champs(14, {{4, "3"}, {14, "26"}})},
            {104, champs(12, {{12, "20000615"}})},
            {111, {std::string(116, 'A')}},
            {1120, champs(6, {{5, "1"}, {6, "26"}})},
            {1130, champs(8, {{8, "70"}})},
            {1321, champs(5, {{1, "12"}, {5, "PXHX"}})},
            {1321, champs(5, {{1, "3"}, {5, "PX2X"}})},
            {1410, {"2"}},
            {1513, {""}},
            {3500, {"641"}},
            {3700, {"", "O"}},
            {3720, {"1"}},
            {3730, {"385000"}}});
  EXPECT_EQ(f_.SecteurActivite.Valeur, 3);
  EXPECT_EQ(f_.CodeSpecialiteCPS.Valeur, 26);
  EXPECT_EQ(f_.DateNaissance.Annee, 2000);
  EXPECT_STREQ(f_.ZoneCommune, "") << "a common zone over 115 characters is no zone";
  EXPECT_EQ(f_.bGroupe111, 0);
  EXPECT_EQ(f_.CodeConventionnel.Valeur, 1);
  EXPECT_EQ(f_.CodeSpecialiteFacture.Valeur, 26);
  EXPECT_EQ(f_.CodeSituation.Valeur, 70);
  // Stops the test on a null pointer, since the string comparison after it would read through it.
  ASSERT_NE(f_.TypeContrat, nullptr);
  EXPECT_STREQ(f_.TypeContrat, "3");
  EXPECT_EQ(cadre().nb_alloc, 1u) << "the first contract type was released";
  EXPECT_STREQ(f_.DonneesAMCZone2, "PX2X");
  EXPECT_EQ(f_.CadreRemboursement.Valeur, '2');
  EXPECT_TRUE(f_.bGroupe1513 && !f_.bGroupe1511);
  EXPECT_EQ(f_.NumeroCaisseExecutant.Valeur, 641);
  EXPECT_EQ(f_.TopMedecinReferent.Valeur, 'O');
  EXPECT_EQ(f_.bGroupe3720, 1);
  EXPECT_EQ(f_.PMSS.Valeur, 385000);
  usSTSA8_LibererFacture(&f_);
  analyser({{111, {std::string(20, ' ')}}});
  EXPECT_EQ(f_.bGroupe111, 0) << "a zone of blanks";
  usSTSA8_LibererFacture(&f_);
  // Leading blanks do not make a zone empty as long as one other character follows, while a blank
  // contract type leaves the pointer null and allocates nothing.
  analyser({{111, {"  A"}}, {1321, champs(5, {{1, " "}})}});
  EXPECT_EQ(f_.bGroupe111, 1);
  EXPECT_EQ(f_.TypeContrat, nullptr);
}

}  // namespace
}  // namespace thelvane::tarif::familles::essai
