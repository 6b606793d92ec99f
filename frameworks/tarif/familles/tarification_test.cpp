// Requests through the professional-family module: the tariff driver's steps compared as decoded
// answers, the assistance, the tiers-payant check, and the diagnostic lists and group writers.
#include "cp1252.h"
#include "essai_familles.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::familles::essai {
namespace {

using namespace thelvane::cp1252;

// Packages A and M are placed before each test, but the module is not initialised here: the tests
// call initialiser() themselves, so that one can first change a package, as
// AT11LevelAboveNineIsAnInternalError does with a T11 line.
class TarificationFamilles : public BancFamilles {
 protected:
  void SetUp() override {
    BancFamilles::SetUp();
    poser_package('A');
    poser_package('M');
  }
};

// A family-M invoice (card speciality 10, invoice speciality 1) of the general regime `regime`,
// a reimbursement frame that asks nothing, and the groups given after.
std::vector<Groupe> requete(const std::string& regime, std::vector<Groupe> suite = {}) {
  std::vector<Groupe> r = {{2, champs(14, {{14, "10"}})},
                           {1120, champs(6, {{6, "1"}})},
                           {101, champs(12, {{10, regime}})},
                           {1410, {"3"}}};
  // The extra groups follow the frame 1410 in the order given, so an act group passed here has as
  // children just the groups the caller lists after it.
  r.insert(r.end(), suite.begin(), suite.end());
  return r;
}

// Each case compares the whole decoded answer, so an unexpected extra group fails as well. Regime
// 1 gives the automatic mode unless the case forces the other one, and regime 5 gives the
// semi-manual mode. The act that gives 100 without a formula gets no 1610 group back, but its
// amount is added to both invoice totals, hence the 1910 group ending in 100|100. Cases with an
// error status expect "(null)", the text for a request that handed over no answer.
TEST_F(TarificationFamilles, DriverSteps) {
  initialiser();
  const std::string t1450 = "1450:R|\n";
  struct Cas {
    const char* nom;
    std::vector<Groupe> requete;
    uint16_t statut;
    std::string attendu;
  } cas[] = {
      {"automatic, table logic, no act: zero totals", requete("1"), 0, t1450 + "1910:||||0|0\n"},
      {"an invoice formula: a warning, and on", requete("1", {{3720, {"1"}}}), 0,
       t1450 + "1910:||||0|0\n3750:1R0102|Formule au niveau facture ignoree|\n"},
      {"semi-manual first pass", requete("5"), 0, t1450 + "3750:2R0200|Premier passage semi manuel|\n"},
      {"a services text too short forces the semi-manual mode",
       requete("1", {{109, champs(12, {{12, "0"}})}}), 0,
       t1450 + "3750:2R0200|Premier passage semi manuel|\n"},
      {"forced semi-manual without reimbursement frame",
       {{2, champs(14, {{14, "10"}})}, {1120, champs(6, {{6, "33"}})}}, 0,
       t1450 + "3750:2R0101|Cadre de remboursement absent|\n"},
      {"no card speciality: routing stops", {{1120, champs(6, {{6, "1"}})}, {1410, {"3"}}}, 0,
       t1450 + "3750:2R0212|Donnee d'aiguillage absente : Code sp\xe9" "cialit\xe9 (CPS)|\n"},
      {"tiers payant of the regime: AMC data with H",
       requete("1", {{1321, champs(5, {{5, "PXHX"}})}}), 0,
       t1450 + "3750:2R0100|Facture hors tiers payant AMC|\n"},
      {"a family without package", {{2, champs(14, {{14, "99"}})}, {1120, champs(6, {{6, "19"}})}},
       STSA8_ERR_PACKAGE_FAMILLE, "(null)"},
      {"an act group without its amount field", requete("5", {{1610, champs(14, {{1, "1"}})}}),
       STSA8_ERR_INTERNE, "(null)"},
      {"an act that gives its amount: no group for it, its amount in the totals",
       requete("5", {{1610, champs(15, {{1, "1"}, {15, "100"}})}}), 0, t1450 + "1910:||||100|100\n"},
      {"a card's common zone whose CRC does not match: refused before any act",
       {{2, champs(14, {{14, "10"}})},
        {1120, champs(6, {{6, "26"}})},
        {101, champs(12, {{10, "2"}, {11, "011"}})},
        {107, {"1234", "", "", "", "X"}},
        {111, {"ABC"}}},
       0, t1450 + "3750:2R0213|Zone commune alteree|\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const Reponse r = demander(c.requete);
    EXPECT_EQ(r.statut, c.statut);
    EXPECT_EQ(r.texte, c.attendu);
  }
}

TEST_F(TarificationFamilles, CallChecks) {
  initialiser();
  std::string in = zone(requete("1"));
  void* z = nullptr;
  int n = 0;
  // The input is checked before the output pointers: all of them are null here, and the status is
  // the one for the input.
  EXPECT_EQ(STSR_Tarification('P', nullptr, 0, nullptr, nullptr), CADRE_ERR_ENTREE);
  EXPECT_EQ(STSR_Tarification('P', in.data(), 0, &z, &n), CADRE_ERR_ENTREE);
  EXPECT_EQ(STSR_Tarification('P', in.data(), int(in.size()), nullptr, &n), CADRE_ERR_POINTEUR);
  EXPECT_EQ(STSR_Assistance('E', 0, in.data(), int(in.size()), &z, nullptr), CADRE_ERR_POINTEUR);
  // A malformed zone: its status, and nothing held.
  std::string faux = in + "\x01";
  // One stray byte after a valid zone is enough to have it refused. The allocation count must then
  // be back at 0, so an early exit has to release what it had already taken.
  EXPECT_NE(STSR_Tarification('P', faux.data(), int(faux.size()), &z, &n), 0);
  EXPECT_EQ(z, nullptr);
  EXPECT_EQ(cadre().nb_alloc, 0u);
}

TEST_F(TarificationFamilles, Assistance) {
  tracer();
  initialiser();
  // After its two labels, a 3760 line gives the number of parameters, then four fields for each:
  // number, label, letter M or P, value. Formula 001 announces 3 parameters, numbered 1, 2 and 7,
  // with an empty value, 50 and 1500; formula 102 announces 0 and ends there.
  const std::string formules =
      "3760:|001|Forfait plafonne|Formule forfait|3|1|Plafond|M||2|Pourcentage DR|P|50|7|Montant du "
      "forfait|M|1500\n"
      "3760:|002|Ticket moderateur|Formule TM|0\n"
      "3760:|003|Formule ouverte|Formule libre|8|1|Plafond|M||2|Pourcentage DR|P||3|Pourcentage "
      "TR|P||4|Pourcentage montant RO|P||5|Pourcentage du PMSS|P||6|Pourcentage TM|P||7|Montant du "
      "forfait|M||8|Pourcentage TC|P|\n"
      "3760:|004|Plafond et DR|Formule DR|2|1|Plafond|M||2|Pourcentage DR|P|\n"
      "3760:|102|Prise en charge a definir|Formule saisie|0\n";
  EXPECT_EQ(demander(requete("1"), 'X').statut, STSA8_ERR_MOTIF);
  // With regime 1, reason P gets a level 1 diagnostic and no formula, where reason E gets the
  // whole list; with regime 5, P gets the list too.
  EXPECT_EQ(demander(requete("1"), 'P').texte,
            "3750:1R0109|Assistance sans objet en mode automatique|\n");
  EXPECT_EQ(demander(requete("1"), 'E').texte, formules);
  // Semi-manual: the formulas for either reason.
  EXPECT_EQ(demander(requete("5"), 'P').texte, formules);
  // The literal is cut after \xe9 because a hex escape takes in every hex digit that follows it,
  // and the c of the next letters is one.
  EXPECT_EQ(demander({{1120, champs(6, {{6, "1"}})}, {1410, {"3"}}}, 'E').texte,
            "3750:2R0212|Donnee d'aiguillage absente : Code sp\xe9" "cialit\xe9 (CPS)|\n");
  // An empty value in a 3760 line does not tell a masked 0 from a value that was not set, so the
  // masking is checked through the traces.
  EXPECT_NE(traces().find("Valeur 0 masqu\xe9" "e pour parametre Plafond ou Forfait"), std::string::npos);
}

// The third character of the AMC data is looked at first: H refuses with 0100 and 2 accepts, both
// without a frame. When it is blank or missing the frame decides: 1 and 2 give 0100, 3 passes, and
// an absent frame gives 0101.
TEST_F(TarificationFamilles, TiersPayantCheck) {
  initialiser();
  struct Cas {
    const char* donnees;
    int cadre;  // 0 absent
    const char* attendu;
  } cas[] = {{"PXHX", 0, "0100"}, {"PX2X", 0, ""},      {"PX X", '1', "0100"}, {"PX", '2', "0100"},
             {"PX", '3', ""},     {"", 0, "0101"},      {"PX X", 0, "0101"}};
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.donnees) + "/" + char(c.cadre));
    auto f = std::make_unique<FactureA8>();
    usSTSA8_InitFacture(f.get());
    std::strcpy(f->DonneesAMCZone2, c.donnees);
    if (c.cadre != 0) f->CadreRemboursement = ParametreC{1, char(c.cadre)};
    EXPECT_EQ(usSTSA8_VerifTiersPayant(f.get()), 0);
    EXPECT_EQ(f->Diagnostics.NbreDiag, c.attendu[0] != '\0' ? 1 : 0);
    if (f->Diagnostics.NbreDiag == 1) {
      // The stored code starts with the level and the letter R, as in 2R0100; skipping two
      // characters leaves 0100.
      EXPECT_EQ(std::string(f->Diagnostics.Entrees[0].CodeDiagnostic + 2), c.attendu);
    }
    usSTSA8_LibererFacture(f.get());
  }
}

