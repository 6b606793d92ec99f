// The LPP coding checks of a device act line, built group by group against the test norm's
// Lpp (fund 0) and Lpp_013 (fund 013, whose column 1 names each device's act code): each of the
// eight messages fires once with the act number, the amounts only as a warning.
#include "controles_lpp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rapport_regles_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::GroupeEssai;

// Expected texts without the act number. The accented ones go through _w1252 as the checks' own
// literals do, so that both sides hold the same bytes.
const std::string kCodage = "Codage LPP incorrect ou illicite pour ce type d'acte";
const std::string kCodes = "Code LPP incorrect ou inexistant";
const std::string kRattachement = "Codes de rattachement LPP incohérents sur une même ligne d'acte"_w1252.c_str();
const std::string kDEP = "DEP nécessaire"_w1252.c_str();
const std::string kLocation = "Date de location ou service en LPP incorrecte";
const std::string kAchat = "Date d'achat ou de délivrance en LPP incorrecte"_w1252.c_str();
const std::string kMontants = "Incohérence entre les montants LPP et le montant global"_w1252.c_str();
const std::string kSMG = "Codage LPP incorrect en nature SMG (nb. de codes)";

// One LPP line: code (absent when null), kind, first and last dates, amount.
struct Ligne {
  const char* code;
  // The defaults make a purchase that passes: it starts on the act's date, has no last date, and
  // its 1000 equals the default fee in Cas. A case spells out only what it changes.
  std::string genre = "A", debut = "20260610", fin = "", montant = "1000";
};

// Rows are filled by position, so a field inserted between two others shifts the values of every
// row that spells out the later ones.
struct Cas {
  const char* nom;
  std::string code;           // the act code
  std::vector<Ligne> lignes;  // written in the act's block
  int32_t resultat;
  std::vector<std::string> erreurs;  // in order, without " [2]"
  bool avertissement = false;        // the amounts' warning
  std::string honoraires = "1000";
  int32_t nombre = -1;  // 1610/10 (-1: the lines written)
  bool entente = false, smg = false;
  std::string specialite = "50";
  std::string date_facture = "20260616";
};

class ControlesLPP : public essai_regles::EssaiRegles {
 protected:
  std::vector<std::string> tables() const override {
    return {"Lpp", "Lpp_075", "Lpp_013", "Tablprod", "Specialx"};
  }
  void SetUp() override {
    EssaiRegles::SetUp();
    // Fund 13 sends the lookups to Lpp_013; the last test overwrites this setting to reach Lpp.
    profil("PS", "Caisse", "13");
  }
  // Act number 2 (the second act of the invoice) on 10 June 2026, the invoice of 16 June.
  void facture(const Cas& c) {
    // The act under test stands between two plain PHA acts, and the 1600 that follows its lines
    // closes its block, so the block must be bounded at both ends.
    std::vector<GroupeEssai> g = {
        {1110, {"1", "", c.date_facture}},
        {1120, {"", "", "", "", "1", c.specialite}},
        {1600, {"1", "1610", "1"}},
        {1610, {"1", "202606100000", "0", "PHA", "", "500", "", "100", "1", "0"}}};
    // This 1515 comes before the second act's 1600, outside its block; it still counts because the
    // checks look for it in the whole zone.
    if (c.smg) g.push_back({1515, {"1"}});
    g.push_back({1600, {"2", "1610", "2"}});
    const int32_t n = c.nombre < 0 ? static_cast<int32_t>(c.lignes.size()) : c.nombre;
    g.push_back({1610, {"2", "202606100000", "0", c.code, "", c.honoraires, "", "100", "1",
                        std::to_string(n)}});
    if (c.entente) g.push_back({1840, {"2", "A1", "20260601"}});
    for (const Ligne& l : c.lignes) {
      // A 1730 with its first field alone is present but has no code, kind, dates or amount, which
      // is not the same case as a missing line.
      if (l.code == nullptr) {
        g.push_back({1730, {"2"}});
        continue;
      }
      g.push_back({1730, {"2", l.code, l.genre, "", l.debut, l.fin, "", "1", "", "", l.montant}});
    }
    g.push_back({1600, {"3", "1610", "3"}});
    g.push_back({1610, {"3", "202606100000", "0", "PHA", "", "500", "", "100", "1", "0"}});
    EssaiRegles::facture(g);
  }
};

