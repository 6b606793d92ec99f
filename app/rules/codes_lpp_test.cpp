// The LPP items of an act line written into invoices given in text form, over the test norm's Lpp
// tables: the detail lines of one item (tariff, quantity, unit amount, totals, supplement), the
// refusals and what they leave of the zone, the act-code classes, the classifications that the
// "MSORB" settlement test reads, and the complementary amount of an LPP act.
#include "codes_lpp.h"

#include <gtest/gtest.h>

#include <string>

#include "cloture_facture.h"
#include "commandes_facture.h"
#include "cp1252.h"
#include "saisie_actes.h"
#include "simulation.h"
#include "tables_dentaires_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using essai_regles::boites;

// An act line of fee `honoraires`, quantity `quantite` and code `code` (fields 6, 9; field 10
// "0" as act entry leaves it before the first item).
std::string acte_1610(const std::string& code, const std::string& honoraires,
                      const std::string& quantite) {
  // Fields sit between '|', so the empty ones have to stay: the code is field 4, the fee field 6,
  // the quantity field 9. The closing "0" is field 10, the count of detail lines.
  return "1120||||||60\n1600|1|1610|1\n1610|1|202612140000||" + code + "||" + honoraires + "|||" +
         quantite + "|0\n";
}

// Each test runs on its own EnvironnementRegles, which holds the profile, the invoice zone and the
// tables that the functions under test read.
class CodesLPP : public ::testing::Test {
 protected:
  // Act entry keeps process-wide state, so both are reset here; otherwise an earlier test's values
  // could change what this one writes.
  void SetUp() override {
    DecalageSaisieActes = 0;
    SaisieActes_ReinitialiserPourTests();
  }
  void profil(const std::string& sections) {
    // The day is the 14/12/26 of the test acts (202612140000). Cases run in a loop count on each
    // call replacing the last profile: the "Caisse=75" case is followed by one that expects the
    // common table's 12000 again.
    env_.profil("[Param\xE8tres]\r\nDate_du_jour=14/12/26\r\n" + sections);
  }
  static int32_t ajouter(const std::string& item) {
    // Window 0, first 1610, act number 1: the invoice under test must carry its act in that place.
    return Acte_AjouterDetailsLPP(0, 1, 1, item.c_str());
  }
  essai_regles::EnvironnementRegles env_;
};