// Works on one diagnostic list and one output zone without sending a request, so the writers'
// output can be read back directly. The list receives the address of t11_, still null at that
// point, and the fixture closes that table itself in TearDown.
class DiagnosticsFamilles : public TarificationFamilles {
 protected:
  void SetUp() override {
    TarificationFamilles::SetUp();
    initialiser();
    usSTSA8_InitDiagnostic(&l_, &t11_);
    ASSERT_EQ(usSTSSIzon_CreerZone(&z_, 0, STSA8_AllouerReAllouerZoneMem), 0);
  }
  void TearDown() override {
    usSTSA8_LibererDiagnostic(&l_);
    vSTSSIpkg_FermerTable(&t11_);
    // The zone's buffer comes from the module's allocator, given to usSTSSIzon_CreerZone in SetUp,
    // so it goes back through the module's own release function.
    cadre().liberer_zone_mem(z_.buffer);
    TarificationFamilles::TearDown();
  }
  std::string sortie() {
    uint8_t* b = nullptr;
    uint64_t n = 0;
    EXPECT_EQ(usSTSSIzon_ObtenirZone(&z_, &b, &n), 0);
    return tarif::essai::decoder(std::string(reinterpret_cast<char*>(b), std::size_t(n)));
  }
  TableOuverte* t11_ = nullptr;
  ListeDiagnosticsA8 l_{};
  ContexteZone z_{};
};

