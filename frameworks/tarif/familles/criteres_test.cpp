// T5 lines and their criteria: parameters as read, and a matrix of criterion expressions and
// application dates against facts of the invoice and the act, each on a T5 line of its own built
// by the package builder.
#include <functional>

#include "essai_familles.h"

namespace thelvane::tarif::familles::essai {
namespace {

using Preparer = std::function<void(FactureA8&, ActeA8&)>;

// Marks the date as present without a calendar check, so a case can hand over an impossible day
// such as 30 February.
ParametreD date(uint16_t a, uint8_t m, uint8_t j) { return ParametreD{1, a, m, j}; }

class Criteres : public BancFamilles {
 protected:
  // Family M's T5M01 holds the given lines; the module is initialised over it.
  void poser_t5(const std::string& lignes) {
    // The lines are appended to what table_t5 yields, so the first one given becomes row 1. The
    // package must be in place before initialiser() runs over it.
    poser_package('M', [&](zuv::Package& p) { remplacer_tables(p, table_t5("T5M01") + lignes); });
    initialiser();
  }
  // What testing one line leaves behind. The act's diagnostics are flattened into one string, so a
  // single comparison checks their codes, labels, number and order.
  struct Issue {
    uint16_t statut;
    bool retenue;
    std::string diagnostics;
  };
  // Line `numero` of T5M01 read and tested for a fresh invoice and act (a service 1610 by
  // default), prepared first.
  Issue tester(uint64_t numero, const Preparer& preparer) {
    auto f = std::make_unique<FactureA8>();
    auto a = std::make_unique<ActeA8>();
    usSTSA8_InitFacture(f.get());
    // The package and the table name are set by hand and must be there before T5 is opened below.
    f->pPackageFamille = etat().GPackage[indice_famille('M')];
    std::strcpy(f->NomT5, "T5M01");
    // The act gets the addresses of the invoice's T4 and T11 handles, not their values, so a table
    // opened later through either one is seen by both. The invoice must therefore outlive the act.
    usSTSA8_InitActe(a.get(), &f->Tables[T4], &f->Tables[T11]);
    a->NumGroupe = 1610;
    // Runs after the defaults so that a case can override them, for instance with group 1620 in
    // place of 1610. An empty function is skipped.
    if (preparer) preparer(*f, *a);
    Issue r{};
    // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which does not
    // compile in a function returning an Issue.
    EXPECT_EQ(usSTSA8_OuvrirTableFacture(f.get(), T5), 0);
    EXPECT_TRUE(bSTSSIpkg_AtteindreLigne(f->Tables[T5], numero, nullptr, nullptr));
    LigneT5 l, retenue;
    usSTSA8_InitLigneT5(&l);
    // The retained line goes in freshly initialised, so finding it valid after the test of
    // criteria means that the line under test was kept.
    usSTSA8_InitLigneT5(&retenue);
    EXPECT_EQ(usSTSA8_LireLigneT5(f->Tables[T5], &l), 0);
    EXPECT_EQ(l.bValide, 1);
    r.statut = usSTSA8_TesterCriteres(&l, &retenue, f.get(), a.get());
    r.retenue = retenue.bValide;
    // CodeDiagnostic is the level digit, 'R' and the reason code. Skipping two characters turns
    // "1R0204" into "0204", which keeps the expectations independent of the level held in T11.
    for (uint8_t i = 0; i < a->Diagnostics.NbreDiag; ++i)
      r.diagnostics += std::string(a->Diagnostics.Entrees[i].CodeDiagnostic + 2) + ":" + a->Diagnostics.Entrees[i].Libelle + ";";
    usSTSA8_LibererLigneT5(&l);
    usSTSA8_LibererActe(a.get());
    usSTSA8_LibererFacture(f.get());
    return r;
  }
};

// A parameter word is odd when the parameter is present, and its value is the word halved toward
// zero: 21 gives 10, -3 gives -1, and 1 gives a present 0. The even words 20, 0 and -4 mean
// absent, which is not the same as a value of 0.
TEST_F(Criteres, ParametersAreTheOddWordsHalved) {
  poser_t5(ligne_t5("2024-01-01", 0, "003", {21, 20, -3, 1, 0, -4, 2000001, 7}, "00001234"));
  auto f = std::make_unique<FactureA8>();
  usSTSA8_InitFacture(f.get());
  f->pPackageFamille = etat().GPackage[indice_famille('M')];
  std::strcpy(f->NomT5, "T5M01");
  ASSERT_EQ(usSTSA8_OuvrirTableFacture(f.get(), T5), 0);
  ASSERT_TRUE(bSTSSIpkg_AtteindreLigne(f->Tables[T5], 1, nullptr, nullptr));
  LigneT5 l;
  usSTSA8_InitLigneT5(&l);
  ASSERT_EQ(usSTSA8_LireLigneT5(f->Tables[T5], &l), 0);
  EXPECT_EQ(l.bValide, 1);
  EXPECT_STREQ(l.NumFormule, "003");
  const struct {
    uint8_t present;
    int64_t valeur;
  } attendus[NB_PARAMETRES] = {{1, 10}, {0, 0}, {1, -1}, {1, 0}, {0, 0}, {0, 0}, {1, 1000000}, {1, 3}};
  for (int p = 0; p < NB_PARAMETRES; ++p) {
    // Failures are labelled with the parameter's number, which starts at 1, and not with the array
    // index.
    SCOPED_TRACE(p + 1);
    EXPECT_EQ(l.Parametres[p].bPresent, attendus[p].present);
    // For an absent parameter only the flag is checked; its value is left open.
    if (attendus[p].present) {
      EXPECT_EQ(l.Parametres[p].Valeur, attendus[p].valeur);
    }
  }
  EXPECT_TRUE(l.DateApplication.bPresent);
  EXPECT_EQ(l.DateApplication.Annee, 2024);
  usSTSA8_LibererLigneT5(&l);
  usSTSA8_LibererFacture(f.get());
}

// Each case gets a T5 row of its own and is run against a fresh invoice and act, so no state
// passes from one case to the next through them.
TEST_F(Criteres, ExpressionsAndDatesDecideWhetherALineApplies) {
  const Preparer aucun;
  // With the birth date fixed at 15 June 2000, the act's date alone sets the age: 14 June 2018 is
  // still 17 and 15 June 2018 is 18. The inner lambda copies d because the outer call has ended
  // when the case runs.
  const auto naissance = [](ParametreD d) { return [d](FactureA8& f, ActeA8& a) {
    f.DateNaissance = date(2000, 6, 15);
    a.DateExecution = d;
  }; };
  // A negative code leaves the invoice's field unset, which is how the missing datum case is made.
  const auto convention = [](int c) { return [c](FactureA8& f, ActeA8&) {
    if (c >= 0) f.CodeConventionnel = ParametreUC{1, uint8_t(c)};
  }; };
  // Criterion 14 compares this rate with operands two bytes wide: 0046 is 70, 0047 is 71 and 0050
  // is 80.
  const auto taux = [](FactureA8&, ActeA8& a) { a.TauxApplicable = ParametreL{1, 70}; };
  const auto le = [](ParametreD d) { return [d](FactureA8&, ActeA8& a) { a.DateExecution = d; }; };
  struct Cas {
    const char* nom;
    std::string date;  // application date of the line
    // Criterion number to expression, in hexadecimal: the operator's character first, then its
    // operands. "5B1241" is '[' with 0x12 = 18 and 0x41 = 65, and "7B010203" is '{' with 1, 2 and
    // 3. "7E" is '~', which takes no operand.
    std::map<int, std::string> criteres;
    Preparer preparer;
    // A malformed expression or date is expected as an error status, whereas a criterion that
    // fails or lacks its datum drops the line with status 0.
    uint16_t statut;
    bool applique;
    std::string diagnostics;
  } cas[] = {
      {"no criterion, no date", "", {}, aucun, 0, true, ""},
      {"age 17 below [18, 65]", "", {{11, "5B1241"}}, naissance(date(2018, 6, 14)), 0, false, ""},
      {"age 18 in [18, 65]", "", {{11, "5B1241"}}, naissance(date(2018, 6, 15)), 0, true, ""},
      {"age 65 in [18, 65]", "", {{11, "5B1241"}}, naissance(date(2065, 6, 15)), 0, true, ""},
      {"age 66 above [18, 65]", "", {{11, "5B1241"}}, naissance(date(2066, 6, 15)), 0, false, ""},
      {"born on the act's day: no age, only '~' holds", "", {{11, "7E"}}, naissance(date(2000, 6, 15)), 0, true, ""},
      {"'{' of three width-1 operands, one equal", "", {{7, "7B010203"}}, convention(2), 0, true, ""},
      {"'{', none equal", "", {{7, "7B010203"}}, convention(4), 0, false, ""},
      {"'}', one equal", "", {{7, "7D010203"}}, convention(2), 0, false, ""},
      {"'}', none equal", "", {{7, "7D010203"}}, convention(4), 0, true, ""},
      {"a missing datum: 0204 and the line dropped", "", {{7, "3D01"}}, convention(-1), 0, false,
       "0204:Donnee absente : Code conventionnel;"},
      {"criterion 1 would fail alone", "", {{1, "3D63"}},
       [](FactureA8& f, ActeA8&) { f.CodeSpecialiteFacture = ParametreUC{1, 1}; }, 0, false, ""},
      {"criterion 1 ignored beside criterion 6", "", {{1, "3D63"}, {6, "7E"}}, aucun, 0, true, ""},
      {"'~' on 9 without contract type", "", {{9, "7E"}}, aucun, 0, true, ""},
      {"'~' on 9 with a contract type", "", {{9, "7E"}},
       [](FactureA8& f, ActeA8&) {
         // Three bytes from the module's allocator, enough for the one digit and its terminator.
         f.TypeContrat = static_cast<char*>(pvSTSA8_malloc(3));
         std::strcpy(f.TypeContrat, "3");
       },
       0, false, ""},
      {"a flat travel allowance's coefficient is 100", "", {{4, "3D00000064"}},
       [](FactureA8&, ActeA8& a) { a.NumGroupe = 1620; }, 0, true, ""},
      {"a service without coefficient counts its preset 100", "", {{4, "3D00000064"}}, aucun, 0, true, ""},
      {"a service's code in four blanks", "", {{2, "3D43202020"}},
       [](FactureA8&, ActeA8& a) { a.CodePrestation = {1, "C"}; }, 0, true, ""},
      {"rate 70 '<' 80", "", {{14, "3C0050"}}, taux, 0, true, ""},
      {"rate 70 '>' 80", "", {{14, "3E0050"}}, taux, 0, false, ""},
      {"rate 70 '(' 70", "", {{14, "280046"}}, taux, 0, true, ""},
      {"rate 70 ')' 71", "", {{14, "290047"}}, taux, 0, false, ""},
      {"rate 70 '#' 70", "", {{14, "230046"}}, taux, 0, false, ""},
      {"an unknown operator", "", {{14, "3F0046"}}, taux, 0, false, ""},
      {"'[' shorter than its two operands", "", {{11, "5B12"}}, naissance(date(2020, 1, 1)), STSA8_ERR_INTERNE,
       false, ""},
      {"'=' without its operand", "", {{7, "3D"}}, convention(1), STSA8_ERR_INTERNE, false, ""},
      {"applied from the act's own date", "2024-03-01", {}, le(date(2024, 3, 1)), 0, true, ""},
      {"applied from the day after the act", "2024-03-02", {}, le(date(2024, 3, 1)), 0, false, ""},
      {"a dated line and an act without date", "2024-03-01", {}, aucun, 0, false,
       "0204:Donnee absente : Date d'ex\xe9" "cution;"},
      {"30 February is no date, not 1 March", "2024-03-01", {}, le(date(2024, 2, 30)), STSA8_ERR_INTERNE,
       false, ""},
  };
  std::string lignes;
  // Rows are written in the order of the cases, so case i sits on row i + 1, the number passed to
  // tester below. The formula and the last text are the same for all cases, as only dates and
  // criteria matter here.
  for (const auto& c : cas) lignes += ligne_t5(c.date, 0, "001", {}, "00001234", c.criteres);
  poser_t5(lignes);
  for (std::size_t i = 0; i < std::size(cas); ++i) {
    SCOPED_TRACE(cas[i].nom);
    const Issue r = tester(i + 1, cas[i].preparer);
    EXPECT_EQ(r.statut, cas[i].statut);
    EXPECT_EQ(r.retenue, cas[i].applique);
    EXPECT_EQ(r.diagnostics, cas[i].diagnostics);
  }
}

// Row 1 applies from January and rows 2 and 3 from the same day in March. The distinct formula
// numbers show which line ends up as the retained one.
TEST_F(Criteres, TwoDatedLinesAreOrderedByTheirDates) {
  poser_t5(ligne_t5("2024-01-01", 0, "001", {}, "L") + ligne_t5("2024-03-01", 0, "002", {}, "L") +
           ligne_t5("2024-03-01", 0, "003", {}, "L"));
  // A failed ASSERT leaves this lambda only, not the test that called it.
  auto lire = [&](TableOuverte* t, uint64_t n, LigneT5* l) {
    usSTSA8_InitLigneT5(l);
    ASSERT_TRUE(bSTSSIpkg_AtteindreLigne(t, n, nullptr, nullptr));
    ASSERT_EQ(usSTSA8_LireLigneT5(t, l), 0);
  };
  auto f = std::make_unique<FactureA8>();
  usSTSA8_InitFacture(f.get());
  f->pPackageFamille = etat().GPackage[indice_famille('M')];
  std::strcpy(f->NomT5, "T5M01");
  ASSERT_EQ(usSTSA8_OuvrirTableFacture(f.get(), T5), 0);
  LigneT5 retenue, mars, mars2;
  // The January line plays the one retained so far, and the two March lines are then offered to it
  // in turn.
  lire(f->Tables[T5], 1, &retenue);
  lire(f->Tables[T5], 2, &mars);
  lire(f->Tables[T5], 3, &mars2);
  // The later line replaces the retained one and is dropped.
  EXPECT_EQ(usSTSA8_TesterDateValidite(&mars, &retenue), 0);
  EXPECT_EQ(mars.bValide, 0);
  // The formula number proves that the content of row 2 was moved into the retained line, not just
  // that row 2 was marked invalid.
  EXPECT_STREQ(retenue.NumFormule, "002");
  // The same date: both stay, the current one still valid (ambiguous).
  EXPECT_EQ(usSTSA8_TesterDateValidite(&mars2, &retenue), 0);
  EXPECT_EQ(mars2.bValide, 1);
  EXPECT_STREQ(retenue.NumFormule, "002");
  // The three lines are released whatever their bValide says, and before the invoice whose table
  // they were read from.
  for (LigneT5* l : {&retenue, &mars, &mars2}) usSTSA8_LibererLigneT5(l);
  usSTSA8_LibererFacture(f.get());
}

}  // namespace
}  // namespace thelvane::tarif::familles::essai
