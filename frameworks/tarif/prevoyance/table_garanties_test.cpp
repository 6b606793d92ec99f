// The guarantee that covers an act (the guarantee table's exclusion and inclusion rows), the
// act's parameters from the card (ceiling and amounts) and from the formula table.
#include <cstring>

#include "essai_prevoyance.h"

namespace thelvane::tarif::prevoyance::essai {
namespace {

using Garanties = BancPrevoyance;

// A row of family MG: rule, guarantee, convention, coordination, care pathway, specialities
// (hex, "" for all), acts.
std::string ligne(char regle, int garantie, int convention = 9, int coordination = 9,
                  const std::string& parcours = "0", const std::string& specialites = "",
                  const std::vector<std::string>& actes = {}) {
  // The fields follow the order of columns 1 to 8 as the search reads them. The defaults 9, 9 and
  // "0" are the values that accept any convention, option and pathway, so a case sets only what it
  // tests.
  return "L MG|" + std::string(1, regle) + "|" + std::to_string(garantie) + "|" +
         std::to_string(convention) + "|" + std::to_string(coordination) + "|" + parcours + "|" +
         specialites + "|" + (actes.empty() ? "" : actes_hex(actes)) + "\n";
}

// Result of one search, with the guarantee back in the table's numbering from 1 so that 0 can mean
// none.
struct Recherche {
  int garantie;  // 0: none
  // The codes of all diagnostics joined together, so an unexpected extra one makes the comparison
  // fail too.
  std::string codes;
};

// Runs one search in table G1. A zero coordination or pathway stands for an absent value, while
// the convention is passed as present.
Recherche chercher(const std::string& acte, uint16_t specialite, uint16_t convention = 1,
                   char coordination = 0, char parcours = 0) {
  CodeActe code{1, {}};
  std::snprintf(code.Valeur, sizeof code.Valeur, "%s", acte.c_str());
  const ParametreU spe{1, specialite}, conv{1, convention};
  const ParametreC coord{uint8_t(coordination != 0), coordination},
      ips{uint8_t(parcours != 0), parcours};
  ParametreU g{};
  ListeDiagnostics8 l{};
  // The status must be 0 in each case: an exclusion, an ambiguity or an unknown speciality shows
  // in the guarantee and the diagnostics, not in the status.
  EXPECT_EQ(usZUV8_RechercheGarantie(&code, &spe, &conv, &coord, &ips, &g, &l, "G1"), 0);
  Recherche r{g.bPresent ? g.Valeur + 1 : 0, ""};
  for (uint8_t i = 0; i < l.NbreDiag; ++i) r.codes += l.Entrees[i].CodeDiagnostic;
  // The labels are counted blocks, so the list is released after its codes have been copied.
  usZUV8_LibererDiagnostic(&l);
  return r;
}

TEST_F(Garanties, ExclusionAndInclusionRows) {
  // One scenario per entry: the rows of G1, the act searched, the guarantee expected (0 for none)
  // and the diagnostic codes expected.
  struct Cas {
    const char* nom;
    std::string lignes;
    std::string acte = "C";
    int attendue;
    const char* codes = "";
  } cas[] = {
      {"E listing the act excludes", ligne('E', 1, 9, 9, "0", "", {"C"}) + ligne('T', 2), "C", 0},
      {"E not listing the act is skipped", ligne('E', 1, 9, 9, "0", "", {"V"}) + ligne('T', 2), "C", 2},
      {"F before the match", ligne('F', 1) + ligne('T', 2), "C", 0},
      {"F after the match cancels it", ligne('T', 2) + ligne('F', 1), "C", 0},
      {"I listing the act", ligne('I', 3, 9, 9, "0", "", {"K", "C"}), "C", 3},
      {"I not listing the act", ligne('I', 3, 9, 9, "0", "", {"K"}), "C", 0},
      {"J with the speciality listed", ligne('J', 4, 9, 9, "0", "x0102"), "C", 4},
      {"J without a speciality list", ligne('J', 4), "C", 0},
      {"T", ligne('T', 5), "C", 5},
      {"U", ligne('U', 32), "C", 32},
      {"other letters are ignored", ligne('X', 6) + ligne('T', 7), "C", 7},
      {"a list without the speciality skips the row", ligne('T', 8, 9, 9, "0", "x02") + ligne('U', 9), "C", 9},
      {"two matches", ligne('T', 1) + ligne('T', 2), "C", 0, "280316"},
      {"a two-letter act is completed with spaces", ligne('I', 3, 9, 9, "0", "", {"CS"}), "CS", 3},
      {"convention required", ligne('T', 2, 2), "C", 0},
      {"convention met", ligne('T', 2, 1), "C", 2},
  };
  for (const auto& c : cas) {
    // The source is rebuilt for each case, so the rows of one do not reach the next.
    reinitialiser(source_avec_g1(c.lignes));
    // Speciality 1 is searched, which is why the list x0102 accepts it and x02 makes the search
    // skip the row.
    const Recherche r = chercher(c.acte, 1);
    EXPECT_EQ(r.garantie, c.attendue) << c.nom;
    EXPECT_EQ(r.codes, c.codes) << c.nom;
  }
  // A speciality absent from T2.
  const Recherche r = chercher("C", 99);
  // The search ends at T2 for this speciality, so the G1 rows left by the last case have no
  // influence.
  EXPECT_EQ(r.garantie, 0);
  EXPECT_EQ(r.codes, "280317");
}

// Checks the two conditions on a single T row that accepts any act, so the outcome depends on them
// alone. Coordination 1 refuses both an absent option and 'N'; a pathway of one space accepts an
// absent indicator and refuses 'A'.
TEST_F(Garanties, CoordinationAndCarePathwayConditions) {
  struct Cas {
    int coordination;
    std::string parcours;
    char option, indicateur;
    int attendue;
  } cas[] = {
      {0, "0", 0, 0, 1},   {0, "0", 'N', 0, 1}, {0, "0", 'O', 0, 0}, {1, "0", 'O', 0, 1},
      {1, "0", 0, 0, 0},   {1, "0", 'N', 0, 0}, {9, "0", 'O', 0, 1}, {9, " ", 0, 0, 1},
      {9, " ", 0, 'A', 0}, {9, "0", 0, 'A', 1}, {9, "A", 0, 'A', 1}, {9, "A", 0, 'B', 0},
      {9, "A", 0, 0, 0},
  };
  for (const auto& c : cas) {
    reinitialiser(source_avec_g1(ligne('T', 1, 9, c.coordination, c.parcours)));
    EXPECT_EQ(chercher("C", 1, 1, c.option, c.indicateur).garantie, c.attendue)
        << c.coordination << " '" << c.parcours << "' " << c.option << " " << c.indicateur;
  }
}

// Provides an invoice and an act ready for the card computation; each test changes only the values
// it is about.
class Parametres : public BancPrevoyance {
 protected:
  void SetUp() override {
    BancPrevoyance::SetUp();
    initialiser();
    usZUV8_InitFacture(&f_, 0);
    a_ = Acte8{};
    // Index 0 is guarantee 1, the one marked as carried by the card below. With DR 4000, TR 3000
    // and MRO 1000, TM is 2000 and the default ceiling 3000.
    a_.Garantie = {1, 0};
    a_.DR = {1, 4000};
    a_.TR = {1, 3000};
    a_.MRO = {1, 1000};
    f_.GarantiesEnCarte[0] = 1;
    // State 1 keeps the branches for a card ahead of the tables out of the way; a test that wants
    // them sets 0.
    f_.EtatCompatibilite = 1;
  }
  void TearDown() override {
    // Diagnostics own their labels, so the act's list and the invoice are released before the base
    // class tears the bench down.
    usZUV8_LibererDiagnostic(&a_.Diagnostics);
    usZUV8_LibererFacture(&f_);
    BancPrevoyance::TearDown();
  }
  Facture8 f_{};
  Acte8 a_{};
};

TEST_F(Parametres, CeilingFromTheCard) {
  // No ceiling value: DR - MRO.
  ASSERT_EQ(usZUV8_LectureParamDansRUF(&f_, &a_), 0);
  EXPECT_EQ(a_.Parametres[PLAFOND].Valeur, 3000);
  EXPECT_EQ(a_.TM.Valeur, 2000);
  EXPECT_STREQ(a_.NumFormule, "090");
  // Lump 10 euros and DR% 50: 1000 + 2000.
  f_.Plafond[FORFAIT][0] = {1, 10};
  f_.Plafond[P_DR][0] = {1, 50};
  f_.Montant[P_TR][0] = {1, 80};
  ASSERT_EQ(usZUV8_LectureParamDansRUF(&f_, &a_), 0);
  // The total happens to equal the earlier default of 3000; the TR% check that follows shows that
  // the second call did refill the parameters.
  EXPECT_EQ(a_.Parametres[PLAFOND].Valeur, 3000);
  EXPECT_EQ(a_.Parametres[P_TR].Valeur, 8000);
  // DR% is not among the card's amounts here, yet the parameter comes out present with 0.
  EXPECT_EQ(a_.Parametres[P_DR].bPresent, 1);
  EXPECT_EQ(a_.Parametres[P_DR].Valeur, 0);
  // MTM% and DNR% take no part in the ceiling; a present MTM% alone gives DR - MRO.
  f_.Plafond[FORFAIT][0] = {};
  f_.Plafond[P_DR][0] = {};
  f_.Plafond[P_MTM][0] = {1, 50};
  ASSERT_EQ(usZUV8_LectureParamDansRUF(&f_, &a_), 0);
  EXPECT_EQ(a_.Parametres[PLAFOND].Valeur, 3000);
  // TM% 25 of TM = 2000 and PA% 10 of PA 1234: 500 + 123.4 + 0.5 -> 623.
  f_.Plafond[P_TM][0] = {1, 25};
  f_.Plafond[P_PA][0] = {1, 10};
  // Without PA the 10% term would submit 0113 and block, and the ceiling would keep its previous
  // value.
  f_.PA = {1, 1234};
  ASSERT_EQ(usZUV8_LectureParamDansRUF(&f_, &a_), 0);
  EXPECT_EQ(a_.Parametres[PLAFOND].Valeur, 623);
}

TEST_F(Parametres, MissingDataAndMissingGuarantee) {
  // Three percentages whose base amounts are all missing: TC is reported on the act, PMSS and PA
  // on the invoice.
  f_.Plafond[P_TC][0] = {1, 100};
  f_.Plafond[P_PMSS][0] = {1, 5};
  f_.Plafond[P_PA][0] = {1, 5};
  usZUV8_LectureParamDansRUF(&f_, &a_);
  EXPECT_STREQ(a_.Diagnostics.Entrees[0].CodeDiagnostic, "280105");
  EXPECT_EQ(f_.Diagnostics.NbreDiag, 2);
  EXPECT_STREQ(f_.Diagnostics.Entrees[0].CodeDiagnostic, "280108");
  EXPECT_STREQ(f_.Diagnostics.Entrees[1].CodeDiagnostic, "280113");
  EXPECT_EQ(a_.Parametres[PLAFOND].bPresent, 0) << "nothing computed once blocked";
  // Both lists are released before the act is overwritten, since the assignment would lose the
  // label pointers; it also lets the next checks start at entry 0.
  usZUV8_LibererDiagnostic(&a_.Diagnostics);
  usZUV8_LibererDiagnostic(&f_.Diagnostics);
  // A guarantee the card does not carry: settled at 0; with the card ahead of the tables, the
  // update is required.
  a_ = Acte8{};
  // Index 4 is guarantee 5, which the fixture did not mark as carried by the card.
  a_.Garantie = {1, 4};
  f_.EtatCompatibilite = 0;
  // Set to 1 beforehand so that the final check sees the call clear it.
  f_.bFormater1321 = 1;
  usZUV8_LectureParamDansRUF(&f_, &a_);
  EXPECT_EQ(a_.bRegleSansCalcul, 1);
  EXPECT_EQ(a_.MontantAMC.bPresent, 1);
  EXPECT_EQ(a_.MontantAMC.Valeur, 0);
  EXPECT_STREQ(a_.Diagnostics.Entrees[0].CodeDiagnostic, "180307");
  EXPECT_STREQ(f_.Diagnostics.Entrees[0].CodeDiagnostic, "280316");
  EXPECT_EQ(f_.bFormater1321, 0);
}

TEST_F(Parametres, FormulaTableCompletesTheRequestParameters) {
  // Formula 002: ceiling, TR% (word 2001) and lump expected from the request.
  ParametreL p[NB_TYPES] = {};
  p[P_TR] = {1, 5000};
  ListeDiagnostics8 l{};
  EXPECT_EQ(usZUV8_LectureParamDansTable(p, "002", &l), 1);
  // Diagnostics follow the order of the types: the ceiling is type 0 and the lump sum type 6. TR%
  // was supplied, so it is not reported.
  ASSERT_EQ(l.NbreDiag, 2);
  EXPECT_STREQ(l.Entrees[0].CodeDiagnostic, "280104");
  EXPECT_STREQ(l.Entrees[0].Libelle, "Parametre de formule absent : Plafond");
  EXPECT_STREQ(l.Entrees[1].Libelle, "Parametre de formule absent : Montant du forfait");
  // The word for DR% is even and fixes the value 0, so the parameter becomes present although the
  // caller gave nothing.
  EXPECT_EQ(p[P_DR].Valeur, 0);
  EXPECT_EQ(p[P_DR].bPresent, 1);
  usZUV8_LibererDiagnostic(&l);
  // Formula 003: DR% fixed by the word 3000 (1500); a value given for it stays, with 0112.
  ParametreL q[NB_TYPES] = {};
  q[P_DR] = {1, 7000};
  q[FORFAIT] = {1, 100};
  // A diagnostic does not change the result: 1 only says that the formula's row was found.
  EXPECT_EQ(usZUV8_LectureParamDansTable(q, "003", &l), 1);
  EXPECT_EQ(q[P_DR].Valeur, 7000);
  ASSERT_EQ(l.NbreDiag, 1);
  EXPECT_STREQ(l.Entrees[0].Libelle, "Parametre de formule errone : Pourcentage DR");
  usZUV8_LibererDiagnostic(&l);
  ParametreL r[NB_TYPES] = {};
  r[FORFAIT] = {1, 100};
  EXPECT_EQ(usZUV8_LectureParamDansTable(r, "003", &l), 1);
  // The word 3000 is even, so with no value from the caller DR% takes half of it.
  EXPECT_EQ(r[P_DR].Valeur, 1500);
  EXPECT_EQ(l.NbreDiag, 0);
  // An unknown formula gives 0 before any parameter is touched.
  EXPECT_EQ(usZUV8_LectureParamDansTable(r, "777", &l), 0);
}

}  // namespace
}  // namespace thelvane::tarif::prevoyance::essai