TEST_F(DiagnosticsFamilles, TenDiagnosticsAtMostAndTheLastOneSetsTheBlockingState) {
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(usSTSA8_SoumettreDiagnostic(&l_, i % 2 == 0 ? "0204" : "0207", ""), 0);
  // The tenth code is 0207, of level 1, so the state ends at 0 although five blocking 0204 came
  // before it. The eleventh, a 0204, would turn it to 1 if it were recorded.
  EXPECT_EQ(l_.bBloquant, 0);
  EXPECT_EQ(usSTSA8_SoumettreDiagnostic(&l_, "0204", ""), STSA8_ERR_INTERNE);
  EXPECT_EQ(l_.NbreDiag, 10);
  EXPECT_EQ(l_.bBloquant, 0) << "a refused recording changes nothing";
  ASSERT_EQ(usSTSA8_FormateDiagnostic(&l_, "7", &z_), 0);
  std::string attendu;
  for (int i = 0; i < 10; ++i)
    attendu += i % 2 == 0 ? "3750:2R0204|Donnee absente :|7\n" : "3750:1R0207|Information 0207|7\n";
  EXPECT_EQ(sortie(), attendu);
}

TEST_F(DiagnosticsFamilles, CodesLabelsAndComplements) {
  EXPECT_EQ(usSTSA8_SoumettreDiagnostic(&l_, "0207", ""), 0);
  EXPECT_EQ(usSTSA8_SoumettreDiagnostic(&l_, "0204", "Code conventionnel"), 0);
  EXPECT_EQ(l_.bBloquant, 1);
  // Parameter 7 has a label of its own, while 12 has none and falls back to its number in the
  // text.
  EXPECT_EQ(usSTSA8_SoumettreDiagnosticParametre(&l_, "0104", 7), 0);
  EXPECT_EQ(usSTSA8_SoumettreDiagnosticParametre(&l_, "0112", 12), 0);
  // Known to T11 but to no routine: counted all the same, the blocking state kept.
  l_.bBloquant = 0;
  EXPECT_EQ(usSTSA8_SoumettreDiagnostic(&l_, "0215", ""), STSA8_ERR_INTERNE);
  EXPECT_EQ(l_.NbreDiag, 5);
  EXPECT_EQ(l_.bBloquant, 0);
  // Unknown to T11: refused, not counted.
  EXPECT_EQ(usSTSA8_SoumettreDiagnostic(&l_, "0999", ""), STSA8_ERR_INTERNE);
  EXPECT_EQ(l_.NbreDiag, 5);
  // A null act number leaves the last field of each 3750 line empty.
  ASSERT_EQ(usSTSA8_FormateDiagnostic(&l_, nullptr, &z_), 0);
  EXPECT_EQ(sortie(),
            "3750:1R0207|Information 0207|\n"
            "3750:2R0204|Donnee absente : Code conventionnel|\n"
            "3750:2R0104|Parametre de formule absent : Montant du forfait|\n"
            "3750:2R0112|Parametre de formule errone : Param\xe8tre n\xb0 12|\n"
            "3750:2R0215|Refus 0215|\n");
}