TEST_F(ControlesLPP, each_message_fires_with_the_act_number) {
  const Ligne achat{"1111111"};
  // In the third row the absent code fails the coding check, the absent kind fails both date
  // checks, and the amount reads as 0 against 1000, hence the warning. In the row that counts 2
  // for one line, the absent second entry fails the six error checks and the amounts. The invoice
  // date "2026" is shorter than eight characters, so the location check fails although the only
  // line is a purchase.
  const std::vector<Cas> cas = {
      {"a product code with its device", "AAD", {achat}, 1, {}},
      {"a product code without LPP line", "AAD", {}, 0, {kCodage}},
      {"a product code whose line has no code", "AAD", {{nullptr}}, 0, {kCodage, kLocation, kAchat},
       true},
      {"another code with a coded line", "PHA", {achat}, 0, {kCodage}},
      {"an unknown code", "AAD", {{"9999999"}}, 0, {kCodes}},
      {"a code out of its validity", "AAD", {{"5555555"}}, 0, {kCodes}},
      {"one line of another act code: no attachment check", "AAD", {{"3333333"}}, 1, {}},
      {"two lines, one of another act code", "AAD",
       {{"1111111", "A", "20260610", "", "500"}, {"3333333", "A", "20260610", "", "500"}}, 0,
       {kRattachement}},
      {"a device that needs a prior agreement", "AAD", {{"1111112"}}, 0, {kDEP}},
      {"with its agreement", "AAD", {{"1111112"}}, 1, {}, false, "1000", -1, true},
      {"a rental ending after the invoice", "AAD", {{"1111111", "L", "20260610", "20260617"}}, 0,
       {kLocation}},
      {"a rental ending on the invoice date", "AAD", {{"1111111", "L", "20260610", "20260616"}}, 1, {}},
      {"a rental starting another day", "AAD", {{"1111111", "L", "20260609", "20260616"}}, 0,
       {kLocation}},
      {"a service without last date", "AAD", {{"1111111", "S", "20260601", ""}}, 0, {kLocation}},
      {"a service may start another day", "AAD", {{"1111111", "S", "20260601", "20260615"}}, 1, {}},
      {"a purchase with a last date", "AAD", {{"1111111", "A", "20260610", "20260612"}}, 0, {kAchat}},
      {"a purchase of another day", "AAD", {{"1111111", "A", "20260611"}}, 0, {kAchat}},
      {"a line the count names and the block lacks", "AAD", {achat}, 0,
       {kCodage, kCodes, kRattachement, kDEP, kLocation, kAchat}, true, "1000", 2},
      {"amounts that do not add up: a warning only", "AAD", {achat}, 1, {}, true, "1200"},
      {"no fee: no amounts check", "AAD", {achat}, 1, {}, false, ""},
      {"two lines under SMG", "AAD",
       {{"1111111", "A", "20260610", "", "500"}, {"1111111", "A", "20260610", "", "500"}}, 0, {kSMG},
       false, "1000", -1, false, true},
      {"one line under SMG", "AAD", {achat}, 1, {}, false, "1000", -1, false, true},
      {"an invoice date that does not read", "AAD", {achat}, 0, {kLocation}, false, "1000", -1, false,
       false, "50", "2026"},
      {"speciality 27 is checked too", "AAD", {}, 0, {kCodage}, false, "1000", -1, false, false, "27"},
      {"a physician's act is not", "AAD", {}, 1, {}, false, "1000", -1, false, false, "01"},
  };
  for (const Cas& c : cas) {
    facture(c);
    // Emptied before the call so that the boxes compared below come from this row alone.
    essai_regles::monde().boites.clear();
    effacer_erreurs();
    EXPECT_EQ(LPP_ControlerActe(0, 1610, 2, 2, ZoneFacture.donnees, ZoneFacture.utilise), c.resultat)
        << c.nom;
    std::vector<std::string> erreurs;
    bool avertissement = false;
    // The warning is recognised by its text and kept out of erreurs, so a row can expect it beside
    // errors or alone with a result of 1.
    for (const auto& b : essai_regles::monde().boites) {
      if (b.texte == kMontants + " [2]") {
        avertissement = true;
        EXPECT_EQ(b.titre, "Attention : risque de facture mal tarifiée"_w1252.c_str()) << c.nom;
        continue;
      }
      EXPECT_EQ(b.titre, "Erreur de tarification") << c.nom;
      // Ends the test before the subtraction below: with a shorter text, size() - 4 would wrap
      // around and substr would throw.
      ASSERT_GE(b.texte.size(), 4u) << c.nom;
      EXPECT_EQ(b.texte.substr(b.texte.size() - 4), " [2]") << c.nom;
      erreurs.push_back(b.texte.substr(0, b.texte.size() - 4));
    }
    EXPECT_EQ(erreurs, c.erreurs) << c.nom;
    EXPECT_EQ(avertissement, c.avertissement) << c.nom;
  }
}