// Follows one accepted item through the fee and the extra items. A fee of 6000 for a quantity of 3
// gives a unit amount of 2000, then totals 3 x 12000 = 36000 and 3 x 2000 = 6000. For
// "7654321\X\\\1\12,50\3,00" the two empty extras are the dates; 12,50 becomes 1250, used as
// tariff too since the code has none, and 3,00 becomes 300 in the 1731.
TEST_F(CodesLPP, one_item_gives_its_detail_line_and_sets_the_act_to_one_unit) {
  const struct {
    const char* nom;
    const char* profil;
    const char* code, *honoraires, *quantite, *item;
    const char* lignes;  // the groups appended, in text form
  } cas[] = {
      {"LPP table, fee divided by the quantity", "", "PAU", "5000", "1", "1234567",
       "1730|1|1234567|A||202612140000||12000|1|5000|12000|5000\n"},
      {"the fund's own table", "[PS]\r\nCaisse=75\r\n", "PAU", "5000", "1", "1234567",
       "1730|1|1234567|A||202612140000||13000|1|5000|13000|5000\n"},
      {"a quantity of 3", "", "PAU", "6000", "3", "1234567",
       "1730|1|1234567|A||202612140000||12000|3|2000|36000|6000\n"},
      {"a quantity of 0 keeps the fee whole", "", "PAU", "5000", "0", "1234567",
       "1730|1|1234567|A||202612140000||12000|1|5000|12000|5000\n"},
      {"the tariff valid at the act's date", "", "PAU", "400", "1", "2345678",
       "1730|1|2345678|A||202612140000||380|1|400|380|400\n"},
      {"the act file's value for the act", "[Prestation]\r\nValeur_LPP=777\r\n", "PAU", "5000",
       "1", "1234567", "1730|1|1234567|A||202612140000||777|1|5000|777|5000\n"},
      {"no fee: no unit amount", "", "PAU", "", "1", "1234567",
       "1730|1|1234567|A||202612140000||12000|1||12000|0\n"},
      {"a code without tariff takes the unit amount; type X adds its supplement", "", "PAU",
       "5000", "1", "7654321\\X\\\\\\1\\12,50\\3,00",
       "1730|1|7654321|X||202612140000||1250|1|1250|1250|1250\n1731|1|300|300\n"},
      {"extra quantity, dates and type", "", "PAU", "5000", "1",
       "1234567\\S\\01/01/26\\31/12/2026\\2",
       "1730|1|1234567|S||202601010000|202612310000|12000|2|5000|24000|10000\n"},
      {"an @ item has no code", "", "PAU", "5000", "1", "@libre\\L",
       "1730|1||L||202612140000||5000|1|5000|5000|5000\n"},
      {"a supplement of 0 has no total", "", "PAU", "5000", "1", "7654321\\X\\\\\\\\\\0",
       "1730|1|7654321|X||202612140000||5000|1|5000|5000|5000\n1731|1|0|\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    profil(c.profil);
    const std::string acte = acte_1610(c.code, c.honoraires, c.quantite);
    env_.facture(acte);
    boites().clear();
    ASSERT_EQ(ajouter(c.item), 1);
    EXPECT_TRUE(boites().empty());
    // The expected act line already has quantity 1, whatever the case started with: the item's
    // quantity now lives in the 1730.
    const std::string apres = acte_1610(c.code, c.honoraires, "1");
    // Dropping the last two characters removes the "0" and newline of field 10; "1\n" puts back a
    // count of one, and the new groups must follow at once.
    EXPECT_EQ(env_.texte(), apres.substr(0, apres.size() - 2) + "1\n" + c.lignes);
  }
}

TEST_F(CodesLPP, the_item_0000000_takes_the_tariff_of_the_act_code) {
  profil("");
  // The fee of 3000 differs from the expected 2500, which shows that the tariff comes from the act
  // code's line and not from the fee.
  env_.facture(acte_1610("C", "3000", "1"));
  ASSERT_EQ(ajouter("0000000"), 1);
  EXPECT_EQ(env_.champ(1730, 1, 2).value_or(""), "");  // no LPP code
  EXPECT_EQ(env_.champ(1730, 1, 7).value_or(""), "2500");
  EXPECT_EQ(env_.champ(1730, 1, 10).value_or(""), "2500");
}

// Each case first brings the act to the state it names, then gives the item to refuse and compares
// the whole zone text with the one taken just before.
TEST_F(CodesLPP, a_refused_item_leaves_the_zone_and_the_count_as_they_were) {
  const std::string suivant = "2345678\\A\\\\\\1\\3,50";
  const std::string simplifie = "Mode de saisie simplifié LPP inadapté dans ce cas|"_w1252.c_str();
  // In the quantity 2 case the first item has already set field 9 of the act to 1, so the refusal
  // of the second cannot rest on that field alone.
  const struct {
    const char* nom;
    const char* quantite;
    int32_t avant;  // items accepted before
    std::string item;
    // The expected box as "title|text", the form in which boites() records it.
    std::string boite;
    // Room given to the invoice zone. With 20 bytes the detail line cannot fit: its code and start
    // date alone take 7 and 12 characters, before the length bytes and other fields.
    uint64_t place;
  } cas[] = {
      {"an 11th item", "1", 10, suivant, "Erreur de saisie LPP|Nombre de codes LPP trop grand", 4096},
      {"a second item on an act of quantity 2", "2", 1, suivant,
       simplifie + "Quantité vs nombre de codes LPP incorrecte"_w1252.c_str(), 4096},
      {"a second item without its unit amount", "1", 1, "2345678\\A\\\\\\1\\",
       simplifie + "Syntaxe incorrecte en raison du nombre de codes LPP", 4096},
      {"a second item of four extra items", "1", 1, "2345678\\A\\\\\\1",
       simplifie + "Syntaxe incorrecte en raison du nombre de codes LPP", 4096},
      {"lines the zone cannot hold", "1", 0, "1234567",
       "Erreur de saisie LPP|Zone facture pleine : le code LPP n'est pas ajouté"_w1252.c_str(), 20},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    profil("");
    env_.facture(acte_1610("PAU", "5000", c.quantite), c.place);
    // Only the first item may use the short form; the later ones need five extra items with a unit
    // amount, as in `suivant`, or the preparation itself would be refused.
    for (int32_t i = 0; i < c.avant; ++i) ASSERT_EQ(ajouter(i == 0 ? "1234567" : suivant), 1) << i;
    EXPECT_EQ(env_.champ(1610, 1, 10).value_or(""), std::to_string(c.avant));
    const std::string avant = env_.texte();
    boites().clear();
    EXPECT_EQ(ajouter(c.item), 0);
    EXPECT_EQ(env_.texte(), avant);
    // One box exactly: a refusal is reported once, not by several layers in turn.
    ASSERT_EQ(boites().size(), 1u);
    EXPECT_EQ(boites()[0], c.boite);
  }
  // An item shorter than 2 characters adds nothing.
  env_.facture(acte_1610("PAU", "5000", "1"));
  // Too short an item counts as accepted, so the return value is 1 while the zone must not move.
  const std::string avant = env_.texte();
  EXPECT_EQ(ajouter("1"), 1);
  EXPECT_EQ(ajouter(""), 1);
  EXPECT_EQ(env_.texte(), avant);
}

TEST_F(CodesLPP, class_tables_override_the_built_in_lists) {
  using Classe = int32_t (*)(const char*, uint64_t);
  // "PAU   " passes through its trailing blanks, while "PAUX" shows that a longer code does not
  // match on its beginning. For Tabcodrc, 0 is a value read from the table ("OPT") and -1 a
  // missing line ("ZZZ"); callers must keep the two apart.
  const struct {
    Classe classe;
    const char* code;
    int32_t attendu;
  } cas[] = {
      {EstCodeProduitLPP, "PAU", 1},   {EstCodeProduitLPP, "PAU   ", 1},
      {EstCodeProduitLPP, "PAN", 0},   {EstCodeProduitLPP, "PRX", 1},
      {EstCodeProduitLPP, "PAUX", 0},  {EstCodeTabcodlp, "OP6", 0},
      {EstCodeTabcodlp, "OPM", 1},     {EstCodeTabcodlp, "OPX", 1},
      {EstCodeTabcodop, "LEN", 0},     {EstCodeTabcodop, "LUN", 1},
      {EstCodeTabcodop, "OPY", 1},     {EstCodeTabcodau, "PAU", 1},
      {EstCodeTabcodau, "PAX", 1},     {EstCodeTabcodau, "PAN", 0},
      {LPP_EstDerogation, "3456789", 1}, {LPP_EstDerogation, "1234567", 0},
      {LPP_EstDerogation, "", 0},      {EstCodeTabcodrc, "PAU", 3},
      {EstCodeTabcodrc, "OPT", 0},     {EstCodeTabcodrc, "ZZZ", -1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string("'") + c.code + "'");
    EXPECT_EQ(c.classe(c.code, std::string(c.code).size()), c.attendu);
  }
}

// A zone of acts whose detail lines are "type:code" items separated by ',' ("-" for an act
// without lines), each act's count the number of its items unless given after '#'.
std::string facture_lignes(std::initializer_list<const char*> actes) {
  std::string t = "1120||||||60\n";
  int32_t n = 0;
  for (const std::string a : actes) {
    const std::string k = std::to_string(++n);
    // What follows '#' replaces the count of field 10 without changing the lines: "S,S#3" writes
    // two 1730 under an act that claims three.
    const std::size_t diese = a.find('#');
    const std::string lignes = a.substr(0, diese);
    std::string items;
    int32_t compte = 0;
    // With `<=`, an empty text still gives one line of empty type. After the last item p is size +
    // 1, which ends the loop.
    for (std::size_t p = 0; lignes != "-" && p <= lignes.size();) {
      const std::size_t q = std::min(lignes.find(',', p), lignes.size());
      const std::string item = lignes.substr(p, q - p);
      const std::size_t d = item.find(':');
      // The item reads "type:code" but the group holds the code first, so "S:1234567" becomes
      // "1730|1|1234567|S". Without ':' the code field stays empty.
      items += "1730|" + k + "|" + (d == std::string::npos ? "" : item.substr(d + 1)) + "|" +
               item.substr(0, d) + "\n";
      ++compte;
      p = q + 1;
    }
    const std::string c = diese == std::string::npos ? std::to_string(compte) : a.substr(diese + 1);
    t += "1600|" + k + "|1610|" + k + "\n1610|" + k + "|202612140000||PAU||5000|||1|" + c + "\n" +
         items;
  }
  return t;
}

// Traced on "S:3456789" and "A:1234567": no type 'R' gives 2, one 'S' out of two lines gives 3,
// and one derogation code out of two gives 3.
TEST_F(CodesLPP, detail_lines_are_classified_by_type_and_derogation) {
  const struct {
    std::initializer_list<const char*> actes;
    int32_t type_r, types, derogations;
  } cas[] = {
      {{"S:1234567,L:1234567"}, 2, 1, 2},
      {{"S:3456789", "A:1234567"}, 2, 3, 3},
      {{"R:3456789", "R:3456789"}, 1, 2, 1},
      {{"-"}, 0, 0, 0},
      {{"S,S#3"}, 2, 3, 2},       // a line the count names is missing: it does not match
      {{"A:3456789#9999999999"}, 2, 2, 3},  // a huge count is not walked line by line
  };
  for (const auto& c : cas) {
    env_.facture(facture_lignes(c.actes));
    SCOPED_TRACE(env_.texte());
    const uint8_t* z = ZoneFacture.donnees;
    const uint64_t u = ZoneFacture.utilise;
    EXPECT_EQ(LPP_ClasserTypeR(z, u), c.type_r);
    EXPECT_EQ(LPP_ClasserTypes(z, u), c.types);
    EXPECT_EQ(LPP_ClasserDerogations(z, u), c.derogations);
  }
}

TEST_F(CodesLPP, the_msorb_settlement_follows_the_types_of_a_suppliers_lines) {
  // Each call returns the set in place, kept so that the installation made below can be undone at
  // the end of the test.
  const ServicesSaisieActes saisie = SaisieActes_DefinirServices(ServicesSaisieActes{});
  const ServicesClotureFacture cloture = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  const ServicesSimulation simulation = Simulation_DefinirServices(ServicesSimulation{});
  CodesLPP_Installer();
  const struct {
    std::initializer_list<const char*> actes;
    int32_t attendu;
  } cas[] = {
      {{"S:1234567", "L:1234567"}, 1},
      {{"S:1234567", "A:1234567"}, 0},
      {{"A:3456789", "R:3456789"}, 1},  // every line a derogation code
  };
  for (const auto& c : cas) {
    env_.facture(facture_lignes(c.actes));
    SCOPED_TRACE(env_.texte());
    EXPECT_EQ(Facture_ReglementMSORB(ZoneFacture.donnees, ZoneFacture.utilise), c.attendu);
  }
  // Closing asks this unit whether an act carries LPP lines.
  EXPECT_EQ(ClotureFacture_DefinirServices(cloture).Acte_EstLPP(1610, 1), 1);
  // The closing services went back in the check above, whose return value was the installed set;
  // these calls put back the other two.
  SaisieActes_DefinirServices(saisie);
  Simulation_DefinirServices(simulation);
}

TEST_F(CodesLPP, an_lpp_act_is_one_with_a_detail_line_and_its_complementary_amount_is_the_second_amount_less_amo) {
  // The second act has no detail line, and the first act's 1730 must not count for it: a block
  // ends at the next 1600.
  env_.facture(facture_lignes({"S:1234567", "-"}));
  EXPECT_EQ(Acte_EstLPP(1610, 1), 1);
  EXPECT_EQ(Acte_EstLPP(1610, 2), 0);
  EXPECT_EQ(Acte_EstLPP(1620, 1), 0);
  // 150.00 less an AMO amount of 40.00; for fund 075 160.00; without a line, less the AMO alone.
  env_.facture(
      "1600|1|1610|1\n1610|1|202612140000||PAU||5000|||1|1||||4000\n1730|1|1234567|S\n"
      "1600|2|1610|2\n1610|2|202612140000||PAU||5000|||1|0||||4000\n");
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t u = ZoneFacture.utilise;
  EXPECT_EQ(LPP_MontantComplementaire(1610, 1, z, u), 11000);
  EXPECT_EQ(LPP_MontantComplementaire(1610, 2, z, u), -4000);
  // The zone is left as it is and only the executing fund changes, so the new amount shows that
  // the table is chosen at the time of the call.
  profil("[PS]\r\nCaisse=75\r\n");
  EXPECT_EQ(LPP_MontantComplementaire(1610, 1, z, u), 12000);
}

}  // namespace
