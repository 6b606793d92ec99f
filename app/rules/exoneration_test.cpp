/*
 * Checks the exoneration decisions by writing a small invoice into the zone, calling a decision
 * and reading back the justification code (1820/2), the rate (1610/13 or 1620/8) and the message
 * boxes recorded on the way. The invoice zone and the list of boxes are shared state that outlives
 * a case, so the loops rebuild the invoice each time, and those that compare reports first clear
 * the boxes. The first fixture decides from table files in a test folder, some of which a test
 * rewrites before it decides. The second answers the CCAM questions through a double of the
 * act-coding framework, whose replies are set before the decision runs.
 */
#include "exoneration.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cloture_facture.h"
#include "fenetres_texte.h"
#include "prix_unitaire.h"
#include "rapport_regles_essai_test.h"
#include "requetes_vod_essai_test.h"
#include "tables_tab.h"
#include "zone_groupes.h"

namespace {

using essai_regles::monde;
using essai_regles::vers_w1252;
using thelvane::test::GroupeEssai;

// One act line of a test invoice. The defaults describe a plain "C" act at 70 % with no
// justification, so a decision that changes the act shows up as another rate or a filled 1820/2. A
// groupe other than 1610 is written as a 1620 line.
struct ActeEssai {
  int32_t groupe = 1610;
  std::string code = "C";
  std::string date = "202605030000";
  std::string coefficient = "100";
  std::string taux = "70";
  std::string justification;
  std::string qualificatif;
  std::vector<std::string> codes_bio;
};

// The invoice-level values the decisions read. The cases fill it by position, so {"97"} changes
// the régime alone and keeps speciality 01, ALD "0" and coverage 0100; reordering the members
// would silently change every such case. ald and couverture may also hold one value per act,
// separated by bars.
struct Beneficiaire {
  std::string regime = "94";
  std::string specialite = "01";
  std::string ald = "0";
  std::string couverture = "0100";
  std::string nature = "";  // 1511/2
};

// Fixture for the table-driven decisions: it builds invoices from the two structures above and
// collects the reports that the decisions raise.
class Exoneration : public essai_regles::EssaiRegles {
 protected:
  // The table files this fixture asks for. Bio is not among them: the biology test writes its own,
  // with the validity dates it needs.
  std::vector<std::string> tables() const override {
    return {"CodeETM", "Table8_0", "Table8_1", "Table9_1", "Tabl11_1", "Tabl11_2", "Tabl13_1", "Tabl13_2",
            "Tabl13_4", "Tabl16_1", "Tabl17_1", "Tabl18_1",  "Tabl19_1", "Table50",  "TableT4",  "Specialx", "Table4b"};
  }