// The acts' amounts have seven digits and the 1910 totals eight, so the first value past each
// limit is tried. 4294967296 + 5 would become 5 if cut to 32 bits, which proves that the check is
// made on the full 64-bit value.
TEST_F(DiagnosticsFamilles, NumbersOutsideTheirFieldsAreInternalErrors) {
  struct Cas {
    std::function<uint16_t(ContexteZone*)> ecrire;
    uint16_t attendu;
  } cas[] = {
      {[](ContexteZone* z) { return usSTSA8_Formate1610("1", 9999999, z); }, 0},
      {[](ContexteZone* z) { return usSTSA8_Formate1610("1", 10000000, z); }, STSA8_ERR_INTERNE},
      {[](ContexteZone* z) { return usSTSA8_Formate1620("1", -1, z); }, STSA8_ERR_INTERNE},
      {[](ContexteZone* z) { return usSTSA8_Formate1630("1", 4294967296 + 5, z); }, STSA8_ERR_INTERNE},
      {[](ContexteZone* z) { return usSTSA8_Formate1910(99999999, 0, z); }, 0},
      {[](ContexteZone* z) { return usSTSA8_Formate1910(100000000, 0, z); }, STSA8_ERR_INTERNE},
      {[](ContexteZone* z) { return usSTSA8_Formate1910(0, -5, z); }, STSA8_ERR_INTERNE},
  };
  for (const auto& c : cas) EXPECT_EQ(c.ecrire(&z_), c.attendu);
}

// The 1610 amount lands in field 15, the same place as in a request. A zero amount is written as
// 0, not left empty, and the null last argument of 3780 gives an empty field.
TEST_F(DiagnosticsFamilles, GroupWriters) {
  ASSERT_EQ(usSTSA8_Formate1610("1", 1234, &z_), 0);
  ASSERT_EQ(usSTSA8_Formate1620("2", 0, &z_), 0);
  ASSERT_EQ(usSTSA8_Formate2010("1", 'F', &z_), 0);
  ASSERT_EQ(usSTSA8_Formate3715("1", "Forfait 15", &z_), 0);
  ASSERT_EQ(usSTSA8_Formate3780('R', "0303", "0301", "RIZID", nullptr, &z_), 0);
  EXPECT_EQ(sortie(),
            "1610:1||||||||||||||1234\n"
            "1620:2|||||||||0|\n"
            "2010:1|F\n"
            "3715:1|Forfait 15\n"
            "3780:R|0303|0301|RIZID|\n");
}

TEST_F(TarificationFamilles, AT11LevelAboveNineIsAnInternalError) {
  // The level is the single digit before the R in 2R0200, so 10 has no place there. The change
  // must precede initialiser(), and regime 5 is used because its first pass raises 0200.
  poser_package('R', [](zuv::Package& p) { ligne(table(p, "T11"), "0200")[1] = entier(10, 1); });
  initialiser();
  EXPECT_EQ(demander(requete("5")).statut, STSA8_ERR_INTERNE);
}

}  // namespace
}  // namespace thelvane::tarif::familles::essai
