// Formulas: the parameter words of the tables, the calculation against the python model (fixed
// vectors in-process, random requests through the module's answer), the controls of group 3710
// and the descriptions.
#include <cstddef>
#include <cstring>
#include <random>
#include <string>

#include "essai_pricing.h"

namespace thelvane::tarif::assureurs::essai {
namespace {

// The odd negative words matter most: they are where fixe and decale part, as -1 gives 0 and -1.
// The two INT32 limits check that the halving loses nothing at the ends of the range.
TEST(MotParametre, BitZeroSaysWhoValuesTheParameter) {
  struct Cas {
    int32_t mot;
    bool contrat;
    int64_t fixe, decale;
  } cas[] = {
      {0, false, 0, 0},         {1, true, 0, 0},           {20000, false, 10000, 10000},
      {4001, true, 2000, 2000}, {-4, false, -2, -2},       {-3, true, -1, -2},
      {-1, true, 0, -1},        {INT32_MAX, true, 1073741823, 1073741823},
      {INT32_MIN, false, -1073741824, -1073741824},
  };
  for (const auto& c : cas) {
    const MotParametre m = stZUV4_MotParametre(c.mot);
    EXPECT_EQ(m.par_contrat, c.contrat) << c.mot;
    EXPECT_EQ(m.fixe, c.fixe) << c.mot;
    EXPECT_EQ(m.decale, c.decale) << c.mot;
  }
}

class FormulesAssureurs : public BancAssureurs {
 protected:
  void SetUp() override {
    BancAssureurs::SetUp();
    initialiser();
  }
};

// Calls the calculation directly, without the controls before it. Each line holds a name, ten
// amounts, thirteen parameters, an arrow, and the expected amount or "ERR".
TEST_F(FormulesAssureurs, TheCalculationAgreesWithTheModelOnItsVectors) {
  const auto lignes = lignes_python("modele_formules.py", "vecteurs");
  // An empty or truncated output from the script would otherwise let the loop pass without
  // checking anything.
  ASSERT_GE(lignes.size(), 10u);
  for (const auto& l : lignes) {
    std::istringstream s(l);
    std::string nom, fleche, attendu;
    int64_t e[10], p[13];
    s >> nom;
    for (auto& x : e) s >> x;
    for (auto& x : p) s >> x;
    s >> fleche >> attendu;
    SCOPED_TRACE(l);
    TableOuverte* t7a = nullptr;
    Formule4 f;
    usZUV4_InitFormule(&f, &t7a);
    std::strcpy(f.NumFormule, "010");
    // Same order as the first eight amounts on the line; the last two are TAPA and TPS.
    ParametreL* montants[] = {&f.DR, &f.TR, &f.MRO, &f.TC, &f.MTM, &f.DNR, &f.PMSS, &f.PA};
    for (int i = 0; i < 8; ++i) *montants[i] = ParametreL{1, e[i]};
    f.TAPA = ParametreU{1, uint16_t(e[8])};
    f.TPS = ParametreU{1, uint16_t(e[9])};
    // Zeros are marked present too, which changes nothing: the calculation treats an absent value
    // as 0.
    for (int k = 0; k < 13; ++k) f.Parametres[k] = ParametreL{1, p[k]};
    // TM as the coherence control sets it when the TM percentage is used.
    if (p[5] != 0) f.TM = ParametreL{1, e[1] - e[2]};
    ListeDiagnostics4 l4;
    usZUV4_InitDiagnostic(&l4);
    // A value set in advance to show that the error path leaves the result unwritten.
    int64_t resultat = -12345;
    const uint16_t cr = usZUV4_CalculFormule(&l4, &f, &resultat);
    if (attendu == "ERR") {
      EXPECT_EQ(cr, ZUV4_ERR_INTERNE);
      EXPECT_EQ(resultat, -12345) << "no amount written";
      ASSERT_EQ(l4.NbreDiag, 1);
      EXPECT_STREQ(l4.Entrees[0].CodeDiagnostic, "240110");
    } else {
      EXPECT_EQ(cr, 0);
      EXPECT_EQ(resultat, std::stoll(attendu));
      EXPECT_EQ(l4.NbreDiag, 0);
    }
    usZUV4_LibererDiagnostic(&l4);
    vSTSSIpkg_FermerTable(&t7a);
  }
}

// The amount answered in field 15 of the act's group 1610.
std::string montant_1610(const std::string& reponse) {
  // Reads only the first 1610 group, which suits requests with one act. The two bracketed answers
  // keep a missing group and a short one apart in failure messages.
  const auto p = reponse.find("1610:");
  if (p == std::string::npos) return "(none)";
  std::string ligne = reponse.substr(p, reponse.find('\n', p) - p);
  std::vector<std::string> c;
  std::istringstream s(ligne.substr(5));
  // Fields are numbered from 1, so field 15 is c[14]: "1", thirteen empty fields, then the amount.
  for (std::string x; std::getline(s, x, '|');) c.push_back(x);
  return c.size() >= 15 ? c[14] : "(short)";
}

// The model's 10,000 random requests, answered a quarter to a case: each quarter is thousands of
// requests through the whole module, and the four run side by side.
constexpr std::size_t kQuartsAleatoires = 4;

class FormulesAssureursAleatoires : public FormulesAssureurs,
                                    public ::testing::WithParamInterface<std::size_t> {};

// Unlike the fixed vectors, these go through a complete invoice, so reading the groups and
// completing the formula from the table are tested as well.
TEST_P(FormulesAssureursAleatoires, TheAnsweredAmountAgreesWithTheModelOnRandomRequests) {
  const auto lignes = lignes_python("modele_formules.py", "aleatoire:2026:10000");
  ASSERT_EQ(lignes.size(), 10000u);
  const std::size_t quart = lignes.size() / kQuartsAleatoires;
  int differences = 0;
  for (std::size_t i = GetParam() * quart; i < (GetParam() + 1) * quart; ++i) {
    const std::string& l = lignes[i];
    std::istringstream s(l);
    std::string numero, fleche, attendu;
    // Only the first eight parameters vary; the others are left to the formula's row.
    long DR, TR, MRO, TC, MTM, DNR, PMSS, PA, TPS, tapa, p[8];
    s >> numero >> DR >> TR >> MRO >> TC >> MTM >> DNR >> PMSS >> PA >> TPS >> tapa;
    for (auto& x : p) s >> x;
    s >> fleche >> attendu;
    std::vector<Groupe> actes = {
        {1610, champs_n(16, {{1, "1"}, {4, "C"}, {6, std::to_string(DR)}, {12, std::to_string(TR)},
                             {14, std::to_string(MRO)}, {16, std::to_string(MTM)}})},
        {2020, {"1", std::to_string(TC)}},
        {3800, {"1", "", "", std::to_string(DNR)}},
    };
    // TAPA and TPS have no amount field in this request: a nonzero TAPA is conveyed by a 2040
    // group, and a zero TPS by the 1180 group added below.
    if (tapa) actes.push_back({2040, {"1", "A"}});
    std::vector<std::pair<int, long>> parametres;
    for (int k = 0; k < 8; ++k) parametres.emplace_back(k + 1, p[k]);
    actes.push_back(formule("1", numero, parametres));
    actes.push_back({3730, {std::to_string(PMSS)}});
    actes.push_back({3731, {std::to_string(PA)}});
    if (TPS == 0) actes.push_back({1180, {"S"}});
    const Reponse r = tarifer(facture(actes));
    if (r.statut != 0 || montant_1610(r.texte) != attendu) {
      ADD_FAILURE() << l << "\n" << r.statut << "\n" << r.texte;
      // Stops at the sixth difference, so that a general break does not print thousands of
      // answers.
      if (++differences > 5) break;
    }
  }
}

// The upper bound is excluded, giving quarters 0 to 3.
INSTANTIATE_TEST_SUITE_P(Quarts, FormulesAssureursAleatoires, ::testing::Range<std::size_t>(0, kQuartsAleatoires));

// Covers the three outcomes: a value given for a parameter the table fixes, contract parameters
// missing, and an exact match. In the last, 3000 remains after MRO, the ceiling lowers it to 2000,
// and 50% of TR is 4000, so 2000 is answered.
TEST_F(FormulesAssureurs, Group3710MustGiveExactlyTheContractParameters) {
  struct Cas {
    const char* nom;
    Groupe f;
    std::string attendu;
  } cas[] = {
      {"ceiling fixed by the table", formule("1", "001", {{1, 500}}),
       "3750:240112|Parametre de formule errone : Plafond|1\n"},
      {"two contract parameters missing", formule("1", "123"),
       "3750:240104|Parametre de formule absent : Plafond, Pourcentage TR|1\n"},
      {"both given", formule("1", "123", {{1, 2000}, {3, 5000}}),
       "1450:4|0406\n1610:1||||||||||||||2000|\n3710:1|123|2|1|2000|3|5000\n"
       "3750:140503|Montant AMC calcule|1\n1910:||||2000|2000\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // The whole answer is compared, including the order of its groups. The status is 0 even for a
    // refused formula, since the refusal is carried by group 3750.
    const Reponse r = tarifer(facture({acte("1", "C", "10000", "8000", "7000"), c.f}));
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.texte, c.attendu);
  }
}

}  // namespace
}  // namespace thelvane::tarif::assureurs::essai