  // Writes the header groups, then for each act its 1600 index, its act line, its 1820
  // justification and its 1710 biology codes, and installs the result as the current invoice. The
  // ALD code lands in 1130/7 and the coverage code in 1130/8, the fields the tests read back.
  void facture_exo(const Beneficiaire& b, const std::vector<ActeEssai>& actes) {
    std::vector<GroupeEssai> g = {
        {1100, {"0", "0", "0", "0", "", "", "", "", "", ""}},
        {1120, {"", "", "", "", "1", b.specialite, "", "", "", "", "", "", "", "", "", "", ""}},
        {1130, {"", "", "", "", "", "", b.ald, b.couverture, ""}},
        {1310, {b.regime, "", "", "", ""}},
        {1511, {"", b.nature}}};
    // The act number runs over the whole invoice, while the occurrence in 1600/3 counts within one
    // group. Acts of groups 1610, 1620 and 1610 get numbers 1, 2, 3 and occurrences 1, 1, 2; the
    // decisions are called with the group and this occurrence.
    int32_t n1610 = 0, n1620 = 0;
    for (std::size_t i = 0; i < actes.size(); ++i) {
      const ActeEssai& a = actes[i];
      const std::string numero = std::to_string(i + 1);
      const int32_t o = a.groupe == 1610 ? ++n1610 : ++n1620;
      g.push_back({1600, {numero, std::to_string(a.groupe), std::to_string(o), "", "", "", "", "", "", "", "", "", ""}});
      // The two act groups hold the same data at different places: the rate is field 13 of a 1610
      // and field 8 of a 1620, the qualifier field 7 against field 11.
      if (a.groupe == 1610)
        g.push_back({1610, {numero, a.date, "0", a.code, "", "2500", a.qualificatif, a.coefficient, "1",
                            std::to_string(a.codes_bio.size()), "2500", "2500", a.taux, "", "", ""}});
      else
        g.push_back({1620, {numero, a.date, a.code, "2500", "1", "2500", "2500", a.taux, "", "", a.qualificatif, ""}});
      // Written even when the justification is empty, so that champ(1820, n, 2) finds a field and
      // an undecided act reads as "" rather than as absent.
      g.push_back({1820, {numero, a.justification}});
      for (const std::string& c : a.codes_bio) g.push_back({1710, {numero, c}});
    }
    facture(g);
  }
  // Texts of the boxes shown or recorded, as "title|text" in UTF-8 terms.
  std::vector<std::string> rapports() const {
    std::vector<std::string> t;
    for (const auto& b : monde().boites) t.push_back(b.titre + "|" + b.texte);
    return t;
  }
  // The literals here are UTF-8, where an accented letter takes two bytes, but the reports use one
  // byte per letter. An expected text with an accent has to pass through here or the comparison
  // fails.
  static std::string w(const std::string& utf8) { return vers_w1252(utf8); }
};

// The coverage decision over the tables of each régime, for the first act of one invoice.
TEST_F(Exoneration, the_regime_chooses_the_table_that_decides_the_code_and_the_rate) {
  struct Cas {
    const char* nom;
    Beneficiaire b;
    int32_t ald, avp;
    int32_t statut;
    std::string justification, taux;
    std::vector<std::string> rapports;  // "title|text" of the reports in order
  };
  const std::string regime_hors = w("Procédure spéciale - ETM|Régime non pris en compte en standard");
  // In each case with a status other than 0 the justification stays empty and the rate stays 70: a
  // refused decision leaves the act as it was. The two régime 2 cases differ only by the AVP
  // argument, which moves the result from code 0 at 70 % to code 2 at 100 %.
  const std::vector<Cas> cas = {
      {"régime 94 reads Table8_1 without warning", {"94"}, 0, 0, 0, "0", "70", {}},
      {"régime 97 warns and reads Table8_0", {"97"}, 0, 0, 0, "9", "80", {regime_hors}},
      {"régime 9 warns and reads Table8_0", {"9"}, 0, 0, 0, "9", "80", {regime_hors}},
      {"ALD care at full rate", {"94", "01", "2", "0100"}, 1, 0, 0, "4", "100", {}},
      {"ALD care on a coverage not reimbursed", {"94", "01", "2", "0400"}, 1, 0, 3, "", "70",
       {w("Actes non remboursés|Impossible d'émettre une FSE dans ce cas")}},
      {"ALD code 7 is refused whatever the table", {"94", "01", "7", "0100"}, 1, 0, 1, "", "70",
       {w("Code ETM|Code ALD bénéficiaire erroné")}},
      {"a coverage the table lacks", {"94", "01", "0", "0555"}, 0, 0, 1, "", "70",
       {w("Code ETM absent de la table Table8_1|Code couverture bénéficiaire erroné")}},
      {"a label CodeETM lacks", {"97", "01", "0", "0999"}, 0, 0, 1, "", "70", {regime_hors, "CodeETM|Code ETM"}},
      {"a line without rate", {"97", "01", "0", "0998"}, 0, 0, 1, "", "70", {regime_hors, w("Table8_0|Réponse Taux")}},
      {"rate text with blanks and %", {"94", "01", "0", "0300"}, 0, 0, 0, "3", "100", {}},
      {"régime 2, AVP care", {"2", "01", "0", "0200"}, 0, 1, 0, "2", "100", {}},
      {"régime 2, other care take the Idem line", {"2", "01", "0", "0200"}, 0, 0, 0, "0", "70", {}},
      {"régime 4, the correspondence to Table8_1", {"4", "01", "0", "0402"}, 0, 0, 0, "3", "100", {}},
      {"régime 4, speciality and act lists", {"4", "01", "0", "0403"}, 0, 0, 0, "6", "90", {}},
      {"régime 5, the correspondence to Table8_1", {"5", "01", "0", "0500"}, 0, 0, 0, "0", "70", {}},
      {"régime 10 reads Tabl13_1", {"10", "01", "0", "1000"}, 0, 0, 0, "6", "90", {}},
      {"régime 90 reads Tabl17_1", {"90", "01", "0", "9000"}, 0, 0, 0, "6", "90", {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Boxes pile up across decisions; without this the reports of the previous régime would be
    // compared too.
    monde().boites.clear();
    facture_exo(c.b, {ActeEssai{}});
    EXPECT_EQ(DeterminerExoneration(0, 1610, 1, 1, c.ald, c.avp, 0), c.statut);
    EXPECT_EQ(champ(1820, 1, 2), c.justification);
    EXPECT_EQ(champ(1610, 1, 13), c.taux);
    // The comparison covers order as well as content: for régime 97 with coverage 0999, the
    // warning about the régime must come before the CodeETM error.
    EXPECT_EQ(rapports(), c.rapports);
  }
}

// The decision's lines in the trace window are the system's Windows-1252 text, each accented
// letter one byte, as the window's other lines.
TEST_F(Exoneration, the_trace_of_the_decision_is_windows_1252) {
  // The window is reset and opened before the decision, and its handle is passed as the first
  // argument, where the other tests pass 0; the decision writes its lines there.
  FenetresTexte_ReinitialiserPourTests();
  Fen_Ouvrir(Fen_Trace());
  facture_exo({"94", "01", "0", "0300"}, {ActeEssai{}});
  ASSERT_EQ(DeterminerExoneration(Fen_Trace(), 1610, 1, 1, 0, 0, 0), 0);
  std::string trace;
  char ligne[512];
  for (int32_t i = 0, n = Fen_NombreLignes(Fen_Trace()); i < n; ++i)
    if (Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0) trace += std::string(ligne) + "\n";
  EXPECT_NE(trace.find(w("Code de justification d'exonération du ticket modérateur : 3")), std::string::npos) << trace;
  EXPECT_NE(trace.find(w("Taux associé au code couverture : 100%")), std::string::npos) << trace;
}

// A table line that lacks the answer asked for is reported by its own message, in the system's
// Windows-1252 like every other report.
TEST_F(Exoneration, a_table_line_without_its_answer_is_reported_by_name) {
  // Replaces the table that régime 2 reads with two cut-off lines. 0202 has nothing after its key,
  // so the AVP answer is the one reported missing; 0203 has that answer but no rate after it, so
  // the second message is expected.
  thelvane::test::ecrire_fichier(dossier_ / "Tables/Table9_1.tab",
                                 w("Table 9.1\r\nVersion: 1\r\n#DEBUT\r\n0202\r\n0203,NON\r\n#FIN\r\n"));
  const struct {
    const char* couverture;
    std::string rapport;
  } cas[] = {{"0202", w("Erreur interne - ETM|Réponse s/AVP dans la table 9.1")},
             {"0203", w("Erreur interne - ETM|Réponse Taux dans la table 9.1")}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.couverture);
    monde().boites.clear();
    facture_exo({"2", "01", "0", c.couverture}, {ActeEssai{}});
    EXPECT_EQ(DeterminerExoneration(0, 1610, 1, 1, 0, 0, 0), 1);
    EXPECT_EQ(rapports(), std::vector<std::string>{c.rapport});
  }
}

TEST_F(Exoneration, the_situation_code_of_a_regime) {
  // The code is the régime on two digits followed by "00": 2 gives 0200 and 13 gives 1300. Régimes
  // 94 and 99 fall back to the 0100 of régime 1, and 100, which does not fit in two digits, gives
  // XX00.
  const std::vector<std::pair<int32_t, const char*>> cas = {
      {1, "0100"}, {2, "0200"}, {9, "0900"}, {10, "1000"}, {13, "1300"}, {16, "1600"},
      {90, "9000"}, {94, "0100"}, {97, "9700"}, {99, "0100"}, {100, "XX00"}};
  for (const auto& [regime, code] : cas) EXPECT_EQ(Exoneration_PseudoCodeSituation(regime), code) << regime;
}

// Per-act coverage codes (1130/8 "reference|act 1|act 2|"): a later act that would raise the
// rate splits the invoice; the first act raises the reference instead.
TEST_F(Exoneration, per_act_codes_split_the_invoice_when_a_later_act_raises_the_rate) {
  // Act 1 carries the reference code 0100, worth 70 %. Act 2 carries 0300, worth 100 % in
  // Table8_1, so it cannot stay on the same invoice. The acts are decided in order, since act 2 is
  // judged against what act 1 settled.
  facture_exo({"94", "01", "0|0|0|", "0100|0100|0300|"}, {ActeEssai{}, ActeEssai{}});
  EXPECT_EQ(DeterminerExoneration(0, 1610, 1, 1, 0, 0, 0), kExonerationDecidee);
  EXPECT_EQ(DeterminerExoneration(0, 1610, 2, 1, 0, 0, 0), kExonerationFractionner);
  EXPECT_EQ(rapports(), std::vector<std::string>{w("Impossible d'émettre une seule FSE dans ce cas|Les codes "
                                                   "situation différent à partir de l'acte 2 : il faut fractionner la facture")});

  monde().boites.clear();
  // The first act has 0300 against a reference of 0100. Nothing has been decided before it, so the
  // reference in 1130/8 becomes 0300 and no split is asked for.
  facture_exo({"94", "01", "0|0|", "0100|0300|"}, {ActeEssai{}});
  EXPECT_EQ(DeterminerExoneration(0, 1610, 1, 1, 0, 0, 0), kExonerationDecidee);
  EXPECT_TRUE(rapports().empty());
  EXPECT_EQ(champ(1610, 1, 13), "100");
  EXPECT_EQ(champ(1130, 1, 8), "0300|0300|");
}

// The reference decided for one invoice never reaches the next one, even when the next one
// starts with an act of another group; nor does the presence of the typed coverage.
TEST_F(Exoneration, two_invoices_in_a_row_decide_independently) {
  // Leaves a raised reference (0300, 100 %) behind. The next invoice has 0100 throughout and must
  // come out at 70 %, which it would not if the earlier reference were still in use.
  facture_exo({"94", "01", "0|0|", "0100|0300|"}, {ActeEssai{}});
  ASSERT_EQ(DeterminerExoneration(0, 1610, 1, 1, 0, 0, 0), kExonerationDecidee);
  ASSERT_EQ(champ(1610, 1, 13), "100");
  ActeEssai a1620;
  a1620.groupe = 1620;
  a1620.code = "PHN";
  facture_exo({"94", "01", "0|0|", "0100|0100|"}, {a1620});
  EXPECT_EQ(DeterminerExoneration(0, 1620, 1, 1, 0, 0, 0), kExonerationDecidee);
  EXPECT_EQ(champ(1820, 1, 2), "0");
  EXPECT_EQ(champ(1620, 1, 8), "70");

  // A card coverage first, then an invoice without card whose ALD care sets the ALD field.
  facture_exo({"94", "01", "1", "0300"}, {ActeEssai{}});
  ASSERT_EQ(DeterminerExonerationSaisie(0, 1610, 1, 1, "", "", 0, 0, 0), kExonerationDecidee);
  // Coverage 0000 is the invoice without card. The ALD argument of 1 has to turn 1130/7 from "0"
  // into "1", although the invoice decided just before had a card coverage.
  facture_exo({"94", "01", "0", "0000"}, {a1620});
  monde().boites.clear();
  EXPECT_EQ(DeterminerExonerationSaisie(0, 1620, 1, 1, "", "", 1, 0, 0), kExonerationDecidee);
  EXPECT_TRUE(rapports().empty());
  EXPECT_EQ(champ(1130, 1, 7), "1");
}

// Without a card, the typed mark and mention give the coverage code through Table50; the
// coverage field is given back afterwards.
TEST_F(Exoneration, typed_coverage_goes_through_table50) {
  struct Cas {
    const char* nom;
    std::string regime, couverture, nature, marque, mention;
    int32_t statut;
    std::string justification, taux, rapport;
  };
  // The Table50 key is the four-digit situation code plus one character: the typed mark, "A" for
  // nature "O" without mark, otherwise "0". Régime 1 with mark 5 gives 01005; a mention takes the
  // place of the situation, so 0999 gives 09990. Typing a mention or mark 9 on top of a card
  // coverage is refused as a contradiction.
  const std::vector<Cas> cas = {
      {"mark 3 under régime 1: key 01003", "1", "0000", "", "3", "", 0, "3", "100", ""},
      {"Alsace-Moselle without mark: key 0100A", "1", "0000", "O", "", "", 0, "0", "70", ""},
      {"no mark: key 01000", "1", "0000", "", "", "", 0, "0", "70", ""},
      {"the special mention replaces the situation", "1", "0000", "", "", "0403", 0, "0", "70", ""},
      {"a mention without its base line", "1", "0000", "", "", "0999", 1, "", "70",
       w("Code 09990 de base introuvable dans la table 50|Code bénéficiaire sans Orbile erroné")},
      {"a key without line", "1", "0000", "", "5", "", 1, "", "70",
       w("Code 01005 introuvable dans la table 50|Code bénéficiaire sans Orbile erroné")},
      {"a card coverage with a mention", "1", "0100", "", "", "0403", 1, "", "70",
       w("Erreur utilisateur|Code couverture et mention particulière définis simultanément")},
      {"a card coverage with mark 9", "1", "0100", "", "9", "", 1, "", "70",
       w("Erreur utilisateur|Code couverture et exonération patient définis simultanément")},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    monde().boites.clear();
    facture_exo({c.regime, "01", "0", c.couverture, c.nature}, {ActeEssai{}});
    EXPECT_EQ(DeterminerExonerationSaisie(0, 1610, 1, 1, c.marque.c_str(), c.mention.c_str(), 0, 0, 0), c.statut);
    EXPECT_EQ(champ(1820, 1, 2), c.justification);
    EXPECT_EQ(champ(1610, 1, 13), c.taux);
    // Holds for the refused cases as well: the code put together for the lookup must not remain in
    // 1130/8 on an error path.
    EXPECT_EQ(champ(1130, 1, 8), c.couverture);
    const std::vector<std::string> r = rapports();
    // The streamed r.front() is evaluated only when the assertion fails, that is when r has an
    // element, so an empty list is never dereferenced.
    if (c.rapport.empty())
      EXPECT_TRUE(r.empty()) << r.front();
    else
      EXPECT_EQ(r, std::vector<std::string>{c.rapport});
  }
}

// The act decision: coefficient thresholds, the typed mark, and a mark 7 that no later code
// replaces.
TEST_F(Exoneration, the_act_decision_keeps_mark_7_over_later_codes) {
  struct Cas {
    const char* nom;
    ActeEssai a;
    const char* marque;
    std::string justification, taux;
  };
  ActeEssai kc;
  kc.code = "KC";
  kc.coefficient = "6000";
  // The two KC acts bracket the threshold: 6000 reaches it and gives code 3 at 100 %, while 4999
  // does not and leaves the act alone.
  ActeEssai kc_bas = kc;
  kc_bas.coefficient = "4999";
  ActeEssai deja_1;
  deja_1.justification = "1";
  // Starts from the KC act whose coefficient alone would give code 3. The expected result keeps
  // the 7 and still raises the rate to 100, so the code is protected but the rate is not frozen.
  ActeEssai deja_7 = kc;
  deja_7.justification = "7";
  ActeEssai qualifie;
  qualifie.qualificatif = "N";
  const std::vector<Cas> cas = {
      {"KC from its threshold", kc, "", "3", "100"},
      {"KC below its threshold", kc_bas, "", "", "70"},
      {"mark 2 without a table rate", ActeEssai{}, "2", "2", "100"},
      {"mark 7 over an earlier 1", deja_1, "7", "7", "100"},
      {"an earlier 7 stays under a threshold code", deja_7, "", "7", "100"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    facture_exo({}, {c.a});
    EXPECT_EQ(Acte_DeterminerExoneration(0, 1610, 1, 1, c.marque), 0);
    EXPECT_EQ(champ(1820, 1, 2), c.justification);
    EXPECT_EQ(champ(1610, 1, 13), c.taux);
  }
  // Cancelling the rate is a separate call from the decision: on an act qualified "N" it sets the
  // rate to 0.
  facture_exo({}, {qualifie});
  Acte_AnnulerTauxQualifie(0, 1610, 1);
  EXPECT_EQ(champ(1610, 1, 13), "0");
}

// A biology code exonerates only on the days its Bio line is valid.
TEST_F(Exoneration, a_biology_line_ending_the_day_before_gives_no_exoneration) {
  // The last field is the end of validity, and that day still counts: an act of 2 May 2026 is
  // exonerated, one of 3 May is not. The act's code 00001234 has to match the table's 1234 despite
  // its leading zeros.
  thelvane::test::ecrire_fichier((dossier_ / "Tables") + "/Bio.tab",
                                 "Bio\r\nVersion: 1\r\n#DEBUT\r\n1234,100,1,x,0,N,0,3,01/01/20,02/05/26\r\n#FIN\r\n");
  ActeEssai b;
  b.code = "B";
  b.codes_bio = {"00001234"};
  for (const auto& [date, justification, taux] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"202605020000", "3", "100"},
                                                                     {"202605030000", "", "70"}}) {
    SCOPED_TRACE(date);
    b.date = date;
    facture_exo({}, {b});
    EXPECT_EQ(Acte_DeterminerExoneration(0, 1610, 1, 1, ""), 0);
    EXPECT_EQ(champ(1820, 1, 2), justification);
    EXPECT_EQ(champ(1610, 1, 13), taux);
  }
}

// The tariff consultation's answer for an act code outside any invoice: "+" and the text of the
// justification, or "-" with the act's base rate.
TEST_F(Exoneration, the_simulation_answers_outside_any_invoice) {
  struct Cas {
    const char* ald;
    int32_t marque_ald;
    std::string texte;
    int32_t taux;
  };
  for (const Cas& c : {Cas{"2", 1, w("+Affection de longue durée"), 100}, Cas{"0", 0, w("-Sans exonération"), 70}}) {
    SCOPED_TRACE(c.ald);
    // Starts with no invoice at all, and the last check wants the zone still empty afterwards, so
    // whatever the simulation works on must not be left behind as the current invoice.
    ZoneFacture = ZoneGroupes{};
    // The text and the rate start with values no case expects, so an output left unwritten makes
    // the test fail.
    char texte[128] = "x";
    int32_t taux = -1;
    EXPECT_EQ(SimulerExoneration(0, c.ald, "0100", c.marque_ald, 0, "94", "01", "C", texte, sizeof texte, &taux), 0);
    EXPECT_EQ(texte, c.texte);
    EXPECT_EQ(taux, c.taux);
    EXPECT_EQ(ZoneFacture.donnees, nullptr);
  }
}

// Both service sets are emptied first, so any function found afterwards was put there by the
// installer. Defining services returns the previous ones, so the calls that restore the old sets
// also hand over the installed ones for checking.
TEST_F(Exoneration, the_installer_fills_closing_and_pricing) {
  const ServicesClotureFacture avant = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  const ServicesPrixUnitaire prix_avant = PrixUnitaire_DefinirServices(ServicesPrixUnitaire{});
  Exoneration_Installer();
  ServicesClotureFacture c = ClotureFacture_DefinirServices(avant);
  ServicesPrixUnitaire p = PrixUnitaire_DefinirServices(prix_avant);
  facture_exo({"94", "01", "2", "0100"}, {ActeEssai{}});
  EXPECT_EQ(c.DeterminerExoneration(0, 1610, 1, 1, "1", "0", "0", ""), 0);
  EXPECT_EQ(champ(1820, 1, 2), "4");
  // The invoice holds no 1620 act, and the control still answers 0.
  EXPECT_EQ(c.Acte_ControlerGroupe1620(1620, 1), 0);
  facture_exo({"97"}, {ActeEssai{}});
  // Pricing decides without questions or a justification place.
  EXPECT_EQ(p.DeterminerExoneration(0, 1610, 1, 0), 0);
  EXPECT_EQ(champ(1610, 1, 13), "80");
  EXPECT_EQ(champ(1820, 1, 2), "");
}

}  // namespace