TEST_F(ControlesLPP, the_reports_reach_the_error_file_and_other_acts_pass) {
  // 900 against the default fee of 1000 gives the amounts warning and nothing else, so the result
  // stays 1. facture does not read the name, result or errors of the Cas.
  facture(Cas{"", "AAD", {{"1111111", "A", "20260610", "", "900"}}, 0, {}});
  EXPECT_EQ(LPP_ControlerActe(0, 1610, 2, 2, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  // Kept before the second invoice is judged, so that e[0] below holds the warning and e[1] the
  // coding error.
  const std::string avertissement = garder_erreurs();
  // The act's own failures are errors with the act number in the file.
  facture(Cas{"", "PHA", {{"1111111"}}, 0, {}});
  EXPECT_EQ(LPP_ControlerActe(0, 1610, 2, 2, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  const auto e = relire({avertissement, garder_erreurs()});
  EXPECT_EQ(e[0].at("Signalements/Message_1"),
            "Incohérence entre les montants LPP et le montant global [2]");
  EXPECT_EQ(e[1].at("Erreur/Message"), "Codage LPP incorrect ou illicite pour ce type d'acte [2]");
  // A travel allowance and an act line with no LPP coding pass every check.
  for (const auto g : {1620, 1630})
    EXPECT_EQ(LPP_ControlerActe(0, g, 1, 2, ZoneFacture.donnees, ZoneFacture.utilise), 1) << g;
  // Act 3 is the closing PHA act: it is no product and has no 1730, so the coding check finds both
  // sides false and passes.
  EXPECT_EQ(LPP_ControlerActe(0, 1610, 3, 3, ZoneFacture.donnees, ZoneFacture.utilise), 1);
}

TEST_F(ControlesLPP, a_fund_without_its_own_table_reads_table_Lpp) {
  // Table Lpp's column 1 is no act code: its 1234567 is "unknown" for fund 013 and attached to
  // another act for fund 0 (which reads Lpp).
  const Cas c{"", "AAD",
              {{"1234567", "A", "20260610", "", "500"}, {"1234567", "A", "20260610", "", "500"}}, 0, {}};
  // The zone is built once and only the fund in the profile changes, so differing answers come
  // from the table chosen.
  facture(c);
  EXPECT_EQ(LPP_ControlerCodes(1610, 2, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  // Fund 0 reads Lpp directly; fund 99 falls back to it, as tables() lists no Lpp_099. The act has
  // two lines because the attachment check passes a single one without a lookup.
  for (const char* caisse : {"0", "99"}) {
    profil("PS", "Caisse", caisse);
    EXPECT_EQ(LPP_ControlerCodes(1610, 2, ZoneFacture.donnees, ZoneFacture.utilise), 1) << caisse;
    EXPECT_EQ(LPP_ControlerRattachement(1610, 2, ZoneFacture.donnees, ZoneFacture.utilise), 0)
        << caisse;
  }
}

}  // namespace
