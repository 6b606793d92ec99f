// The care-pathway surcharge on invoices built group by group: the rate and its exemptions, the
// ceiling from the tariffs of the ceiling codes, the overrides of the profile and the act flux
// with their forcing letter, and the tariff-known flag kept across the ceiling's lookups.
#include "majoration_parcours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "rapport_regles_essai_test.h"
#include "tarifs_conventionnels.h"

namespace {

using essai_regles::monde;
using thelvane::test::GroupeEssai;

// What an act line and its invoice vary in.
struct Facture {
  std::string date = "15/06/26";  // the working date
  std::string droits = "0";       // 1100/2
  std::string tiers = "0";        // 1100/4
  std::string parcours;           // 1100/7
  std::string marque = "H";       // 1100/8
  bool medecin_traitant = true;   // group 1180 present
  std::string top_mt;             // 1180/2
  bool maladie = true;            // group 1511
  std::string code = "C";
  std::string honoraires = "2500", base = "2500", taux = "70";
  std::string cas;  // 1820/2
};

class MajorationParcours : public essai_regles::EssaiRegles {
 protected:
  std::vector<std::string> tables() const override { return {"PdSMTM", "Tabl14_1"}; }
  void SetUp() override {
    EssaiRegles::SetUp();
    // The ceiling codes' tariffs: C 25 euros, MCG 5 euros, for any speciality.
    thelvane::test::ecrire_fichier(dossier_ / "Tables/Tarifcv.tab",
                                   "Tarifs\r\nVersion: 1\r\n#DEBUT\r\n"
                                   "C,Tout,01/01/00,31/12/49,2500,0,0\r\n"
                                   "MCG,Tout,01/01/00,31/12/49,500,0,0\r\n#FIN\r\n");
  }
  void facture(const Facture& f) {
    profil("Param\xE8tres", "Date_du_jour", f.date.c_str());
    std::vector<GroupeEssai> g = {
        {1100, {"0", f.droits, "", f.tiers, "", "", f.parcours, f.marque, "", ""}},
        {1120, {"", "", "", "", "1", "01"}},
        {1310, {"01", "751", "0751", "", ""}},
        {1440, {"", "", ""}}};
    if (f.medecin_traitant) g.push_back({1180, {"", f.top_mt, "", "", "", "", ""}});
    if (f.maladie) g.push_back({1511, {"", ""}});
    g.push_back({1600, {"1", "1610", "1"}});
    g.push_back({1610, {"1", "202606150000", "0", f.code, "", f.honoraires, "", "100", "1", "0", "",
                        f.base, f.taux, "", "", ""}});
    g.push_back({1820, {"", f.cas}});
    std::vector<uint8_t> z;
    for (const auto& [id, champs] : g) thelvane::test::groupe(z, id, champs);
    facture_.assign(65536, 0);
    std::copy(z.begin(), z.end(), facture_.begin());
    ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), z.size(), 0};
  }
  // "reduced amount/surcharge/invoice forcing letter" after the surcharge is applied.
  std::string appliquer(const Facture& f) {
    facture(f);
    EXPECT_EQ(Acte_AppliquerMTM(1610, 1), 0);
    return champ(1610, 1, 14) + "/" + champ(1610, 1, 16) + "/" + champ(1440, 1, 1);
  }
};

TEST_F(MajorationParcours, the_rate_applies_within_the_ceiling_unless_an_exemption_holds) {
  // Rate 20 (no Tarifs table, no key); ceiling 20 % of C + MCG = 600; reimbursed 70 % of the base.
  const Facture f;
  EXPECT_EQ(appliquer(f), "1250/500/");  // 1750 - 500
  Facture ceiling = f;
  ceiling.honoraires = ceiling.base = "3500";
  EXPECT_EQ(appliquer(ceiling), "1850/600/");  // 700 cut to 600

  struct Cas {
    const char* nom;
    Facture f;
  };
  auto avec = [&](auto modifier) {
    Facture c = f;
    modifier(c);
    return c;
  };
  const std::vector<Cas> exemptes = {
      {"before 2006", avec([](Facture& c) { c.date = "31/12/05"; })},
      {"working date not a date", avec([](Facture& c) { c.date = "xx/06/26"; })},
      {"no sickness insurance", avec([](Facture& c) { c.maladie = false; })},
      {"tiers payant with complementary health aid", avec([](Facture& c) { c.tiers = "2", c.droits = "8192"; })},
      {"invoice not marked H", avec([](Facture& c) { c.marque = "D"; })},
      {"exempt act", avec([](Facture& c) { c.code = "ZZZ"; })},
      {"act's own case after July 2016", avec([](Facture& c) { c.cas = "4"; })},
      {"treating doctor declared", avec([](Facture& c) { c.parcours = "10", c.top_mt = "O"; })},
      {"care pathway 10 without group 1180", avec([](Facture& c) { c.parcours = "10", c.medecin_traitant = false; })},
      {"generalised tiers payant reached", avec([](Facture& c) { c.tiers = "3"; })},
  };
  for (const Cas& c : exemptes) EXPECT_EQ(appliquer(c.f), "1750/0/") << c.nom;

  const std::vector<Cas> majores = {
      {"treating doctor 'N'", avec([](Facture& c) { c.parcours = "10", c.top_mt = "N"; })},
      {"another care-pathway code", avec([](Facture& c) { c.parcours = "01", c.medecin_traitant = false; })},
      {"tiers payant of a migrant", avec([](Facture& c) { c.tiers = "2", c.droits = "131072"; })},
      {"tiers payant 1", avec([](Facture& c) { c.tiers = "1", c.droits = "8192"; })},
  };
  for (const Cas& c : majores) EXPECT_EQ(appliquer(c.f), "1250/500/") << c.nom;
  // Before the generalised tiers payant's date, tiers payant bears the surcharge.
  profil("Param\xE8tres", "Date1_TPG", "01/01/30");
  EXPECT_EQ(appliquer(avec([](Facture& c) { c.tiers = "2"; })), "1250/500/");
  EXPECT_TRUE(monde().boites.empty());
}

