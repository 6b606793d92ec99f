// The amount of one act against the independent model modele_montants.py, the act loop's scope,
// the formula list of an assistance request, the formula wording and the diagnostic lists.
#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>

#include "cp1252.h"
#include "essai_prevoyance.h"

namespace thelvane::tarif::prevoyance::essai {
namespace {

using namespace thelvane::cp1252;

// The optional fields keep absent apart from 0: a preset of 0 is compared with the computed
// amount, while no preset simply takes it.
struct CasMontant {
  int64_t dr, tr, mro, tc, mtm, dnr, pmss, pa;
  int contrat;
  bool automatique;
  std::optional<int64_t> preset;
  std::optional<int64_t> p[NB_TYPES];
};

// Writes one case per line: the eight amounts, the contract type, 1 or 0 for card mode, the
// preset, then the parameters in type order, with "-" for what is absent. base() therefore begins
// "10000 8000 6000 0 0 0 0 0 0 1 - 4000 10000".
std::string pour_modele(const CasMontant& c) {
  std::string s;
  for (int64_t v : {c.dr, c.tr, c.mro, c.tc, c.mtm, c.dnr, c.pmss, c.pa}) s += std::to_string(v) + " ";
  s += std::to_string(c.contrat) + " " + (c.automatique ? "1 " : "0 ");
  s += c.preset ? std::to_string(*c.preset) : "-";
  for (const auto& p : c.p) s += " " + (p ? std::to_string(*p) : std::string("-"));
  return s + "\n";
}

// Runs the same cases through the C++ calculation and the Python model, and brings both to one
// text form so that they compare as strings.
class Montants : public BancPrevoyance {
 protected:
  void SetUp() override {
    BancPrevoyance::SetUp();
    initialiser();
  }
  // "<amount> <marks>" as the model prints it.
  std::string calculer(const CasMontant& c) {
    Acte8 a{};
    a.DR = {1, c.dr};
    a.TR = {1, c.tr};
    a.MRO = {1, c.mro};
    a.TC = {1, c.tc};
    a.MTM = {1, c.mtm};
    a.DNR = {1, c.dnr};
    // Calling the calculation directly bypasses the formula step that derives TM, so it is set
    // here by the same rule, TR - MRO.
    a.TM = {1, c.tr - c.mro};
    if (c.preset) a.MontantAMC = {1, *c.preset};
    for (int t = 0; t < NB_TYPES; ++t)
      if (c.p[t]) a.Parametres[t] = {1, *c.p[t]};
    EXPECT_EQ(usZUV8_CalculerMontantAMC(&a, c.pmss, c.pa, c.contrat, c.automatique), 0);
    std::vector<std::string> marques;
    if (a.bForcageSupprime) marques.push_back("forcage");
    if (a.bTiersPayant) marques.push_back("tp");
    // The + 2 skips the first two characters of the code: "180307" is compared as "0307".
    for (uint8_t i = 0; i < a.Diagnostics.NbreDiag; ++i) marques.push_back(a.Diagnostics.Entrees[i].CodeDiagnostic + 2);
    // Sorting makes the marks independent of the order in which they arise; digits come before
    // letters, as in "0305 0307" or "forcage tp".
    std::sort(marques.begin(), marques.end());
    std::string s = std::to_string(a.MontantAMC.Valeur) + " ";
    for (std::size_t i = 0; i < marques.size(); ++i) s += (i ? " " : "") + marques[i];
    if (marques.empty()) s += "-";
    EXPECT_EQ(a.bAEcrire, 1);
    usZUV8_LibererDiagnostic(&a.Diagnostics);
    return s;
  }
  // The cases go to the model in a single run, and line i of the output answers case i.
  std::vector<std::string> modele(const std::vector<CasMontant>& cas) {
    std::string texte;
    for (const auto& c : cas) texte += pour_modele(c);
    ecrire_fichier(dossier_ / "cas.txt", texte);
    const auto sortie = tarif::essai::executer_python(TARIF8_MODELE, dossier_ / "cas.txt");
    EXPECT_TRUE(sortie.has_value());
    std::vector<std::string> lignes;
    // A failed run gives no lines at all; the callers' ASSERT_EQ on the size then stops the test
    // before an index goes out of range.
    std::istringstream in(sortie.value_or(""));
    for (std::string l; std::getline(in, l);) lignes.push_back(l);
    return lignes;
  }
};

// Starting point for the variants: 100 % of DR gives 10000, and the ceiling of 4000 equals DR -
// MRO.
CasMontant base() {
  CasMontant c{10000, 8000, 6000, 0, 0, 0, 0, 0, 0, true, std::nullopt, {}};
  c.p[PLAFOND] = 4000;
  c.p[P_DR] = 10000;
  return c;
}

// Fixed expectations are checked against the C++ and the model separately, so an error shared by
// both would still show.
TEST_F(Montants, TheDocumentedVectorsAgreeWithTheModel) {
  std::vector<std::pair<CasMontant, std::string>> cas;
  cas.push_back({base(), "4000 tp"});  // the ceiling DR - MRO limits DR 100 %
  CasMontant c = base();
  c.p[PLAFOND] = 0;
  cas.push_back({c, "0 0307"});  // card mode, ceiling 0: nothing
  c.automatique = false;
  cas.push_back({c, "4000 tp"});  // table mode: DR - MRO stays the limit
  // Both contract types agree here because the insured bears nothing before the correction: with
  // DNR 500, each one brings 4000 down to 3500.
  for (int contrat : {1, 2}) {
    c = base();
    c.contrat = contrat;
    c.dnr = 500;
    cas.push_back({c, "3500 tp"});
    c.dnr = 0;
    cas.push_back({c, "4000 tp"});
  }
  c = base();
  c.p[P_DR] = -5000;  // -0.5 cent rounds to -1, then 0
  c.dr = 1;
  c.mro = 0;
  cas.push_back({c, "0 0307"});
  c = base();
  c.p[P_DR] = 8750;  // 8750 -> 3500 of a ceiling 4000
  c.dr = 4000;
  c.mro = 0;
  c.preset = 3500;
  cas.push_back({c, "3500 forcage tp"});
  c.p[P_DR] = 7500;
  cas.push_back({c, "3500 0305"});  // computed 3000, the preset 3500 kept
  // The computed amount is still 3000, so a preset of 0 differs from it and is kept, which brings
  // the zero-amount diagnostic as well.
  c.preset = 0;
  cas.push_back({c, "0 0305 0307"});
  std::vector<CasMontant> pour;
  for (const auto& [k, v] : cas) pour.push_back(k);
  const auto attendus = modele(pour);
  ASSERT_EQ(attendus.size(), cas.size());
  for (std::size_t i = 0; i < cas.size(); ++i) {
    EXPECT_EQ(calculer(cas[i].first), cas[i].second) << i;
    EXPECT_EQ(attendus[i], cas[i].second) << "model, " << i;
  }
}

// Here the model is the sole reference. The fixed seed makes a failing case reproducible with the
// same standard library, and the case text is printed on a mismatch.
TEST_F(Montants, GeneratedActsAgreeWithTheModel) {
  std::mt19937 alea(81);
  auto entre = [&](int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(alea); };
  std::vector<CasMontant> cas;
  for (int i = 0; i < 300; ++i) {
    CasMontant c{};
    c.dr = entre(0, 200000);
    // MRO never exceeds DR and TR never falls below MRO, so neither DR - MRO nor TM is negative.
    c.mro = entre(0, c.dr);
    c.tr = entre(c.mro, c.dr + 1000);
    c.tc = entre(0, 50000);
    c.mtm = entre(0, 5000);
    // DNR is forced to 0 in about a quarter of the cases, a value the range alone would rarely
    // produce.
    c.dnr = entre(0, 3) == 0 ? 0 : entre(0, 5000);
    c.pmss = entre(0, 400000);
    c.pa = entre(0, 3000);
    c.contrat = int(entre(0, 2));
    c.automatique = entre(0, 1) == 1;
    if (entre(0, 4) == 0) c.preset = entre(0, 50000);
    for (int t = 0; t < NB_TYPES; ++t) {
      // Each parameter is present in about one case in three, giving formulas of varied length,
      // including empty ones.
      if (entre(0, 2) != 0) continue;
      // The ranges reach below zero to exercise negative ceilings, the rounding of negative sums
      // and the floor at 0.
      c.p[t] = t == PLAFOND ? entre(-1000, 100000) : t == FORFAIT ? entre(-500, 20000) : entre(-3000, 30000);
    }
    cas.push_back(c);
  }
  const auto attendus = modele(cas);
  ASSERT_EQ(attendus.size(), cas.size());
  for (std::size_t i = 0; i < cas.size(); ++i) EXPECT_EQ(calculer(cas[i]), attendus[i]) << pour_modele(cas[i]);
}

// A table-mode request (zone 2 "0AX") with the given acts.
std::vector<Groupe> requete_formules(std::vector<Groupe> actes) {
  std::vector<Groupe> g = {groupe109("1234", "", ""), groupe1321("0AX")};
  for (auto& a : actes) g.push_back(std::move(a));
  return g;
}
// This group follows the act it applies to, and names formula 001.
const Groupe FORMULE_TM{3710, {"", "001", "0"}};

// Over the whole invoice, TM is 2000 for the first act and 1000 for the second, and the total
// group carries 3000. A call for act 2 returns its lines without a total, and a number that
// matches no act or two acts ends the request.
TEST_F(Montants, TheScopeKeepsOneActOrEndsTheRequest) {
  const auto actes = requete_formules({acte1610("1", "C", "10000", "8000", "6000"), FORMULE_TM,
                                       acte1610("2", "C", "5000", "4000", "3000"), FORMULE_TM});
  // Formula 001: 100 % of TM.
  auto r = demander(actes);
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(r.texte,
            "1450:8|0110\n"
            "1610:1||||||||||||||2000|\n3715:1| 100% TM , plafonné à 40 euros\n"_w1252.c_str() +
                std::string("1610:2||||||||||||||1000|\n") + "3715:2| 100% TM , plafonné à 20 euros\n"_w1252.c_str() +
                "1910:||||3000|3000\n");
  r = demander(actes, true, 2);
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(r.texte, std::string("1450:8|0110\n1610:2||||||||||||||1000|\n") +
                         "3715:2| 100% TM , plafonné à 20 euros\n"_w1252.c_str());
  r = demander(actes, true, 3);
  EXPECT_EQ(r.statut, ZUV8_ERR_PORTEE);
  // "2" and "0002" are equal as numbers, so act 2 is named twice.
  const auto deux = requete_formules({acte1610("2", "C", "10000", "8000", "6000"), FORMULE_TM,
                                      acte1610("0002", "C", "5000", "4000", "3000"), FORMULE_TM});
  EXPECT_EQ(demander(deux, true, 2).statut, ZUV8_ERR_PORTEE);
}

// Two acts without formula and without amount would each ask for the list, yet it must appear
// once. Type numbers in the answer start at 1 and skip absent parameters, as 1, 3 and 7 for
// formula 002.
TEST_F(Montants, AssistanceGivesTheFormulaListOnce) {
  const auto r = demander(requete_formules({acte1610("1", "C", "10000", "8000", "6000"),
                                            acte1610("2", "C", "5000", "4000", "3000")}),
                          true, 0);
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(r.texte,
            "3760:|001|Ticket moderateur|TM a 100%|0\n"
            "3760:|002|Pourcentage TR|TR et forfait|3|1|Plafond|M||3|Pourcentage TR|P|1000|7|Montant du forfait|M|\n"
            "3760:|003|Pourcentage DR|DR fixe|1|7|Montant du forfait|M|1\n");
  // The same invoice as a tariff request: each act refused, no list.
  const auto t = demander(requete_formules({acte1610("1", "C", "10000", "8000", "6000")}));
  ASSERT_EQ(t.statut, 0);
  EXPECT_EQ(t.texte, "3750:280303|Ni formule ni montant|1\n");
  // A preset amount without formula is used as it is.
  const auto p = demander(requete_formules({acte1610("1", "C", "10000", "8000", "6000", "1234")}));
  EXPECT_EQ(p.texte, "1450:8|0110\n1610:1||||||||||||||1234|\n"
                     "3750:180304|Formule absente, montant transmis retenu|1\n1910:||||1234|1234\n");
}

TEST_F(Montants, AmountsThatDoNotFitAreRefused) {
  // Over 7 digits, or negative, in an act group; the request fails without an answer.
  for (const char* preset : {"12345678", "-5"})
    EXPECT_EQ(demander(requete_formules({acte1610("1", "C", "10000", "8000", "6000", preset)})).statut,
              ZUV8_ERR_INTERNE)
        << preset;
  // Fifteen acts of 9999999: a total of 9 digits.
  std::vector<Groupe> actes;
  // The preset amounts stand because the acts name no formula, so the total alone is under test:
  // 15 x 9999999 = 149999985.
  for (int i = 1; i <= 15; ++i) actes.push_back(acte1610(std::to_string(i), "C", "1", "1", "1", "9999999"));
  EXPECT_EQ(demander(requete_formules(actes)).statut, ZUV8_ERR_INTERNE);
  // Ten acts give 99999990, eight digits, which still fits.
  actes.resize(10);
  EXPECT_EQ(demander(requete_formules(actes)).statut, 0);
}

// Pins the exact wording, spaces included. Values are in hundredths, so 2550 reads 25.50% and 1050
// reads 10.50 euros, while whole values drop the decimals. A rate of 0 is left out, and the
// ceiling closes the sentence.
TEST(LibelleFormule, WordsEachParameter) {
  struct Cas {
    std::vector<std::pair<int, int64_t>> p;
    std::string attendu;
  } cas[] = {
      {{{P_TR, 5000}, {FORFAIT, 1050}}, " 50% TR +10.50 euros "},
      {{{P_DR, 2500}}, "25% DR "},
      {{{P_DR, 2550}, {P_MRO, -1000}}, "25.50% DR -10% MRO "},
      {{{P_TR, 10000}, {PLAFOND, 3000}}, " 100% TR , plafonné à 30 euros"_w1252.c_str()},
      {{{P_PA, 1}, {PLAFOND, 3050}}, " 0.01% PA , plafonné à 30.50 euros"_w1252.c_str()},
      {{{P_DR, 0}, {P_PMSS, 100}, {P_TM, 200}, {P_TC, 300}, {P_MTM, 400}, {P_DNR, 500}},
       " 1% PMSS +2% TM +3% TC +4% MTM +5% DNR "},
      {{}, ""},
      // Values past the range of a 32-bit number are written whole, not wrapped.
      {{{P_TR, 300000000000}, {PLAFOND, 500000000000}},
       " 3000000000% TR , plafonné à 5000000000 euros"_w1252.c_str()},
      {{{P_DR, -300000000000}, {FORFAIT, 500000000050}}, "-3000000000% DR +5000000000.50 euros "},
  };
  for (const auto& c : cas) {
    Acte8 a{};
    for (const auto& [t, v] : c.p) a.Parametres[t] = {1, v};
    char texte[1024];
    vZUV8_LibelleFormule(&a, texte, sizeof texte);
    EXPECT_EQ(std::string(texte), c.attendu);
  }
}

// The blocking flag follows the latest diagnostic instead of accumulating: 0316 sets it and 0307
// clears it again.
TEST_F(Montants, DiagnosticListsHoldFifteenAndTakeTheLastClass) {
  ListeDiagnostics8 l{};
  ASSERT_EQ(usZUV8_SoumettreDiagnostic(&l, "0316", ""), 0);
  EXPECT_EQ(l.bBloquant, 1);
  ASSERT_EQ(usZUV8_SoumettreDiagnostic(&l, "0307", " et plus"), 0);
  EXPECT_EQ(l.bBloquant, 0);
  EXPECT_STREQ(l.Entrees[1].CodeDiagnostic, "180307");
  EXPECT_STREQ(l.Entrees[1].Libelle, "Pas de prise en charge AMC et plus");
  for (int i = 2; i < 15; ++i) ASSERT_EQ(usZUV8_SoumettreDiagnostic(&l, "0307", ""), 0);
  // A sixteenth entry is refused and changes neither the count nor the flag.
  EXPECT_EQ(usZUV8_SoumettreDiagnostic(&l, "0318", ""), ZUV8_ERR_INTERNE);
  EXPECT_EQ(l.NbreDiag, 15);
  EXPECT_EQ(l.bBloquant, 0);
  usZUV8_LibererDiagnostic(&l);
  // A motive absent from TD8.
  EXPECT_EQ(usZUV8_SoumettreDiagnostic(&l, "0302", ""), ZUV8_ERR_INTERNE);
  // The list was released just before and is used again: a count of 0 shows both that the release
  // reset it and that the unknown motive added nothing.
  EXPECT_EQ(l.NbreDiag, 0);
}

// Changes the level of motive 0307 from 1 to 12 in the package source and reloads it; a two-digit
// level must be refused without leaving an entry.
TEST_F(Montants, ALevelAboveNineIsAnInternalError) {
  std::string s = source_package();
  const std::size_t p = s.find("L 0307|1|");
  s.replace(p, 9, "L 0307|12|");
  reinitialiser(s);
  ListeDiagnostics8 l{};
  EXPECT_EQ(usZUV8_SoumettreDiagnostic(&l, "0307", ""), ZUV8_ERR_INTERNE);
  EXPECT_EQ(l.NbreDiag, 0);
}

}  // namespace
}  // namespace thelvane::tarif::prevoyance::essai
