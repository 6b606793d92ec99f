// The price and base rules over the test norm. The bases of an association (C-Base) and the unit
// prices (PROD840) are checked twice: against the amounts worked out by hand beside each case,
// and against the independent python3 model (modele_bases.py) fed with the norm's values that
// each case names (price, rate factors and flat amounts of the modifiers, coefficient,
// supplement, non-contracted amount and rate, overseas coefficient).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controles_python_test.h"
#include "regles.h"
#include "norme_test.h"
#include "regles_test.h"
#include "statuts_regles.h"
#include "facture.h"

namespace {

using regles::test::Norme;
using regles::test::verifierErreur;

// One pricing date for the whole suite. The norm's values are looked up by date, so the amounts
// worked out by hand hold for this day, while the failure cases pass 1 January 2009 to reach a
// date without history.
const Date JOUR(2024, 6, 3);
// An association keeps references to its key values: they outlive it.
const Code ACTIVITE("1"), PS("PS1");
// Overflow is a status beside a result, not instead of one: the cases that expect it also expect
// the amount to be written in full, 100000.
constexpr uint16_t DEPASSEMENT = regles::REGLES_ERR_DEPASSEMENT;

// Keeps the codes in the order given, and that order matters. Only the first four pricing
// modifiers count, so in J, K, Z, U, F the final F is dropped and its 19.06 never reaches the
// base.
ListeCodes L(std::initializer_list<const char*> valeurs) {
  ListeCodes l;
  for (const char* v : valeurs) l.ajouterElement(Code(v));
  return l;
}
Code C(const char* c) { return Code(c); }

// The norm with a flat amount of 20.00 for non-contracted professionals from mid-2015.
std::string normeForfaitNC() {
  // Only the flat amount changes, from 0 to 20, while the rate stays at 0.7. A different result
  // between the two norms therefore comes from the flat amount alone.
  return regles::test::normeChangee("t013_reductions_nc.txt", "LIGNE J:20150701 J:00000000 D:0 D:0.7",
                                    "LIGNE J:20150701 J:00000000 D:20 D:0.7");
}

// One line of an association and the norm's values its base is made of.
struct LigneBase {
  // The cases fill these fields by position, so inserting or reordering a field shifts the values
  // of every case that follows the same layout.
  const char* acte;
  // Set directly on the line as its unit price, not looked up in the norm. This lets one act be
  // tried at several prices, such as ZBAA005 at 30, 20 and 15.
  double prix;
  ListeCodes modificateurs = {};
  const char* codeAssociation = "";
  const char* codeRemboursement = "";
  const char* supplementCharges = "";
  long grille = 1;
  // What the model is given: the coefficient, supplement, rate factors and flat amounts.
  const char* coefficient = "1";
  // Kept as text because it is pasted unchanged into the model's input line. The supplement and
  // the other model values must agree by hand with the act and codes above, as nothing here
  // derives one from the other.
  const char* supplement = "0";
  // Comma-separated, with "-" for none, and limited to the modifiers that count. The model is thus
  // told which modifiers were kept, and the hand-worked amounts are what check that selection.
  const char* facteurs = "-";
  const char* forfaits = "-";
  // The results worked out by hand; a non-reimbursable line has three zeros.
  double base = 0, horsForfait = 0, theorique = 0;
  // When false, the three expected amounts are zero and the line is left out of the model's input,
  // since there is no calculation to reproduce.
  bool remboursable = true;
};

struct CasBase {
  const char* quoi;
  const char* convention;
  std::vector<LigneBase> lignes;
  uint16_t statut = 0;
  // Selects both the norm the rules read and the flat amount given to the model, 20 or 0. Setting
  // them apart would make the two sides calculate from different data.
  bool forfaitNC = false;  // the norm with the non-contracted flat amount
};

class Tarifs : public ::testing::Test {
 protected:
  // Both norms are built once and shared by the tests of the suite. The tests only read from them,
  // and each creates its own Tarification on top.
  static void SetUpTestSuite() {
    norme_ = new Norme();
    normeNC_ = new Norme(normeForfaitNC());
  }
  static void TearDownTestSuite() {
    delete norme_;
    delete normeNC_;
    // Cleared after deletion so that no dangling pointer remains once the suite is over.
    norme_ = normeNC_ = nullptr;
  }
  static Norme* norme_;
  static Norme* normeNC_;
};

Norme* Tarifs::norme_ = nullptr;
Norme* Tarifs::normeNC_ = nullptr;

// The python model over `lignes`: "OK <n>".
void modele(const std::vector<std::string>& lignes) {
  // The folder is a local object, so the input file has to be written and the script finished
  // before this function returns.
  thelvane::test::DossierTemporaire dossier;
  const std::string fichier = dossier / "bases.txt";
  std::string texte;
  for (const std::string& l : lignes) texte += l + "\n";
  thelvane::test::ecrire_fichier(fichier, texte);
  std::string sortie;
  const std::string script = thelvane::test::dossier_sources() + "/frameworks/actrules/regles/modele_bases.py";
  // The script's output is added to the failure message, which is where the line that disagrees
  // can be looked for.
  EXPECT_EQ(vod::test::python3({script, fichier}, sortie), 0) << sortie;
  // The count is part of the check: a model that skipped a line would still exit normally but
  // would report a smaller number.
  EXPECT_EQ(sortie, "OK " + std::to_string(lignes.size()) + "\n");
}

// Factors add up by their excess over 1: 1.2 and 1.5 give 1 + 0.2 + 0.5 = 1.70, so 100 becomes
// 170.00. The flat 19.06 comes after, giving 189.06, with 170.00 kept as the base without flat
// amounts. With J, K and Z the factor is 1.915, hence 191.50, and 25.15 more gives 216.65.
TEST_F(Tarifs, cbase_agrees_with_the_hand_and_with_the_model) {
  // At 2024 in grid 1: modifiers J rate 1.2, K 1.5, Z 1.215, F flat 19.06, U flat 25.15, four
  // pricing modifiers; rule 2 coefficient 0.5; unplanned association 2 coefficient 0.5;
  // ZBAA001 phase 0 supplement 12.50; non-contracted: no flat amount, rate 0.7 (the changed
  // norm: 20.00).
  const std::vector<CasBase> cas = {
      {"F = 1.70 with a flat modifier outside", "1",
       {{"ZBAA001", 100, L({"J", "K", "F"}), "", "", "", 1, "1", "0", "1.2,1.5", "19.06", 189.06, 170, 189.06}}},
      {"the supplement for charges", "1",
       {{"ZBAA001", 100, L({"J"}), "", "", "C", 1, "1", "12.5", "1.2", "-", 132.5, 120, 132.5}}},
      {"more modifiers than the pricing ones", "1",
       {{"ZBAA001", 100, L({"J", "K", "Z", "U", "F"}), "", "", "", 1, "1", "0", "1.2,1.5,1.215", "25.15", 216.65,
         191.5, 216.65}}},
      {"a base rounded half away from zero", "1",
       {{"ZBAA001", 33.33, L({"Z"}), "", "", "", 1, "1", "0", "1.215", "-", 40.50, 40.50, 40.50}}},
      {"two equal highest prices: the earlier is not reduced", "1",
       {{"ZBAA001", 100, {}, "", "", "", 1, "1", "0", "-", "-", 100, 100, 100},
        {"ZBAA002", 100, {}, "", "", "", 1, "0.5", "0", "-", "-", 50, 50, 50}}},
      {"a reduced half cent goes up", "1",
       {{"ZBAA001", 100, {}, "", "", "", 1, "1", "0", "-", "-", 100, 100, 100},
        {"ZBAA002", 10.05, {}, "", "", "", 1, "0.5", "0", "-", "-", 5.03, 5.03, 5.03}}},
      {"a complementary act is neither chosen nor reduced", "1",
       {{"ZBAA003", 60, {}, "", "", "", 1, "1", "0", "-", "-", 60, 60, 60},
        {"ZBAA004", 500, {}, "", "", "", 1, "1", "0", "-", "-", 500, 500, 500}}},
      {"an unplanned association code, also on the highest act", "1",
       {{"ZBAA001", 100, {}, "2", "", "", 1, "0.5", "0", "-", "-", 50, 50, 50},
        {"ZBAA002", 100, {}, "2", "", "", 1, "0.5", "0", "-", "-", 50, 50, 50}}},
      {"a non-reimbursable act, then the next line", "1",
       {{"ZBAA007", 700, {}, "", "", "", 1, "-", "-", "-", "-", 0, 0, 0, false},
        {"ZBAA001", 100, {}, "", "", "", 1, "1", "0", "-", "-", 100, 100, 100}}},
      {"an exceptional act without the code O", "1",
       {{"ZBAA006", 45, {}, "", "", "", 1, "-", "-", "-", "-", 0, 0, 0, false}}},
      {"an exceptional act with the code O", "1",
       {{"ZBAA006", 45, {}, "", "O", "", 1, "1", "0", "-", "-", 45, 45, 45}}},
      {"not contracted, no flat amount: the rate", "0",
       {{"ZBAA005", 30, {}, "", "", "", 1, "1", "0", "-", "-", 21, 30, 30}}},
      {"not contracted, flat 20.00 under a base of 30.00", "0",
       {{"ZBAA005", 30, {}, "", "", "", 1, "1", "0", "-", "-", 20, 30, 30}}, 0, true},
      {"not contracted, flat 20.00 over a base of 15.00", "0",
       {{"ZBAA005", 15, {}, "", "", "", 1, "1", "0", "-", "-", 15, 15, 15}}, 0, true},
      {"not contracted, flat 20.00 equal to the base", "0",
       {{"ZBAA005", 20, {}, "", "", "", 1, "1", "0", "-", "-", 20, 20, 20}}, 0, true},
      {"contracted: no reduction", "1",
       {{"ZBAA005", 30, {}, "", "", "", 1, "1", "0", "-", "-", 30, 30, 30}}, 0, true},
      {"99 999.99 fits", "1", {{"ZBAA008", 99999.99, {}, "", "", "", 1, "1", "0", "-", "-", 99999.99, 99999.99, 99999.99}}},
      {"100 000.00 overflows", "1",
       {{"ZBAA008", 100000, {}, "", "", "", 1, "1", "0", "-", "-", 100000, 100000, 100000}}, DEPASSEMENT},
  };
  // Gathered over all the cases so that python3 is started once, after the loop.
  std::vector<std::string> lignesModele;
  for (const CasBase& c : cas) {
    SCOPED_TRACE(c.quoi);
    Tarification t((c.forfaitNC ? normeNC_ : norme_)->lecture.get());
    // The association receives raw pointers, so this vector owns the lines. It is declared before
    // the association and is therefore destroyed after it.
    std::vector<std::unique_ptr<LigneCCAM>> lignes;
    for (const LigneBase& d : c.lignes) {
      auto l = std::make_unique<LigneCCAM>();
      // Numbers start at 1 because the size is read before the line is added.
      l->copyNumero(Nombre(static_cast<long>(lignes.size() + 1)));
      l->copyDate(JOUR);
      l->copyActe(C(d.acte));
      l->copyActivite(C("1"));
      l->copyPhase(C("0"));
      l->copyNumeroPS(C("PS1"));
      l->copyPrixUnitaire(Montant(d.prix));
      l->copyModificateurs(d.modificateurs);
      l->copyCodeAssociation(C(d.codeAssociation));
      l->copyCodeRemboursement(C(d.codeRemboursement));
      l->copySupplementCharges(C(d.supplementCharges));
      // Place "0" and an empty place identifier are two of the conditions for the charges
      // supplement. With them fixed, code C alone decides whether the 12.50 is added.
      l->copyLieuExecution(C("0"));
      l->copyIdentifiantLieu(C(""));
      l->fixerGrilleTarifaire(Nombre(d.grille));
      lignes.push_back(std::move(l));
    }
    AssociationCCAM a(Nombre(1), JOUR, ACTIVITE, PS);
    for (auto& l : lignes) a.ajouterLigne(l.get());
    // One status for the whole association. It is repeated on the model line of each act, which
    // works because the only case expecting an overflow has a single line.
    const uint16_t statut = t.appliquerCBase(C(c.convention), a);
    EXPECT_EQ(statut, c.statut);
    for (std::size_t i = 0; i < lignes.size(); ++i) {
      const LigneBase& d = c.lignes[i];
      const LigneCCAM& l = *lignes[i];
      // The base pointer stays null until the rule has written it, so the test has to stop here
      // rather than read through it below.
      ASSERT_NE(l.lireBaseRemboursement(), nullptr);
      const double base = l.lireBaseRemboursement()->lireValeur();
      const double hors = l.lireBaseHorsForfait()->lireValeur();
      const double theorique = l.lireBaseTheoriqueAMO()->lireValeur();
      EXPECT_NEAR(base, d.base, 1e-9) << i;
      EXPECT_NEAR(hors, d.horsForfait, 1e-9) << i;
      // The cut for a professional without contract touches the reimbursement base alone. A price
      // of 30 at rate 0.7 gives 21 while the other two amounts stay at 30. With the flat amount
      // the lower value wins: 20 against 30 gives 20, and 20 against 15 gives 15.
      EXPECT_NEAR(theorique, d.theorique, 1e-9) << i;
      // Skipped only after the zeros have been checked, so these lines are tested by hand but not
      // counted in the model's answer.
      if (!d.remboursable) continue;
      char texte[512];
      const bool nc = c.forfaitNC;
      // The field order is the contract with the script: price, coefficient, supplement, contract
      // code, flat amount, rate, factors, flat amounts of the modifiers, then the three results
      // and the status in hexadecimal. The results are those just calculated, so the model judges
      // the code and not the expected values of the table.
      std::snprintf(texte, sizeof texte, "base %.2f %s %s %s %s 0.7 %s %s %.2f %.2f %.2f %04X", d.prix,
                    d.coefficient, d.supplement, c.convention, nc ? "20" : "0", d.facteurs, d.forfaits, base, hors,
                    theorique, statut);
      lignesModele.push_back(texte);
    }
  }
  modele(lignesModele);
}

TEST_F(Tarifs, cbase_of_an_empty_association_writes_nothing_and_a_failure_stops_at_its_line) {
  Tarification t(norme_->lecture.get());
  AssociationCCAM vide(Nombre(1), JOUR, ACTIVITE, PS);
  // Nothing to choose and nothing to price is a success, not an error.
  EXPECT_EQ(t.appliquerCBase(C("1"), vide), 0);
  // The lines go into the caller's vector, which must outlive the returned association. Returning
  // the association alone would leave it pointing at destroyed lines.
  auto association = [](std::vector<std::unique_ptr<LigneCCAM>>& lignes, std::vector<std::pair<const char*, ListeCodes>> actes) {
    auto a = std::make_unique<AssociationCCAM>(Nombre(1), JOUR, ACTIVITE, PS);
    for (const auto& [acte, modificateurs] : actes) {
      auto l = std::make_unique<LigneCCAM>();
      l->copyDate(JOUR);
      l->copyActe(C(acte));
      l->copyActivite(C("1"));
      l->copyPhase(C("0"));
      l->copyPrixUnitaire(Montant(60));
      l->copyModificateurs(modificateurs);
      l->fixerGrilleTarifaire(Nombre(1));
      lignes.push_back(std::move(l));
      // Taking the address before the vector is full is fine: growth moves the unique_ptr, not the
      // line it owns.
      a->ajouterLigne(lignes.back().get());
    }
    return a;
  };
  // The second line's modifier is unknown: the first keeps its bases, the second and the third
  // are not touched.
  std::vector<std::unique_ptr<LigneCCAM>> lignes;
  auto a = association(lignes, {{"ZBAA003", {}}, {"ZBAA003", L({"X"})}, {"ZBAA003", {}}});
  // The lines are priced in order with no rollback, so after a failure a caller can find an
  // association with bases on its first lines only.
  EXPECT_EQ(t.appliquerCBase(C("1"), *a), vod::VOD_ERR_ABSENT);
  ASSERT_NE(lignes[0]->lireBaseRemboursement(), nullptr);
  EXPECT_NEAR(lignes[0]->lireBaseRemboursement()->lireValeur(), 60, 1e-9);
  EXPECT_EQ(lignes[1]->lireBaseRemboursement(), nullptr);
  EXPECT_EQ(lignes[2]->lireBaseRemboursement(), nullptr);
  // An unknown act fails the choice of the highest price: nothing is written.
  std::vector<std::unique_ptr<LigneCCAM>> autres;
  auto b = association(autres, {{"ZBAA003", {}}, {"ZZZZ999", {}}});
  EXPECT_EQ(t.appliquerCBase(C("1"), *b), vod::VOD_ERR_ABSENT);
  EXPECT_EQ(autres[0]->lireBaseRemboursement(), nullptr);
  // The mark set while searching for the highest price survives the failure: the first line was
  // the best so far when the unknown act was met. A set mark is therefore no proof that the choice
  // was completed.
  EXPECT_TRUE(autres[0]->topActePuMax().lireValeur());
}

// The chosen act is the one the reductions are measured against. A later line must be strictly
// dearer to replace the current choice, so two acts at 100 leave the first one marked.
TEST_F(Tarifs, prod656A_the_act_of_highest_unit_price) {
  struct Cas {
    const char* quoi;
    std::vector<std::pair<const char*, double>> lignes;
    uint16_t statut;
    const char* acte;
    int choisie;  // the line whose topActePuMax is set, or -1
  } cas[] = {
      {"the highest price", {{"ZBAA003", 60}, {"ZBAA001", 100}}, 0, "ZBAA001", 1},
      {"equal prices keep the earlier line", {{"ZBAA001", 100}, {"ZBAA002", 100}}, 0, "ZBAA001", 0},
      {"a complementary act is skipped", {{"ZBAA004", 500}, {"ZBAA003", 60}}, 0, "ZBAA003", 1},
      {"a non-reimbursable act is skipped", {{"ZBAA007", 700}, {"ZBAA003", 60}}, 0, "ZBAA003", 1},
      {"no line qualifies", {{"ZBAA004", 500}}, 0, "", -1},
      {"a failure keeps the choice so far", {{"ZBAA003", 60}, {"ZZZZ999", 100}, {"ZBAA001", 200}},
       vod::VOD_ERR_ABSENT, "ZBAA003", 0},
  };
  Tarification t(norme_->lecture.get());
  for (const Cas& c : cas) {
    std::vector<std::unique_ptr<LigneCCAM>> lignes;
    AssociationCCAM a(Nombre(1), JOUR, ACTIVITE, PS);
    for (const auto& [acte, prix] : c.lignes) {
      // Date, act and unit price are all this choice needs here; the grid, activity and phase are
      // left unset.
      auto l = std::make_unique<LigneCCAM>();
      l->copyDate(JOUR);
      l->copyActe(C(acte));
      l->copyPrixUnitaire(Montant(prix));
      lignes.push_back(std::move(l));
      a.ajouterLigne(lignes.back().get());
    }
    // A starting value that no case expects. When no line qualifies the result must be empty,
    // which shows that the rule clears the output itself.
    Code acte("X");
    EXPECT_EQ(t.appliquerProd656A(a, acte), c.statut) << c.quoi;
    EXPECT_STREQ(acte.lireValeur(), c.acte) << c.quoi;
    // Every line is checked, not just the chosen one, so a mark left on an earlier candidate is
    // caught. With -1 no index matches and all marks must be off.
    for (std::size_t i = 0; i < lignes.size(); ++i)
      EXPECT_EQ(lignes[i]->topActePuMax().lireValeur(), static_cast<int>(i) == c.choisie) << c.quoi << " " << i;
  }
}

TEST_F(Tarifs, the_steps_of_the_base_chain) {
  Tarification t(norme_->lecture.get());
  struct Oui {
    const char* quoi;
    // The output is passed in so that a case can preset it to 'O' before the call and show what a
    // failure does to it.
    std::function<uint16_t(Booleen&)> f;
    uint16_t statut;
    // The two rules differ on failure: 763A leaves the preset true in place, whereas 656B answers
    // false. 656B says whether to reduce: yes for an act that is not the highest, yes for the
    // highest if it has an association code, and no for a complementary act even with a code.
    bool reponse;
  } questions[] = {
      {"763A: reimbursed", [&](Booleen& b) { return t.appliquerProd763A(C("ZBAA001"), JOUR, C(""), b); }, 0, true},
      {"763A: concept 6", [&](Booleen& b) { return t.appliquerProd763A(C("ZBAA007"), JOUR, C("O"), b); }, 0, false},
      {"763A: concept 7 without O", [&](Booleen& b) { return t.appliquerProd763A(C("ZBAA006"), JOUR, C("N"), b); }, 0, false},
      {"763A: concept 7 with O", [&](Booleen& b) { return t.appliquerProd763A(C("ZBAA006"), JOUR, C("O"), b); }, 0, true},
      {"763A: no history at the date", [&](Booleen& b) { b = Booleen('O'); return t.appliquerProd763A(C("ZBAA001"), Date(2009, 1, 1), C(""), b); }, vod::VOD_ERR_HISTORIQUE, true},
      {"656B: not the highest", [&](Booleen& b) { return t.appliquerProd656B(C("ZBAA002"), Booleen('N'), JOUR, C(""), b); }, 0, true},
      {"656B: the highest", [&](Booleen& b) { return t.appliquerProd656B(C("ZBAA001"), Booleen('O'), JOUR, C(""), b); }, 0, false},
      {"656B: the highest with a code", [&](Booleen& b) { return t.appliquerProd656B(C("ZBAA001"), Booleen('O'), JOUR, C("1"), b); }, 0, true},
      {"656B: a complementary act", [&](Booleen& b) { return t.appliquerProd656B(C("ZBAA004"), Booleen('N'), JOUR, C("1"), b); }, 0, false},
      {"656B: an unknown act", [&](Booleen& b) { b = Booleen('O'); return t.appliquerProd656B(C("ZZZZ999"), Booleen('N'), JOUR, C(""), b); }, vod::VOD_ERR_ABSENT, false},
  };
  for (Oui& q : questions) {
    Booleen b;
    EXPECT_EQ(q.f(b), q.statut) << q.quoi;
    EXPECT_EQ(b.lireValeur(), q.reponse) << q.quoi;
  }
  struct Coef {
    const char* quoi;
    // Rule 655 takes the coefficient from the association code, 640 from the pair formed by the
    // act and the highest-priced act. ZBAA002 with ZBAA001 gives 0.5 and ZBAA003 with ZBAA001
    // gives 0.75. Both give 1 when no reduction is asked for.
    std::function<uint16_t(Coefficient&)> f;
    // The status tells where the search of 640 ended: no rule for the pair, a rule absent from the
    // tariff rules, or a rule without a coefficient for the grid.
    uint16_t statut;
    double valeur;  // the coefficient, 9 when left as it was
  } coefficients[] = {
      {"655: no reduction", [&](Coefficient& c) { return t.appliquerProd655(C("2"), JOUR, Booleen('N'), Nombre(1), c); }, 0, 1},
      {"655: the code's coefficient", [&](Coefficient& c) { return t.appliquerProd655(C("2"), JOUR, Booleen('O'), Nombre(1), c); }, 0, 0.5},
      {"655: an unknown code", [&](Coefficient& c) { return t.appliquerProd655(C("9"), JOUR, Booleen('O'), Nombre(1), c); }, vod::VOD_ERR_ABSENT, 9},
      {"640: no reduction", [&](Coefficient& c) { return t.appliquerProd640(C("ZBAA002"), C("1"), JOUR, Booleen('N'), C("ZBAA001"), Nombre(1), c); }, 0, 1},
      {"640: the rule's coefficient", [&](Coefficient& c) { return t.appliquerProd640(C("ZBAA002"), C("1"), JOUR, Booleen('O'), C("ZBAA001"), Nombre(1), c); }, 0, 0.5},
      {"640: another rule", [&](Coefficient& c) { return t.appliquerProd640(C("ZBAA003"), C("1"), JOUR, Booleen('O'), C("ZBAA001"), Nombre(1), c); }, 0, 0.75},
      {"640: no rule for the pair", [&](Coefficient& c) { return t.appliquerProd640(C("ZBAA003"), C("1"), JOUR, Booleen('O'), C("ZBAA002"), Nombre(1), c); }, vod::VOD_ERR_ABSENT, 9},
      {"640: a rule missing from the tariff rules", [&](Coefficient& c) { return t.appliquerProd640(C("ZBAA005"), C("1"), JOUR, Booleen('O'), C("ZBAA001"), Nombre(1), c); }, vod::VOD_ERR_TABLE, 9},
      {"640: a grid without coefficient", [&](Coefficient& c) { return t.appliquerProd640(C("ZBAA003"), C("1"), JOUR, Booleen('O'), C("ZBAA004"), Nombre(2), c); }, vod::VOD_ERR_HISTORIQUE, 9},
  };
  for (Coef& c : coefficients) {
    // Nine is not a coefficient of any case, so it is recognisable when a failing rule has left
    // its output alone.
    Coefficient k(9);
    EXPECT_EQ(c.f(k), c.statut) << c.quoi;
    EXPECT_NEAR(k.lireValeur(), c.valeur, 1e-9) << c.quoi;
  }
  struct Supplement {
    // The three conditions hold together: the code is exactly "C", the place is "0" and the
    // identifier is empty. "CC" gives nothing, so the code is compared whole and not by its first
    // letter.
    const char *code, *lieu, *identifiant;
    double attendu;
  } supplements[] = {{"C", "0", "", 12.5}, {"C", "0", "X", 0}, {"C", "1", "", 0}, {"", "0", "", 0}, {"CC", "0", "", 0}};
  for (const Supplement& s : supplements) {
    // Starting from 7 shows that a refused supplement is written as 0. Success with 0 is thus
    // distinct from the failure below, which leaves the 7.
    Montant m(7);
    EXPECT_EQ(t.appliquerProd860(C("ZBAA001"), C("1"), C("0"), JOUR, C(s.code), C(s.lieu), C(s.identifiant), m), 0);
    EXPECT_NEAR(m.lireValeur(), s.attendu, 1e-9) << s.code << "/" << s.lieu << "/" << s.identifiant;
  }
  Montant m(7);
  EXPECT_EQ(t.appliquerProd860(C("ZZZZ999"), C("1"), C("0"), JOUR, C("C"), C("0"), C(""), m), vod::VOD_ERR_ABSENT);
  EXPECT_NEAR(m.lireValeur(), 7, 1e-9);
  // PROD870 leaves both outputs as they were when a modifier is unknown.
  Montant base(7), hors(8);
  EXPECT_EQ(t.appliquerProd870(C("ZBAA001"), C("1"), C("0"), JOUR, Montant(100), Coefficient(1), Montant(0),
                               L({"J", "X"}), Nombre(1), base, hors),
            vod::VOD_ERR_ABSENT);
  // J is known and X is not, so the failure comes after a first modifier has been accepted, and
  // still no partial amount may show in the outputs.
  EXPECT_NEAR(base.lireValeur(), 7, 1e-9);
  EXPECT_NEAR(hors.lireValeur(), 8, 1e-9);
  // PROD740 in place: the result may be the input.
  Montant b(30);
  EXPECT_EQ(t.appliquerProd740(JOUR, C("0"), b, b), 0);
  // 30 at the rate of 0.7, as this norm has no flat amount.
  EXPECT_NEAR(b.lireValeur(), 21, 1e-9);
  EXPECT_EQ(t.appliquerProd740(Date(2009, 1, 1), C("0"), b, b), vod::VOD_ERR_HISTORIQUE);
  // The same date without history now succeeds: the contract code "00" is not taken for "0", and
  // the missing values do not matter to it.
  EXPECT_EQ(t.appliquerProd740(Date(2009, 1, 1), C("00"), b, b), 0);
}

// Rounding belongs to the surcharge: 80.125 x 1.1 = 88.1375 becomes 88.14 and 80.125 x 1.4 =
// 112.175 becomes 112.18, but fund 975 returns 80.125 with its three decimals.
TEST_F(Tarifs, prod840_the_unit_price_with_the_overseas_surcharge) {
  // ZBAA001 activity 1 phase 0: grid 1 100.00, grid 2 80.125; overseas coefficients 1.1, 1.2,
  // 1.3, 1.4 for 971, 972, 973, 974.
  struct Cas {
    const char* quoi;
    const char* acte;
    long grille;
    const char* caisse;
    uint16_t statut;
    double prix;
    const char* brut;        // the price found, for the model
    const char* majoration;  // the overseas coefficient, "-" for none
  } cas[] = {
      {"no fund", "ZBAA001", 1, "", 0, 100, "100", "-"},
      {"fund 975: no surcharge, no rounding", "ZBAA001", 2, "975", 0, 80.125, "80.125", "-"},
      {"971", "ZBAA001", 2, "971", 0, 88.14, "80.125", "1.1"},
      {"972", "ZBAA001", 2, "972", 0, 96.15, "80.125", "1.2"},
      {"973", "ZBAA001", 2, "973", 0, 104.16, "80.125", "1.3"},
      {"974: a half cent goes up", "ZBAA001", 2, "974", 0, 112.18, "80.125", "1.4"},
      {"100 000.00 overflows", "ZBAA008", 1, "971", DEPASSEMENT, 100000, "100000", "1"},
  };
  Tarification t(norme_->lecture.get());
  std::vector<std::string> lignesModele;
  for (const Cas& c : cas) {
    // No price is negative here, so -1 shows whether the rule wrote its output.
    Montant prix(-1);
    const uint16_t statut = t.appliquerProd840(C(c.acte), C("1"), C("0"), Nombre(c.grille), JOUR, C(c.caisse), prix);
    EXPECT_EQ(statut, c.statut) << c.quoi;
    EXPECT_NEAR(prix.lireValeur(), c.prix, 1e-9) << c.quoi;
    char texte[256];
    // Six decimals, because two would hide whether 80.125 came back unrounded.
    std::snprintf(texte, sizeof texte, "prix %s %s %.6f %04X", c.brut, c.majoration, prix.lireValeur(), statut);
    lignesModele.push_back(texte);
  }
  modele(lignesModele);
  Montant prix(-1);
  // Grid 3 has no price for this act. The search fails before the surcharge and the output is left
  // alone.
  EXPECT_EQ(t.appliquerProd840(C("ZBAA001"), C("1"), C("0"), Nombre(3), JOUR, C("971"), prix), vod::VOD_ERR_ABSENT);
  EXPECT_NEAR(prix.lireValeur(), -1, 1e-9);
}

TEST_F(Tarifs, prod850_prod880_and_prod880A_check_the_given_amounts) {
  Tarification t(norme_->lecture.get());
  const Code a("ZBAA001"), ac("1"), ph("0");
  {
    Erreur e;
    // This is 80.125 x 1.1 before rounding. Compared as it stands it would differ from the given
    // 88.14 by 0.0025, so the rule has to round it first.
    Montant calcule(88.1375);
    EXPECT_EQ(t.appliquerProd850(a, ac, ph, Montant(88.14), calcule, e), 0);
    EXPECT_FALSE(e.estRenseigne());
    EXPECT_NEAR(calcule.lireValeur(), 88.14, 1e-9);  // rounded in place
    // A second variable is needed because the first call has already rounded the other one to
    // 88.14.
    Montant autre(88.1375);
    // A wrong price is not a failed call: the status stays 0 and the difference is reported
    // through the error object, with the calculated amount 88.14 rather than the given 88.13. A
    // caller that tests only the status misses it.
    EXPECT_EQ(t.appliquerProd850(a, ac, ph, Montant(88.13), autre, e), 0);
    verifierErreur(e, "PROD850", {"ZBAA001", "1", "0", 88.14});
  }
  struct Cas {
    const char* quoi;
    bool theorique;
    // 880 sets a ceiling, so 99.99 against 100 passes and 100.01 does not. 880A wants equality and
    // raises an error for both. A gap of 0.000001 is tolerated by either rule.
    double donnee, calculee;
    bool leve;
  } cas[] = {
      {"880: 0.01 below", false, 99.99, 100, false},  {"880: 0.01 above", false, 100.01, 100, true},
      {"880: within 1e-5 above", false, 100.000001, 100, false}, {"880: equal", false, 100, 100, false},
      {"880A: 0.01 below", true, 99.99, 100, true},   {"880A: 0.01 above", true, 100.01, 100, true},
      {"880A: within 1e-5", true, 100.000001, 100, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    // A new object for each case, so that an error raised by one cannot pass for the result of the
    // next.
    Erreur e;
    const uint16_t s = c.theorique ? t.appliquerProd880A(a, ac, ph, Montant(c.donnee), Montant(c.calculee), e)
                                   : t.appliquerProd880(a, ac, ph, Montant(c.donnee), Montant(c.calculee), e);
    EXPECT_EQ(s, 0);
    if (c.leve)
      verifierErreur(e, c.theorique ? "PROD880A" : "PROD880", {"ZBAA001", "1", "0", c.calculee});
    else
      EXPECT_FALSE(e.estRenseigne());
  }
}

TEST_F(Tarifs, the_rules_trace_their_results) {
  // Created before the first rule call so that the traces of both are captured.
  vod::test::TraceCapturee trace;
  Tarification t(norme_->lecture.get());
  Montant prix, base, hors;
  EXPECT_EQ(t.appliquerProd840(C("ZBAA001"), C("1"), C("0"), Nombre(2), JOUR, C("974"), prix), 0);
  EXPECT_EQ(t.appliquerProd870(C("ZBAA001"), C("1"), C("0"), JOUR, Montant(100), Coefficient(1), Montant(0),
                               L({"J", "F"}), Nombre(1), base, hors),
            0);
  // The texts are compared literally, spacing and spelling included, so rewording a trace in the
  // rules breaks this test. The price is shown with two decimals and the coefficient with six.
  EXPECT_TRUE(trace.contient("Tarification::appliquerProd840 << OUT : cr = 0x0000, prix unitaire = 112.18E, majoration DOM = 1.400000"));
  // 100 x 1.2 = 120.00 without the flat amount, then 19.06 for modifier F gives 139.06.
  EXPECT_TRUE(trace.contient("Tarification::appliquerProd870 << OUT : cr = 0x0000, base de remboursment = 139.06E, base de remboursement hors forfait = 120.00E"));
}

}  // namespace