namespace {

// The CCAM threshold over the act-coding framework's double: the act's base against TB07.
class ExonerationCCAM : public essai_vod::EssaiVOD {
 protected:
  // A one-act CCAM invoice. The price goes into 1610/11, the base compared with the threshold, and
  // the qualifier into 1610/7; the CCAM code sits in 2100/2.
  void acte(const std::string& prix, const std::string& qualificatif) {
    facture({{1100, {"1", "0"}},
             {1120, {"", "", "", "", "1", "01"}},
             {1600, {"1", "1610", "1"}},
             {1610, {"1", "20261213", "", "CCAM", "", "", qualificatif, "", "", "", prix, "", "70"}},
             {1820, {"1", ""}},
             {2100, {"1", "HBQK002", "", "1", "0"}}});
  }
};

// The threshold is strict: with TB07 at 12000, a base of 12000 changes nothing and 12001 gives
// code C at 100 %. The same 12001 with qualifier "N" stays at 70 %.
TEST_F(ExonerationCCAM, a_base_above_the_tb07_threshold_exonerates_an_unknown_act) {
  charger();
  struct Cas {
    const char* nom;
    std::string prix, qualificatif, justification, taux;
  };
  const std::vector<Cas> cas = {
      {"a base equal to the threshold", "12000", "", "", "70"},
      {"a base above it, the act unknown", "12001", "", "C", "100"},
      {"a base above it, qualified but not special", "12001", "N", "", "70"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    acte(c.prix, c.qualificatif);
    // The three replies are set before the decision, which asks the framework while it runs: the
    // threshold, the act's indicator, and "N" for an act the framework does not know.
    repondre("TB07-1", 0, {{3117, {"12000"}}});
    repondre("CCAM-25", 0, {{3118, {"3"}}});
    repondre("CCAM-1", 0, {{3116, {"N"}}});
    EXPECT_EQ(Acte_DeterminerExoneration(0, 1610, 1, 1, ""), 0);
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    const auto champ = [&](int32_t g, int32_t n) {
      return KOB_Find_field(g, 1, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0
                 ? std::string(reinterpret_cast<const char*>(d), l)
                 : std::string("<absent>");
    };
    EXPECT_EQ(champ(1820, 2), c.justification);
    EXPECT_EQ(champ(1610, 13), c.taux);
  }
}

}  // namespace