TEST_F(MajorationParcours, the_table_rate_the_profile_and_the_overrides_choose_the_rate) {
  EXPECT_EQ(Acte_PlafondMTM(0), 0);
  thelvane::test::installer_norme_tab(dossier_ / "Tables", {"Tarifs"});
  const Facture f;
  EXPECT_EQ(appliquer(f), "1000/750/");  // Tarifs: 30, ceiling 900
  profil("Tarifs", "Taux_UNCAM", "10");
  EXPECT_EQ(appliquer(f), "1500/250/");
  // The same rate in [Taux_UNCAM] changes nothing and records nothing.
  profil("Taux_UNCAM", "01", "10");
  EXPECT_EQ(appliquer(f), "1500/250/");
  // A rate for every régime, then the régime's own; the act flux over the main profile.
  profil("Taux_UNCAM", "00", "40");
  EXPECT_EQ(appliquer(f), "1500/250/");  // 01 = 10 read after 00
  profil("Taux_UNCAM", "01", "40");
  EXPECT_EQ(appliquer(f), "750/1000/T");  // ceiling 1200
  flux("Taux_UNCAM", "01", "20");
  EXPECT_EQ(appliquer(f), "1250/500/T");
  flux("Taux_UNCAM", "01", "10");
  EXPECT_EQ(appliquer(f), "1500/250/");
}

TEST_F(MajorationParcours, the_ceiling_codes_are_overridden_and_a_code_without_tariff_adds_nothing) {
  Facture f;
  f.honoraires = f.base = "5000";
  // [MTM] Codes_plafond: C alone, then with a code that has no tariff (upper-cased as read).
  profil("MTM", "Codes_plafond", "c");
  Tarif_MarquerConnu();
  EXPECT_EQ(appliquer(f), "3000/500/T");
  flux("MTM", "Codes_plafond", "c+mcg,nul");
  EXPECT_EQ(appliquer(f), "2900/600/T");
  // The failed lookup of NUL leaves the act being priced with its tariff known: closing goes on;
  // an act priced without tariff stays so whatever the ceiling's lookups found.
  EXPECT_EQ(Tarif_EstConnu(), 1);
  Tarif_RetablirConnu(0);
  EXPECT_EQ(appliquer(f), "2900/600/T");
  EXPECT_EQ(Tarif_EstConnu(), 0);
  Tarif_MarquerConnu();
  // The same list as the table's records nothing.
  flux("MTM", "Codes_plafond", "C&MCG");
  profil("MTM", "Codes_plafond", "");
  EXPECT_EQ(appliquer(f), "2900/600/");
  EXPECT_TRUE(monde().boites.empty());
}

TEST_F(MajorationParcours, without_the_ceiling_row_a_warning_and_no_ceiling) {
  std::filesystem::remove(dossier_ / "Tables/PdSMTM.tab");
  thelvane::coquille::CoquilleSansEcran coquille;
  thelvane::coquille::Coquille* avant = thelvane::coquille::installer(&coquille);
  Facture f;
  f.honoraires = f.base = "5000";
  EXPECT_EQ(appliquer(f), "2500/1000/");
  thelvane::coquille::installer(avant);
  const auto boites = coquille.dialogues();
  ASSERT_EQ(boites.size(), 1u);
  EXPECT_EQ(boites[0].texte, "Donn\xE9" "es introuvables dans la table PdSMTM pour le calcul du plafond ETM");
  EXPECT_EQ(boites[0].titre, "Avertissement");
  EXPECT_EQ(boites[0].drapeaux, 3);
}

TEST_F(MajorationParcours, the_surcharge_never_takes_more_than_is_reimbursed) {
  Facture f;
  f.honoraires = "0";  // reimbursed min(1750, 0)
  EXPECT_EQ(appliquer(f), "0/0/");
  f.honoraires = "300";
  EXPECT_EQ(appliquer(f), "0/300/");
  // A 1620 act line: its reduced amount and surcharge are fields 9 and 12.
  std::vector<uint8_t> z = thelvane::test::zone_essai(
      {{1100, {"0", "0", "", "0", "", "", "", "H", "", ""}}, {1511, {"", ""}}, {1600, {"1", "1620", "1"}},
       {1620, {"1", "202606150000", "C", "2500", "1", "", "2500", "70", "", "", "", ""}}});
  const uint64_t utilise = z.size();
  z.resize(65536);
  ZoneFacture = ZoneGroupes{z.data(), z.size(), utilise, 0};
  EXPECT_EQ(Acte_AppliquerMTM(1620, 1), 0);
  EXPECT_EQ(champ(1620, 1, 9) + "/" + champ(1620, 1, 12), "1250/500");
}

}  // namespace
