// The act processing, compared as decoded answers: semi-manual (formula or contract type named
// by the caller), automatic (rules from the card zone), the applicable-DPC selection stage by
// stage, and the assistance request.
#include <cstring>

#include "cp1252.h"
#include "essai_pricing.h"

namespace thelvane::tarif::assureurs::essai {
namespace {

using namespace thelvane::cp1252;

// Starts the answers of the priced cases, after the 1321 line where there is one. Answers carrying
// a 24xxxx diagnostic are expected without it, so its presence or absence is part of what the
// cases check.
const std::string T1450 = "1450:4|0406\n";

// A rule of the card zone (version 1): DPC, display character, formula, and whether its
// application conditions hold for the test acts (condition 2 indicator and value).
struct RegleCarte {
  // The key matched against the DPCs that the act itself leads to; two rules may share one DPC,
  // and several selection cases rely on that to leave the choice to a later stage.
  int dpc;
  // Shapes the assistance answer: with "3", assistance leaves out group 3710, while the pricing
  // tests using the same "3" still expect it.
  const char* affichage;
  // The card's own number, not the code found in the answer: 41 comes back as 040, 50 as 050 and 1
  // as 001. Number 2 is a coverage-agreement rule, which answers no group 3710.
  int formule;
  bool conditions = true;
};

// Builds the JSON of the rules in the order given, then passes it through zcc; the result goes
// into the first field of a group 111. The text in extra lands after the bracket that closes
// "entrees", so a non-empty one must begin with a comma to keep the JSON valid.
std::string carte(const std::vector<RegleCarte>& regles, const std::string& extra = "") {
  std::string j = "{\"version\":\"1\",\"entrees\":[";
  for (std::size_t i = 0; i < regles.size(); ++i) {
    const auto& r = regles[i];
    // The comma precedes each rule but the first, which avoids a trailing one. The flag only
    // changes the value paired with indicator 1: [1,1] when the conditions hold, [1,0] when they
    // do not.
    j += std::string(i ? "," : "") + "{\"regle\":{\"dpc\":" + std::to_string(r.dpc) + ",\"affichage\":\"" +
         r.affichage + "\",\"conditions\":[[0,0],[1," + (r.conditions ? "1" : "0") +
         "]],\"formule\":" + std::to_string(r.formule) + "}}";
  }
  return zcc(j + "]" + extra + "}");
}

// Starts the library for each test on top of the base fixture, and adds two tools: a call of the
// assistance entry point that checks its memory use, and a restart of the library on an altered
// package.
class ActesAssureurs : public BancAssureurs {
 protected:
  void SetUp() override {
    BancAssureurs::SetUp();
    initialiser();
  }
  // Sends the groups to the assistance request. A portee of 0 covers the whole invoice, another
  // value names one act. The text stays "(null)" when the status is not 0, which lets a case
  // expect both the error code and the lack of an answer.
  Reponse assister(const std::vector<Groupe>& groupes, uint16_t portee) {
    std::string in = zone(groupes);
    void* sortie = nullptr;
    int taille = 0;
    // Taken before the call so that the count can be compared once the answer is released. The
    // comparison also runs after a failure, where nothing is released here: a failing call must
    // leave no allocation behind.
    const uint64_t avant = cadre().nb_alloc;
    Reponse r{ZUV4_Assistance('P', portee, in.data(), int(in.size()), &sortie, &taille), "(null)"};
    if (r.statut == 0) {
      // The answer is copied by its returned length and decoded before the zone is released;
      // sortie must not be read after that.
      r.texte = tarif::essai::decoder(std::string(static_cast<char*>(sortie), std::size_t(taille)));
      EXPECT_EQ(ZUV4_LibererZoneMem(sortie), 0);
    }
    EXPECT_EQ(cadre().nb_alloc, avant);
    return r;
  }
  // The order matters: the library is stopped, the modified package is put in place, and only then
  // does initialisation load it. A package changed without the restart would not be what the next
  // request is priced with.
  void recharger(const std::function<void(zuv::Package&)>& modifier) {
    ZUV4_TermLIB();
    poser_package(modifier);
    initialiser();
  }
};

// The formula answered in the act's group 3710, or the diagnostics when there is none.
std::string formule_choisie(const std::string& reponse) {
  const auto p = reponse.find("3710:");
  // Skips the seven characters of "3710:1|", so this works for act numbers of one digit and
  // returns the first 3710 of the answer only. "3710:1|040|0" gives "040".
  if (p != std::string::npos) return reponse.substr(p + 7, 3);
  std::string d;
  for (auto q = reponse.find("3750:"); q != std::string::npos; q = reponse.find("3750:", q + 1))
    d += reponse.substr(q + 7, 4) + " ";
  // Each diagnostic loses its first two digits and gains a blank: "3750:140513|..." gives "0513 ".
  // Expected values therefore keep that trailing blank, and 14xxxx cannot be told from 24xxxx
  // here.
  return d;
}

// With a formula, the given amount must equal the computed one: 2000 is confirmed, 2500 refused.
// Without one, the given amount is kept unless it exceeds what is left to pay, 10000 - 7000 =
// 3000: 2000 stays and 3500 is refused. An empty amount is simply computed.
TEST_F(ActesAssureurs, SemiManualActsAnswerTheirFormulaOrTheGivenAmount) {
  const auto a = [](const std::string& amc) { return acte("1", "C", "10000", "8000", "7000", amc); };
  const auto f123 = formule("1", "123", {{1, 2000}, {3, 5000}});
  const std::string m2000 = "1610:1||||||||||||||2000|\n";
  // Act, formula, number of parameters, then number and value pairs: the 2 announces 1|2000 and
  // 3|5000. A contract type answers 0 there and no pairs.
  const std::string f3710 = "3710:1|123|2|1|2000|3|5000\n";
  struct Cas {
    const char* nom;
    std::vector<Groupe> requete;
    std::string attendu;
  } cas[] = {
      {"formula, same amount given", facture({a("2000"), f123}),
       T1450 + m2000 + "2010:1|\n" + f3710 + "3750:140529|Montant transmis confirme|1\n1910:||||2000|2000\n"},
      {"formula, another amount given", facture({a("2500"), f123}),
       "3750:240525|Montant AMC incoherent|1\n"},
      {"no formula, an amount given", facture({a("2000")}),
       T1450 + m2000 + "2010:1|1\n3750:140527|Montant transmis conserve|1\n1910:||||2000|2000\n"},
      {"no formula, an amount that enriches", facture({a("3500")}), "3750:240507|Enrichissement sans cause|1\n"},
      {"a contract type", facture({a(""), formule("1", "CT3")}),
       T1450 + "1610:1||||||||||||||3000|\n3710:1|CT3|0\n3750:140503|Montant AMC calcule|1\n1910:||||3000|3000\n"},
      {"an unknown contract type", facture({a(""), formule("1", "ZZZ")}), "3750:240106|Formule inconnue|1\n"},
      {"PAV", facture({acte("1", "PAV", "10000", "8000", "7000")}),
       T1450 + "1610:1||||||||||||||0|\n3750:140524|Acte PAV|1\n1910:||||0|0\n"},
      // 1321 rewritten with a first character "2" after a formula.
      {"AMC data 4", facture({a(""), f123}, "01", "4X2X"),
       "1321:||||2X2X||||||||\n" + T1450 + m2000 + f3710 + "3750:140503|Montant AMC calcule|1\n1910:||||2000|2000\n"},
      {"AMC data 3", facture({a(""), f123}, "01", "3X2X"),
       T1450 + m2000 + f3710 + "3750:140503|Montant AMC calcule|1\n1910:||||2000|2000\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const Reponse r = tarifer(c.requete);
    // Status 0 is expected for refusals too: they travel as a 3750 group in the answer, not as a
    // return code.
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.texte, c.attendu);
  }
}

// Both requests carry the act and formula that the semi-manual test confirms with 140529. Under an
// agreement number the outcome depends on the totals of group 1910: with them the given amount is
// restored, without them the same act is refused.
TEST_F(ActesAssureurs, UnderACoverageAgreementTheComputedAmountOnlyConfirmsTheGivenOne) {
  std::vector<Groupe> actes = {acte("1", "C", "10000", "8000", "7000", "2000"),
                               formule("1", "123", {{1, 2000}, {3, 5000}})};
  auto pec = facture(actes);
  // Turns the invoice into one under a coverage agreement. Both indexes depend on the order in
  // which facture lays out its groups and fields, so a change there must be followed here and in
  // the other tests that set PEC0001.
  pec[2].champs[3] = "PEC0001";
  auto avec_1910 = pec;
  // The totals repeat the single act: 10000, 7000 and the given 2000.
  avec_1910.push_back({1910, {"", "10000", "7000", "", "", "2000"}});
  Reponse r = tarifer(avec_1910);
  EXPECT_EQ(r.texte, T1450 + "1610:1||||||||||||||2000|\n2010:1|1\n3750:140528|Prise en charge restituee|1\n"
                             "1910:||||2000|2000\n");
  r = tarifer(pec);
  EXPECT_EQ(r.texte, "3750:240525|Montant AMC incoherent|1\n");
}

// Unlike the semi-manual mode, a given amount that differs is replaced rather than refused: 4000
// given against 5000 computed answers 5000 with 140504. When no rule applies the act is still
// answered, with an amount of 0. Contract type 3 pays the rest, 10000 - 2000 = 8000, as it paid
// 10000 - 7000 = 3000 in the semi-manual test.
TEST_F(ActesAssureurs, AutomaticActsTakeTheRuleTheCardGrants) {
  const auto a = [](const std::string& code, const std::string& amc = "") {
    return acte("1", code, "10000", "8000", "2000", amc);
  };
  struct Cas {
    const char* nom;
    std::vector<Groupe> actes;
    std::string zone;
    std::string attendu;
  } cas[] = {
      {"a calculation rule, same amount given", {a("C", "5000")}, carte({{1, "3", 41}}),
       T1450 + "1610:1||||||||||||||5000|\n2010:1|\n3710:1|040|0\n3750:140503|Montant AMC calcule|1\n"
               "1910:||||5000|5000\n"},
      {"another amount given", {a("C", "4000")}, carte({{1, "3", 41}}),
       T1450 + "1610:1||||||||||||||5000|\n2010:1|\n3710:1|040|0\n3750:140504|Montant AMC different du montant "
               "transmis|1\n1910:||||5000|5000\n"},
      {"PAV: no rule searched", {acte("1", "PAV", "10000", "8000", "2000")}, carte({{1, "3", 41}}),
       T1450 + "1610:1||||||||||||||0|\n3750:140524|Acte PAV|1\n1910:||||0|0\n"},
      {"no rule applies", {a("C")}, carte({{3, "3", 41}}),
       T1450 + "1610:1||||||||||||||0|\n3750:140513|Aucune regle applicable|1\n1910:||||0|0\n"},
      {"a coverage-agreement rule", {a("C", "3000")}, carte({{1, "3", 2}}),
       "3750:240517|Prise en charge incomplete|1\n"},
      {"a contract type", {a("C")}, zcc("{\"version\":\"0\",\"entrees\":[{\"contrat\":3}]}"),
       T1450 + "1610:1||||||||||||||8000|\n3710:1|CT3|0\n3750:140503|Montant AMC calcule|1\n1910:||||8000|8000\n"},
      {"a PMSS percentage without PMSS", {a("C")}, carte({{1, "3", 20}}),
       "3750:240108|PMSS absent|\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<Groupe> g = facture(c.actes);
    // The card zone is what makes the request automatic; no formula group is sent with it.
    g.push_back({111, {c.zone}});
    const Reponse r = tarifer(g);
    EXPECT_EQ(r.statut, 0);
    EXPECT_EQ(r.texte, c.attendu);
  }
  // A coverage-agreement rule with the amounts given and an agreement: the given amount.
  std::vector<Groupe> g = facture({a("C", "3000"), {1910, {"", "10000", "2000", "", "", "3000"}}});
  // The same rule and amount were refused with 240517 in the table above. The agreement number and
  // the 1910 totals are what now let the given 3000 through, with no 3710 since no formula
  // computed it.
  g[2].champs[3] = "PEC0001";
  g.push_back({111, {carte({{1, "3", 2}})}});
  EXPECT_EQ(tarifer(g).texte, T1450 + "1610:1||||||||||||||3000|\n2010:1|1\n3750:140503|Montant AMC calcule|1\n"
                                      "1910:||||3000|3000\n");
}

// The rules of a case mostly differ in amount, so the answered formula shows which stage decided.
// Where 040 (5000) beats 050 (2000), an earlier stage removed the cheaper rule: for act "C", DPC 1
// with 040 wins over DPC 2 with 050 on definition priority. For specialties 12 and 09 the rules
// are identical, and only specialty 12 keeps DPC 3.
TEST_F(ActesAssureurs, EachStageOfTheSelectionCanDecide) {
  // DR 10000, AMO 2000: formula 001 pays 8000, 040 5000, 050 2000.
  struct Cas {
    const char* nom;
    std::string specialite, code;
    std::vector<RegleCarte> regles;
    std::string attendu;
  } cas[] = {
      {"exclusion in the first pass", "01", "K", {{4, "3", 50}, {2, "3", 41}}, "040"},
      {"exclusion by a second row", "01", "V", {{4, "3", 50}, {2, "3", 41}}, "040"},
      {"a composed DPC", "01", "C", {{50, "3", 50}, {3, "3", 41}}, "050"},
      {"application conditions", "01", "X", {{2, "3", 50, false}, {2, "3", 41}}, "040"},
      {"definition priority over amount", "01", "C", {{1, "3", 41}, {2, "3", 50}}, "040"},
      {"action priority: calculation before agreement", "01", "X", {{2, "3", 2}, {2, "3", 41}}, "040"},
      {"lowest amount", "01", "X", {{2, "3", 41}, {2, "3", 50}}, "050"},
      {"first entry left", "01", "X", {{2, "3", 41}, {2, "3", 41}}, "040"},
      {"specialty 12 is from 10 on", "12", "X", {{3, "3", 50}, {2, "3", 41}}, "050"},
      {"specialty 9 is not", "09", "X", {{3, "3", 50}, {2, "3", 41}}, "040"},
      {"a DPC of no act", "01", "X", {{60, "3", 50}}, "0513 "},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<Groupe> g = facture({acte("1", c.code, "10000", "8000", "2000")}, c.specialite);
    g.push_back({111, {carte(c.regles)}});
    const Reponse r = tarifer(g);
    EXPECT_EQ(r.statut, 0);
    // The whole answer is printed on failure because formule_choisie keeps just a few characters
    // of it.
    EXPECT_EQ(formule_choisie(r.texte), c.attendu) << r.texte;
  }
  // The action priority follows T9: agreements first.
  recharger([](zuv::Package& p) { remplacer_table(p, "TABLE T9\nCOLONNES A1 U1\nL P|3\nL C|2\n"); });
  // Both rules sit on DPC 2, so the definition criteria cannot separate them and the action stage
  // decides. In the table above the calculation rule won this same pair; with P at 3 over C at 2
  // the agreement rule wins and, lacking amounts, gives 0517.
  std::vector<Groupe> g = facture({acte("1", "X", "10000", "8000", "2000")});
  g.push_back({111, {carte({{2, "3", 2}, {2, "3", 41}})}});
  EXPECT_EQ(formule_choisie(tarifer(g).texte), "0517 ");
  // A formula type absent from T9 is an internal error.
  recharger([](zuv::Package& p) { remplacer_table(p, "TABLE T9\nCOLONNES A1 U1\nL P|3\n"); });
  // Same request, but the calculation rule now has a type without a priority. The call itself must
  // fail, instead of answering a diagnostic or ranking the rule by default.
  EXPECT_EQ(tarifer(g).statut, ZUV4_ERR_INTERNE);
}

TEST_F(ActesAssureurs, AnExpressionEndingInABlankTestsThatBlank) {
  // Criterion 2 is "Z" when the act code's second character is a blank (expression ".", position
  // 2, " "), else the code: act "C" then matches no DPC 1 (code "C", formula 050) and takes DPC 2.
  recharger([](zuv::Package& p) {
    auto& lignes = table(p, "T4").lignes;
    // A copy, not a reference: the original row must stay unchanged, as it still supplies the
    // plain act code when the new expression does not hold.
    auto regle = lignes.at(2);
    // The 2 is a raw byte, not the character '2'. The last byte is the blank under test: trimming
    // the expression would lose the character to compare with.
    regle[4] = zuv::Octets{'.', 2, ' '};
    regle[5] = zuv::Octets{'Z'};
    // Placed in front of the row it was copied from, so that the conditional value is tried before
    // the plain code.
    lignes.insert(lignes.begin() + 2, regle);
  });
  std::vector<Groupe> g = facture({acte("1", "C", "10000", "8000", "2000")});
  g.push_back({111, {carte({{1, "3", 50}, {2, "3", 41}})}});
  const Reponse r = tarifer(g);
  // Had criterion 2 remained "C", DPC 1 would have matched and won with 050, so 040 proves that
  // the blank was recognised.
  EXPECT_EQ(formule_choisie(r.texte), "040") << r.texte;
}

TEST_F(ActesAssureurs, ADefinitionValueTooLongForItsSlotMatchesNoAct) {
  // DPC 1 (formula 050, the lower amount) asks for an act code of 25 characters: no act matches
  // it, so the act takes DPC 2 (formula 040).
  recharger([](zuv::Package& p) {
    // The columns are widened to 30 so that the table can hold the 25 characters; the limit met is
    // then that of the slot, not of the column. DPC 2 leaves its criteria empty, which lets the
    // act match it.
    remplacer_table(p, "TABLE T2\nCOLONNES U2 A1 E*30 E*30 E*30 E*30\nL 1|-|*|" + std::string(25, 'X') +
                           "||\nL 2|-||||\n");
  });
  std::vector<Groupe> g = facture({acte("1", "X", "10000", "8000", "2000")});
  g.push_back({111, {carte({{1, "3", 50}, {2, "3", 41}})}});
  const Reponse r = tarifer(g);
  // A value too long in the table only makes its DPC unreachable and the act is still priced. A
  // value too long coming from the request is an internal error, as
  // DefinitionValuesMustFitTheirSlots checks.
  EXPECT_EQ(formule_choisie(r.texte), "040") << r.texte;
}

TEST_F(ActesAssureurs, TwoGroups1720OfAnActKeepOneOfEachQuantity) {
  // Criterion 2 is read from the act's group 1720: of two, at most one may have a zero quantity
  // and at most one a non-zero quantity (a negative one is not zero), else 0519 on the act.
  recharger([](zuv::Package& p) {
    remplacer_table(p, "TABLE T4\nCOLONNES U1 U2 U1 A1 E*80 E*80\nL 1|1120|6|N|*|*\nL 2|1720|2|A|*|*\n");
  });
  struct Cas {
    // An empty quantity counts as zero: "" with "3" passes just as "0" with "3" does. "-3" counts
    // as non-zero, so it clashes with "2" but not with "0".
    const char* q1;
    const char* q2;
    std::string attendu;
  } cas[] = {
      {"0", "3", "040"},
      {"", "3", "040"},
      {"2", "3", "0519 "},
      {"-3", "2", "0519 "},
      {"0", "-3", "040"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.q1) + " and " + c.q2);
    std::vector<Groupe> g = facture({acte("1", "C", "10000", "8000", "2000"), {1720, {"1", "111", "", c.q1}},
                                     {1720, {"1", "222", "", c.q2}}});
    g.push_back({111, {carte({{2, "3", 41}})}});
    const Reponse r = tarifer(g);
    EXPECT_EQ(formule_choisie(r.texte), c.attendu) << r.texte;
  }
}

TEST_F(ActesAssureurs, TheSelectionIsTracedStageByStage) {
  // Traces of category ZUV into a file of the test's folder.
  const std::string journal = dossier_ / "ZUV.log";
  // Written before ZUV4_InitTrace, which is given this folder. The category refers to its appender
  // by name, so both places must use the same journal path.
  ecrire_fichier(dossier_ / "log4crc.xml",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE log4c SYSTEM \"\">\n<log4c>\n"
                 "  <config>\n    <bufsize>0</bufsize>\n    <nbmaxfile>0</nbmaxfile><filesize>0</filesize>\n"
                 "  </config>\n  <category name=\"ZUV\" priority=\"DEBUG\" appender=\"" + journal +
                     "\"/>\n  <appender name=\"" + journal + "\" type=\"stream\" layout=\"dated\"/>\n</log4c>\n");
  // Asserted rather than expected: without traces, none of the searches below would mean anything.
  ASSERT_EQ(ZUV4_InitTrace(dossier_.chemin().c_str(), "a", 0, 0), 0);
  // Act "C" of specialty 01: DPCs 1, 2, 4 (twice) and the composed 50; the card grants 1 (formula
  // 040), 2 (050) and 50 (001); priorities keep 1 and 50, the lowest amount 1.
  std::vector<Groupe> g = facture({acte("1", "C", "10000", "8000", "2000")});
  g.push_back({111, {carte({{1, "3", 41}, {2, "3", 50}, {50, "3", 1}})}});
  // DPC 4 goes because the card does not grant it. DPC 2 has priority 0 against 5 and goes next,
  // although its 2000 is the lowest amount. Between 1 (5000) and 50 (8000), both calculations, the
  // amount then decides for 1.
  EXPECT_EQ(formule_choisie(tarifer(g).texte), "040");
  // The lines are searched for as parts of the whole file, so whatever the dated layout puts in
  // front of them does not matter, and neither does their order.
  const std::string t = lire_fichier(journal);
  for (const char* l : {
           "Liste des DPC éligibles après recherche des DPCe et des DPCc: [   1,   2,   4,   4,  50]"_w1252.c_str(),
           "Priorité respective des critères de définition:               [   5,   0,   5,   5,   5]"_w1252.c_str(),
           "- Elimination d'un doublon du DPC 4. Priorité max conservée = 5"_w1252.c_str(),
           "Liste des DPC éligibles après comparaison avec la zone RUF ou les contrats type : [1,2,50]"_w1252.c_str(),
           "Liste des DPC applicables après utilisation des critères d'application : [1,2,50]"_w1252.c_str(),
           "Liste des DPC applicables après utilisation des critères de définition : [1,50]"_w1252.c_str(),
           "Liste des DPC applicables après utilisation du critère d'action : [1,50]"_w1252.c_str(),
           "Liste des DPC applicables après utilisation du montant AMC le plus faible : [1]"_w1252.c_str(),
       })
    EXPECT_NE(t.find(l), std::string::npos) << l;
}

TEST_F(ActesAssureurs, DefinitionValuesMustFitTheirSlots) {
  // A criterion read whole ("*") from a field wider than a slot: refused, not cut.
  const auto paquet = [](uint8_t largeur) {
    // Captures the width by value, since the returned function is used after this call has ended.
    return [=](zuv::Package& p) {
      // Criterion 1 read from group 1999 field 1, at the given width (column 4, big-endian).
      table(p, "T1A").lignes[0][3] = zuv::Octets{0, largeur};
      remplacer_table(p, "TABLE T4\nCOLONNES U1 U2 U1 A1 E*80 E*80\nL 1|1999|1|A|+|*\nL 2|1610|4|A|+|*\n");
    };
  };
  recharger(paquet(30));
  std::vector<Groupe> g = facture({acte("1", "C", "10000", "8000", "2000")});
  // 25 characters fit the declared field width of 30 but not a slot, which holds 24; only the slot
  // limit can therefore cause the error.
  g.push_back({1999, {std::string(25, '7')}});
  g.push_back({111, {carte({{2, "3", 41}})}});
  EXPECT_EQ(tarifer(g).statut, ZUV4_ERR_INTERNE);
  // The group before last is the 1999 one, as the card zone was added after it. One character
  // fewer is exactly the limit and must be accepted.
  g[g.size() - 2].champs[0] = std::string(24, '7');
  const Reponse r24 = tarifer(g);
  EXPECT_EQ(formule_choisie(r24.texte), "040") << r24.statut << " " << r24.texte;
  // A width of 0.
  recharger(paquet(0));
  // The request still holds the 24 characters accepted just above, so the declared width alone
  // causes this error.
  EXPECT_EQ(tarifer(g).statut, ZUV4_ERR_INTERNE);
}

TEST_F(ActesAssureurs, TheEligibleListKeepsAHundredDPCs) {
  // 150 elementary DPCs all match the act: those past the 100th are dropped.
  recharger([](zuv::Package& p) {
    std::string t2 = "TABLE T2\nCOLONNES U2 A1 E*24 E*24 E*24 E*24\n";
    // Empty criteria make each DPC match. They are numbered in table order, so DPC 100 is the last
    // one kept and DPC 101 the first one dropped.
    for (int i = 1; i <= 150; ++i) t2 += "L " + std::to_string(i) + "|-||||\n";
    remplacer_table(p, t2);
  });
  std::vector<Groupe> g = facture({acte("1", "C", "10000", "8000", "2000")});
  g.push_back({111, {carte({{100, "3", 41}})}});
  EXPECT_EQ(formule_choisie(tarifer(g).texte), "040");
  // Replaces the card zone, the last group. The rule is the same but for its DPC, which the act
  // matches yet the full list no longer holds: the answer is "no applicable rule", not an error.
  g.back().champs[0] = carte({{101, "3", 41}});
  EXPECT_EQ(formule_choisie(tarifer(g).texte), "0513 ");
}

TEST_F(ActesAssureurs, TheFlatParticipationAppliesBeforeAnActPAV) {
  // Parameter 1, a ceiling according to the label listed for formula 010, does not cap at 0: the
  // act alone still pays 10000 - 7000 = 3000.
  const auto f030 = formule("1", "030", {{1, 0}, {2, 10000}});
  // PA 250 from T14: 10000 - 7000 - 250.
  Reponse r = tarifer(facture({acte("1", "C", "10000", "8000", "7000"), f030,
                               acte("2", "PAV", "100", "100", "100")}));
  EXPECT_NE(r.texte.find("1610:1||||||||||||||2750|"), std::string::npos) << r.texte;
  // The control case: without the following PAV act, the 250 is not deducted. The next call gets
  // the deduction back with a group 2040 on the act instead of a second act.
  r = tarifer(facture({acte("1", "C", "10000", "8000", "7000"), f030}));
  EXPECT_NE(r.texte.find("1610:1||||||||||||||3000|"), std::string::npos) << r.texte;
  r = tarifer(facture({acte("1", "C", "10000", "8000", "7000"), {2040, {"1", "A"}}, f030}));
  EXPECT_NE(r.texte.find("1610:1||||||||||||||2750|"), std::string::npos) << r.texte;
}

// The four display cases use the same DPC and formula, so the indicator alone changes the answer:
// 4 gives only the diagnostic, 1 the formula without an amount, 3 the amount without the formula,
// 2 both.
TEST_F(ActesAssureurs, AssistanceListsWhatApplies) {
  const auto a = acte("1", "C", "10000", "8000", "2000");
  // Automatic, by display indicator.
  struct Cas {
    const char* nom;
    std::vector<Groupe> requete;
    // 0 for the whole invoice, else an act number. The invoices have act 1 only, so 2 must fail
    // with 0xF802 in both modes. The listed 3760 groups start with the act number, left empty for
    // 0.
    uint16_t portee;
    uint16_t statut;
    // In the semi-manual lists, contract types come before formulas. Specialty 05 has a formula of
    // its own, 123, and is not offered those of every specialty; 07 has none and gets 001 and 010.
    // After the two labels comes the number of parameters, then number, label and M or P for each.
    std::string attendu;
  } cas[] = {
      {"no act", facture({{111, {carte({{2, "3", 41}})}}}), 0, 0,
       "3750:240514|Donnee obligatoire absente : Code prestation|\n"},
      {"display 4", facture({a, {111, {carte({{2, "4", 41}})}}}), 1, 0,
       "3750:140500|Affichage sans calcul|1\n"},
      {"display 1", facture({a, {111, {carte({{2, "1", 41}})}}}), 1, 0,
       "3710:1|040|0\n3750:140500|Affichage sans calcul|1\n"},
      {"display 3", facture({a, {111, {carte({{2, "3", 41}})}}}), 1, 0,
       "1610:1||||||||||||||5000|\n3750:140503|Montant AMC calcule|1\n"},
      {"display 2", facture({a, {111, {carte({{2, "2", 41}})}}}), 0, 0,
       "1610:1||||||||||||||5000|\n3710:1|040|0\n3750:140503|Montant AMC calcule|1\n1910:||||5000|5000\n"},
      {"a coverage-agreement rule without amounts", facture({a, {111, {carte({{2, "3", 2}})}}}), 1, 0,
       "3750:240532|Prise en charge incomplete (assistance)|1\n"},
      {"an act not on the invoice", facture({a, {111, {carte({{2, "3", 41}})}}}), 2, 0xF802, "(null)"},
      // Semi-manual.
      {"PAV", facture({acte("1", "PAV", "100", "100", "100")}), 1, 0,
       "1610:1||||||||||||||0|\n3750:140524|Acte PAV|1\n"},
      {"an act not on the invoice, semi-manual", facture({a}), 2, 0xF802, "(null)"},
      {"specialty 01: its contract types, then the formulas of every specialty", facture({a}), 0, 0,
       "3760:|CT0|Contrat zero|Contrat zero|0\n3760:|CT3|Contrat trois ligne 1|Contrat trois ligne 1|0\n"
       "3760:|001|Ticket moderateur|Formule de calcul|0\n"
       "3760:|010|Formule libre|Sans TATP|8|1|Plafond|M||2|Pourcentage DR|P||3|Pourcentage TR|P||4|Pourcentage "
       "montant RO|P||5|Pourcentage du PMSS|P||6|Pourcentage TM|P||7|Montant du forfait|M||8|Pourcentage TC|P|\n"},
      {"specialty 05: its contract type and its formula", facture({a}, "05"), 1, 0,
       "3760:1|CT0|Contrat zero|Contrat zero|0\n3760:1|123|Formule 123|Plafond et pourcentage TR|2|1|Plafond|M||"
       "3|Pourcentage TR|P|\n"},
      {"specialty 07: the formulas of every specialty", facture({a}, "07"), 0, 0,
       "3760:|001|Ticket moderateur|Formule de calcul|0\n"
       "3760:|010|Formule libre|Sans TATP|8|1|Plafond|M||2|Pourcentage DR|P||3|Pourcentage TR|P||4|Pourcentage "
       "montant RO|P||5|Pourcentage du PMSS|P||6|Pourcentage TM|P||7|Montant du forfait|M||8|Pourcentage TC|P|\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const Reponse r = assister(c.requete, c.portee);
    EXPECT_EQ(r.statut, c.statut);
    EXPECT_EQ(r.texte, c.attendu);
  }
  // Coverage agreement: what the caller gave decides.
  auto pec = facture({acte("1", "C", "10000", "8000", "2000", "3000")});
  pec[2].champs[3] = "PEC0001";
  EXPECT_EQ(assister(pec, 1).texte, "3750:140530|Montants AMC renseignes|1\n");
  EXPECT_EQ(assister(pec, 0).texte, "3750:140531|Montants AMC non renseignes|\n");
  // An empty T11A: every formula of T7A.
  recharger([](zuv::Package& p) { table(p, "T11A").lignes.clear(); });
  const Reponse r = assister(facture({a}, "07"), 0);
  std::string numeros;
  // Skips the six characters of "3760:|", which holds only because the act number is empty when
  // the whole invoice is asked about. Specialty 07 had two formulas before T11A was emptied; now
  // nine are expected.
  for (auto q = r.texte.find("3760:|"); q != std::string::npos; q = r.texte.find("3760:|", q + 1))
    numeros += r.texte.substr(q + 6, 3) + " ";
  EXPECT_EQ(numeros, "001 002 010 011 020 030 040 050 123 ");
}

}  // namespace
}  // namespace thelvane::tarif::assureurs::essai
