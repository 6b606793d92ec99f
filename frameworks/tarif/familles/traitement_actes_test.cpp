// Acts priced through whole requests: in table logic (family M, general regime 01, its T5 built
// per case) the formula search, the formulas given by the request, the act controls and the
// walk; in card logic (family A, MSA, its TC built per case, the card's common zone from the
// independent encoder) the service-class search. Answers are compared decoded.
#include "essai_familles.h"

namespace thelvane::tarif::familles::essai {
namespace {

// Head of every expected answer here in which no formula from the tables was applied: a refusal,
// an amount or formula given by the request, a formula handed back, or nothing to price. Once a
// table or card line prices the act, the second field is filled instead, as in "1450:R|0303".
const std::string T1450 = "1450:R|\n";

// A service act: number, code, DR (= TR), MRO, and the given AMC amount when there is one.
Groupe acte(const std::string& numero, const std::string& code = "C", const std::string& dr = "5000",
            const std::string& mro = "3500", const std::string& montant = "") {
  // Positions are the contract's field numbers, counted from 1. DR goes into both 6 and 12, so a
  // case changes the two together. The defaults agree with each other: 70 % of 5000 is 3500, which
  // leaves 1500 after the MRO. An empty `montant` leaves field 15 blank, which is how a case asks
  // for a price.
  return {1610, champs(15, {{1, numero}, {2, "20240315"}, {4, code}, {6, dr}, {12, dr}, {13, "70"},
                            {14, mro}, {15, montant}})};
}
// A formula group 3710: number, then (parameter, value) pairs.
Groupe formule(const std::string& numero, std::vector<std::pair<int, int>> parametres) {
  // The count comes from the vector, so it always agrees with the pairs that follow:
  // formule("003", {{1, 0}}) gives the fields 1, 003, 1, 1, 0. The leading "1" is constant, even
  // when the group follows act 2.
  Groupe g{3710, {"1", numero, std::to_string(parametres.size())}};
  // Pairs are copied in the order given and without any check, which lets a case send parameter 9
  // or leave parameters out.
  for (const auto& [p, v] : parametres) {
    g.champs.push_back(std::to_string(p));
    g.champs.push_back(std::to_string(v));
  }
  return g;
}

// Family M, regime 01 in table logic, mutual number 00001234, guarantees "OONO".
std::vector<Groupe> facture_table(std::vector<Groupe> actes, const std::string& mutuelle = "1234") {
  // The guarantees sent are the four characters NONO: positions 1 and 3 hold N, positions 2 and 4
  // hold O, and there is no position 5. The R2 cases rely on exactly this. An empty `mutuelle`
  // gives the request without a mutual number.
  std::vector<Groupe> r = {{2, champs(14, {{14, "10"}})},
                           {1120, champs(6, {{5, "1"}, {6, "1"}})},
                           {101, champs(12, {{10, "1"}})},
                           {107, {mutuelle, "NONO"}},
                           {1410, {"3"}}};
  // `actes` may also carry formula groups, 1620 groups or the 3730 group. Their order is kept, so
  // a 3710 stays right behind the act it prices.
  r.insert(r.end(), actes.begin(), actes.end());
  return r;
}

// Family A, MSA, card type 1 with the card's common zone.
std::vector<Groupe> facture_carte(const std::string& zone, std::vector<Groupe> actes) {
  // Unlike facture_table, this request carries the encoded zone in group 111, which supplies the
  // classes and parameters that the TC lines are matched against.
  std::vector<Groupe> r = {{2, champs(14, {{14, "10"}})},
                           {1120, champs(6, {{5, "1"}, {6, "26"}})},
                           {101, champs(12, {{10, "2"}, {11, "011"}})},
                           {107, {"1234", "", "", "", "X"}},
                           {111, {zone}}};
  r.insert(r.end(), actes.begin(), actes.end());
  return r;
}

// The parameter words of formula 003 (every parameter valued by the line): value v of parameter
// n, the others 0.
std::vector<int> mots(std::map<int, int> valeurs) {
  // A word holds 2 * value + 1: the odd bit says that the parameter is valued, so 1 means "valued,
  // 0" while a bare 0 means absent. {7, 200} gives m[6] = 401. The case with 0 as its fourth word
  // uses this to leave the formula incomplete.
  std::vector<int> m(NB_PARAMETRES, 1);
  // Parameter numbers start at 1 and are not checked, so they must lie in 1..NB_PARAMETRES.
  for (const auto& [n, v] : valeurs) m[n - 1] = 2 * v + 1;
  return m;
}

// Fourteen separators after the number put the amount in field 15, the field where acte() places a
// given amount; fields 2 to 14 stay empty in the answer.
std::string montant1610(const std::string& numero, const std::string& montant) {
  return "1610:" + numero + std::string(14, '|') + montant + "\n";
}
// The label shows hundredths as units: a parameter 7 of 200 reads "F 2", so the argument here is
// the table value divided by 100.
std::string libelle003(int forfait_euros) {
  return "Plafond 0 DR 0 TR 0 RO 0 PMSS 0 TM 0 F " + std::to_string(forfait_euros) + " TC 0";
}

// Fixture for the table-driven tests. Each case goes through verifier, which has installer rebuild
// the tables and restart the module before the request is sent, so a case runs on its own tables.
class Actes : public BancFamilles {
 protected:
  // The packages with family M's and A's tables replaced by those given, the common one changed
  // by `commun`, and the module initialised over them.
  void installer(const std::string& m, const std::string& a = "",
                 const std::function<void(zuv::Package&)>& commun = {}) {
    // The module may still be initialised from the previous case. It has to be ended before the
    // packages are replaced, and initialised again only once all three are in place, because it is
    // set up over their contents.
    if (cadre().bInitDone) {
      ASSERT_EQ(STSR_TermLIB(), 0);
    }
    poser_package('R', commun);
    poser_package('M', [&](zuv::Package& p) {
      // An empty string means no replacement, so the family that a case does not exercise keeps
      // the tables of its test package.
      if (!m.empty()) remplacer_tables(p, m);
    });
    poser_package('A', [&](zuv::Package& p) {
      if (!a.empty()) remplacer_tables(p, a);
    });
    initialiser();
  }
  // Cases are written as positional braces, so the order of these members matters. `commun` comes
  // last with an empty default, and only cases that alter the common package name it.
  struct Cas {
    const char* nom;
    std::string tables;  // family M's T5M01, or family A's TCAMSA
    std::vector<Groupe> requete;
    uint16_t statut;
    std::string attendu;
    std::function<void(zuv::Package&)> commun = {};
  };
  // `carte` chooses the family whose table receives the case's lines: false for T5M01 of family M,
  // true for TCAMSA of family A. The cases give lines only; the table heading is added here.
  void verifier(const std::vector<Cas>& cas, bool carte) {
    for (const auto& c : cas) {
      // The case name is attached to any failure below. As the checks are EXPECT, a wrong status
      // does not hide the text, and the remaining cases still run.
      SCOPED_TRACE(c.nom);
      installer(carte ? "" : table_t5("T5M01") + c.tables, carte ? table_tc("TCAMSA") + c.tables : "",
                c.commun);
      const Reponse r = demander(c.requete);
      EXPECT_EQ(r.statut, c.statut);
      EXPECT_EQ(r.texte, c.attendu);
    }
  }
};

TEST_F(Actes, TheFormulaOfTheCodeLienIsFoundInT5) {
  const std::string prix = montant1610("1", "200") + "3715:1|" + libelle003(2) + "\n1910:||||200|200\n";
  // The two lines differ in amount as well as date, so choosing the wrong one shows in the price.
  // The act is dated 15 March 2024: both lines have started, and the later one, worth 200, must
  // win in either table order.
  const std::string jan = ligne_t5("2024-01-01", 0, "003", mots({{7, 100}}), "00001234");
  const std::string mar = ligne_t5("2024-03-01", 0, "003", mots({{7, 200}}), "00001234");
  // Refusals keep the status at 0 and appear as a 3750 group; only a fault in the tables, such as
  // treatment code 9, gives STSA8_ERR_INTERNE with "(null)" as text. The default line of the empty
  // key is worth 200 and the line of another key 700, so taking the foreign line would be visible.
  verifier(
      {
          {"1 January and 1 March: March", jan + mar, facture_table({acte("1")}), 0, "1450:R|0303\n" + prix},
          {"1 March and 1 January: March", mar + jan, facture_table({acte("1")}), 0, "1450:R|0303\n" + prix},
          {"a line after the act's date is passed over",
           mar + ligne_t5("2024-04-01", 0, "003", mots({{7, 900}}), "00001234"), facture_table({acte("1")}), 0,
           "1450:R|0303\n" + prix},
          {"the same date: ambiguous", mar + mar, facture_table({acte("1")}), 0,
           T1450 + "3750:2R0206|Refus 0206|1\n"},
          {"an undated line beside a dated one: ambiguous",
           mar + ligne_t5("", 0, "003", mots({{7, 300}}), "00001234"), facture_table({acte("1")}), 0,
           T1450 + "3750:2R0206|Refus 0206|1\n"},
          {"no line of the code lien: the default line of the empty key",
           ligne_t5("", 0, "003", mots({{7, 200}}), "") + ligne_t5("", 0, "003", mots({{7, 700}}), "00009999"),
           facture_table({acte("1")}), 0, "1450:R|0303\n" + prix},
          {"no line at all", ligne_t5("", 0, "003", mots({{7, 700}}), "00009999"), facture_table({acte("1")}), 0,
           T1450 + "3750:2R0205|Refus 0205|1\n"},
          {"treatment code 1: the amount forced to 0", ligne_t5("", 1, "003", {}, "00001234"),
           facture_table({acte("1")}), 0,
           "1450:R|0303\n" + montant1610("1", "0") + "3750:1R0207|Information 0207|1\n1910:||||0|0\n"},
          {"treatment code 3: formula 102 handed back, no total", ligne_t5("", 3, "003", {}, "00001234"),
           facture_table({acte("1")}), 0,
           T1450 + "3760:1|102|Prise en charge a definir|Formule saisie|0\n3750:1R0209|Information 0209|1\n"},
          {"treatment code 4: the line's own formula handed back", ligne_t5("", 4, "004", {}, "00001234"),
           facture_table({acte("1")}), 0,
           T1450 + "3760:1|004|Plafond et DR|Formule DR|2|1|Plafond|M||2|Pourcentage DR|P|\n"
                   "3750:2R0210|Refus 0210|1\n"},
          {"treatment code 5", ligne_t5("", 5, "003", {}, "00001234"), facture_table({acte("1")}), 0,
           T1450 + "3750:2R0211|Refus 0211|1\n"},
          {"treatment code 9", ligne_t5("", 9, "003", {}, "00001234"), facture_table({acte("1")}),
           STSA8_ERR_INTERNE, "(null)"},
          {"a formula the line names and T4 lacks", ligne_t5("", 0, "999", mots({}), "00001234"),
           facture_table({acte("1")}), 0, T1450 + "3750:2R0106|Formule inconnue|1\n"},
          {"a line whose parameter leaves the formula's incomplete",
           ligne_t5("", 0, "003", {1, 1, 1, 0, 1, 1, 1, 1}, "00001234"), facture_table({acte("1")}), 0,
           T1450 + "3750:2R0104|Parametre de formule absent : Pourcentage montant RO|1\n"},
      },
      false);
}

TEST_F(Actes, FormulasGivenByTheRequest) {
  // The T5 line is worth 900, an amount none of these cases expects, so a price taken from the
  // table in place of the request's formula would be noticed.
  const std::string t5 = ligne_t5("", 0, "003", mots({{7, 900}}), "00001234");
  // All eight parameters are given, since a missing one is refused with 0104. The rate 10000 is
  // 100 % of DR, and the expected amount is 1500, not 5000: what remains of DR after the MRO, 5000
  // - 3500.
  const std::vector<std::pair<int, int>> dr100 = {{1, 0}, {2, 10000}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}};
  const std::string libelle = "Plafond 0 DR 100 TR 0 RO 0 PMSS 0 TM 0 F 0 TC 0";
  auto pmss = dr100;
  // Index 4 is parameter 5, the PMSS rate; 100 reads as "PMSS 1" in the label. Any rate other than
  // 0 needs the PMSS of group 3730.
  pmss[4].second = 100;
  // A given amount of 999 is replaced by 1500, with warning 0107, when a formula comes with it.
  // Alone, it enters the 1910 total but gets no 1610 group. The refusal for a missing PMSS carries
  // no act number and also leaves act 2 unpriced, although that act's own formula does not use the
  // PMSS.
  verifier(
      {
          {"a formula without amount", t5, facture_table({acte("1"), formule("003", dr100)}), 0,
           T1450 + montant1610("1", "1500") + "2010:1|F\n3715:1|" + libelle + "\n1910:||||1500|1500\n"},
          {"an amount and a formula: computed again, with a warning", t5,
           facture_table({acte("1", "C", "5000", "3500", "999"), formule("003", dr100)}), 0,
           T1450 + montant1610("1", "1500") + "2010:1|F\n3715:1|" + libelle +
               "\n3750:1R0107|Montant recalcule|1\n1910:||||1500|1500\n"},
          {"an amount without formula: kept, counted, not written", t5,
           facture_table({acte("1", "C", "5000", "3500", "999")}), 0, T1450 + "1910:||||999|999\n"},
          {"an empty formula number", t5, facture_table({acte("1"), formule("", dr100)}), 0,
           T1450 + "3750:2R0106|Formule inconnue|1\n"},
          {"a parameter that T4 fixes", t5, facture_table({acte("1"), formule("002", {{3, 500}})}), 0,
           T1450 + "3750:2R0112|Parametre de formule errone : Pourcentage TR|1\n"},
          {"a parameter number out of range", t5, facture_table({acte("1"), formule("003", {{9, 1}})}), 0,
           T1450 + "3750:2R0112|Parametre de formule errone : Param\xe8tre n\xb0 9|1\n"},
          {"a parameter missing", t5, facture_table({acte("1"), formule("003", {{1, 0}})}), 0,
           T1450 + "3750:2R0104|Parametre de formule absent : Pourcentage DR|1\n"},
          {"DR below MRO", t5, facture_table({acte("1", "C", "3000", "3500"), formule("003", dr100)}), 0,
           T1450 + "3750:2R0110|Depense inferieure au montant AMO|1\n"},
          {"a PMSS rate without PMSS: no amount for this act nor the next", t5,
           facture_table({acte("1"), formule("003", pmss), acte("2"), formule("003", dr100)}), 0,
           T1450 + "3750:2R0108|PMSS absent|\n"},
          {"with the PMSS", t5,
           facture_table({acte("1"), formule("003", pmss), {3730, {"300000"}}}), 0,
           T1450 + montant1610("1", "1500") + "2010:1|F\n3715:1|Plafond 0 DR 100 TR 0 RO 0 PMSS 1 TM 0 F 0 TC 0\n"
                   "1910:||||1500|1500\n"},
      },
      false);
}

TEST_F(Actes, TheWalkAndTheActControls) {
  // This undated line is worth 100 for each act, so the case with two acts must total 200.
  const std::string t5 = ligne_t5("", 0, "003", mots({{7, 100}}), "00001234");
  const std::string prix1 = montant1610("1", "100") + "3715:1|" + libelle003(1) + "\n";
  // Returns the change to make to the common package. `octet` is captured by value because the
  // returned function runs later, inside installer, after this call has ended. T6 then allows C
  // for regime 01 and D for MSA only, so for a regime 01 request X is unknown (0201), D not
  // authorised (0202) and C accepted.
  auto activation = [](int octet) {
    return [octet](zuv::Package& p) {
      ligne(table(p, "T1"), "01")[1] = entier(uint32_t(octet), 1);
      remplacer_tables(p, "TABLE T6\nCOLONNES A5 A4\nL 01|C\nL MSA|D\n");
    };
  };
  // T2 links code C to guarantee position `n`, counted from 1 in NONO: 1 finds N and refuses with
  // 0203, 2 finds O and lets the act be priced. Position 5 lies past the four characters, and like
  // 9 it is an internal error, not a refusal.
  auto position = [](int n) {
    return [n](zuv::Package& p) {
      ligne(table(p, "T1"), "01")[1] = entier(0x60, 1);
      remplacer_tables(p, "TABLE T2\nCOLONNES A4 U1\nL C|" + std::to_string(n) + "\n");
    };
  };
  // Without a mutual number the refusal carries no act number, and act 2 adds no diagnostic of its
  // own: the walk stops at the first act.
  verifier(
      {
          {"no service act: nothing priced", t5,
           facture_table({{1620, champs(10, {{1, "1"}, {2, "20240315"}, {3, "K"}})}}), 0,
           T1450 + "1910:||||0|0\n"},
          {"two acts, a travel allowance among them", t5,
           facture_table({acte("1"), {1620, champs(10, {{1, "2"}, {2, "20240315"}, {3, "K"}, {4, "5000"},
                                                        {7, "5000"}, {8, "70"}, {9, "3500"}})}}),
           0,
           "1450:R|0303\n" + prix1 + "1620:2" + std::string(9, '|') + "100|\n3715:2|" + libelle003(1) +
               "\n1910:||||200|200\n"},
          {"R1 on: a code T6 lacks", t5, facture_table({acte("1", "X")}), 0, T1450 + "3750:2R0201|Code prestation inconnu|1\n",
           activation(0xA0)},
          {"R1 on: a code of another regime", t5, facture_table({acte("1", "D")}), 0,
           T1450 + "3750:2R0202|Code prestation non autorise|1\n", activation(0xA0)},
          {"R1 on: a code of the regime", t5, facture_table({acte("1", "C")}), 0,
           "1450:R|0303\n" + prix1 + "1910:||||100|100\n", activation(0xA0)},
          {"R1 on: no code", t5, facture_table({acte("1", "")}), 0,
           T1450 + "3750:2R0204|Donnee absente : Code prestation|1\n", activation(0xA0)},
          {"R2 on: the guarantee at T2's position is 'N'", t5, facture_table({acte("1")}), 0,
           T1450 + "3750:2R0203|Garantie non effective|1\n", position(1)},
          {"R2 on: an effective guarantee", t5, facture_table({acte("1")}), 0,
           "1450:R|0303\n" + prix1 + "1910:||||100|100\n", position(2)},
          {"R2 on: a T2 position of 9", t5, facture_table({acte("1")}), STSA8_ERR_INTERNE, "(null)", position(9)},
          {"R2 on: a position beyond the guarantees", t5, facture_table({acte("1")}), STSA8_ERR_INTERNE, "(null)",
           position(5)},
          {"no mutual number: no code lien, the walk stops", t5, facture_table({acte("1"), acte("2")}, ""), 0,
           T1450 + "3750:2R0212|Donnee d'aiguillage absente : Identification Mutuelle|\n"},
      },
      false);
}

TEST_F(Actes, TheCardsClassesGiveTheFormula) {
  // Each line names a zone and gives its contract in clear. A1B4C2000C10000 reads as class 1,
  // formula 4, parameters 2000 and 10000; A1C1 is class 1 with treatment code 1; a leading D4
  // gives the generic formula. The decoder pads classes to four digits, so "2" meets the TC class
  // 0002.
  const auto z = encoder_zones(
      "zone deux_classes A1B4C2000C10000A2B4C1000C5000E0\n"
      "zone generique D4C800C2000A1B4C2000C10000E0\n"
      "zone code1 A1C1E0\n"
      "zone trois_valeurs A1B4C100C200C300E0\n"
      "zone une_valeur A1B4C100E0\n");
  // Class 2 brings a ceiling of 1000 and a rate of 5000, that is 50 %: half of the DR of 5000 is
  // 2500, capped at 1000. The generic formula works the same way: 20 % gives 1000, capped at 800.
  const std::string classe2 = montant1610("1", "1000") + "3715:1|50 % du DR plafonne a 10\n";
  // Exactly one match is needed. The decoder gives the generic structure a class of four spaces,
  // and it counts as a match for TC class 0000; with class 1 matching 0001 as well, the answer is
  // 0217. In the criterion case, class 1 would be a second match if its line were kept, so a price
  // of 1000 shows that it was dropped. In the version cases, 25601 is 100 * 256 + 1, so one byte
  // needs three digits.
  verifier(
      {
          {"classes 1 and 2 of the card, TC classes 0002 and 0005: class 2", ligne_tc("0002") + ligne_tc("0005"),
           facture_carte(z.at("deux_classes"), {acte("1")}), 0,
           "1450:R|0101\n" + classe2 + "1910:||||1000|1000\n"},
          {"two TC lines of one class", ligne_tc("0002") + ligne_tc("0002"),
           facture_carte(z.at("deux_classes"), {acte("1")}), 0, T1450 + "3750:2R0217|Refus 0217 0101|\n"},
          {"no class matches: the generic formula", ligne_tc("0005"), facture_carte(z.at("generique"), {acte("1")}),
           0, "1450:R|0101\n" + montant1610("1", "800") + "3715:1|20 % du DR plafonne a 8\n1910:||||800|800\n"},
          {"the generic structure matches a class 0000", ligne_tc("0000") + ligne_tc("0001"),
           facture_carte(z.at("generique"), {acte("1")}), 0, T1450 + "3750:2R0217|Refus 0217 0101|\n"},
          {"no class and no generic formula", ligne_tc("0005"), facture_carte(z.at("code1"), {acte("1")}), 0,
           T1450 + "3750:2R0216|Refus 0216|1\n"},
          {"a class with treatment code 1", ligne_tc("0001"), facture_carte(z.at("code1"), {acte("1")}), 0,
           "1450:R|0101\n" + montant1610("1", "0") + "3750:1R0207|Information 0207|1\n1910:||||0|0\n"},
          {"three card values for two parameters", ligne_tc("0001"), facture_carte(z.at("trois_valeurs"), {acte("1")}),
           0, T1450 + "3750:2R0218|Trop de valeurs carte|\n"},
          {"one card value for two parameters", ligne_tc("0001"), facture_carte(z.at("une_valeur"), {acte("1")}), 0,
           T1450 + "3750:2R0104|Parametre de formule absent : Pourcentage DR|1\n"},
          {"a TC version byte of three digits has no place in 0217's complement",
           ligne_tc("0002") + ligne_tc("0002") + "TABLE T3\nCOLONNES A5 U1 U2 U2 U2 U2 A5\nL MSA|2|12|65535|770|25601|\n",
           facture_carte(z.at("deux_classes"), {acte("1")}), STSA8_ERR_INTERNE, "(null)"},
          {"nor in the answer's version", ligne_tc("0002") + "TABLE T3\nCOLONNES A5 U1 U2 U2 U2 U2 A5\nL MSA|2|12|65535|770|25601|\n",
           facture_carte(z.at("deux_classes"), {acte("1")}), STSA8_ERR_INTERNE, "(null)"},
          {"a TC line whose criterion fails is not retained",
           ligne_tc("0001", {{14, "3D0001"}}) + ligne_tc("0002"), facture_carte(z.at("deux_classes"), {acte("1")}), 0,
           "1450:R|0101\n" + classe2 + "1910:||||1000|1000\n"},
      },
      true);
}

TEST_F(Actes, MoreThanTwoHundredApplyingClassesAreATableFault) {
  // The card holds only class 1, with treatment code 1, so at most one of the lines built below
  // can match it.
  const auto z = encoder_zones("zone z A1C1E0\n");
  std::string lignes;
  // 201 distinct classes, one more than can be held. The limit counts the lines that apply, not
  // those that match the card, so a single possible match does not prevent the internal error.
  for (int c = 1; c <= 201; ++c) lignes += ligne_tc(std::to_string(c));
  installer("", table_tc("TCAMSA") + lignes);
  EXPECT_EQ(demander(facture_carte(z.at("z"), {acte("1")})).statut, STSA8_ERR_INTERNE);
  // 200 are held: class 1 matches once.
  lignes.clear();
  for (int c = 1; c <= 200; ++c) lignes += ligne_tc(std::to_string(c));
  installer("", table_tc("TCAMSA") + lignes);
  // At exactly 200 lines the search completes. Class 1 matches once and its treatment code forces
  // the amount to 0, with information 0207 in the answer.
  EXPECT_EQ(demander(facture_carte(z.at("z"), {acte("1")})).texte,
            "1450:R|0101\n" + montant1610("1", "0") + "3750:1R0207|Information 0207|1\n1910:||||0|0\n");
}

}  // namespace
}  // namespace thelvane::tarif::familles::essai
