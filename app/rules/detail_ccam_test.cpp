// The CCAM detail and teeth groups of an act of the invoice, with the act-coding framework's
// answers from its test double; the groups read back by decodeur_zone.py.
#include "detail_ccam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "requetes_vod_essai_test.h"
#include "saisie_actes.h"
#include "support_test.h"

namespace {

// Each test builds an invoice in ZoneFacture, calls a writer on it and compares decoded text, so a
// field written at the wrong place shows as a shifted "|".
class DetailCCAM : public essai_vod::EssaiVOD {
 protected:
  // An invoice with one act line, its code field "CCAM", dated 13/12/2026.
  void une_facture(uint64_t capacite = 65536) {
    // Group 1600 names group 1610, occurrence 1, as the act line. Fields 2 and 4 of that line hold
    // the date and the "CCAM" that later tests see replaced. A lower capacity provokes a full
    // zone.
    facture({{1100, {"1", "0"}},
             {1600, {"1", "1610", "1"}},
             {1610, {"1", "20261213", "", "CCAM", "", "", "", "", "", "", "", "", "", "", "", ""}}},
            capacite);
  }
  // The decoded invoice's groups from `id` on.
  static std::string groupes_depuis(const std::string& t, const std::string& id) {
    // The text is kept up to its end, so an equality check also proves that nothing follows the
    // group.
    const std::size_t p = t.find(id + "|");
    return p == std::string::npos ? std::string() : t.substr(p);
  }
  std::string groupes_depuis(const std::string& id) const { return groupes_depuis(facture_decodee(), id); }
};

// The texts are cut by position. "10" gives activity 1 and phase 0; "A_C" leaves the second
// modifier empty; " BCDE" is read over four places, so E is dropped; in "1NO" the third character
// O is written as C. Codes of six or eight characters yield no group, yet the call still answers
// 1.
TEST_F(DetailCCAM, writes_the_detail_from_the_act_entry_texts) {
  charger();
  struct Cas {
    const char *code, *extdoc, *activite_phase, *modificateurs, *supplement;
    const char* attendu;  // the 2100 decoded; empty: no group
  } cas[] = {
      {"HBQK002", "", "10", "A_C", "", "2100|3|HBQK002||1|0|A||C|||||"},
      {"HBQK002", "2", "12", "N\xE9" "ANT", "", "2100|3|HBQK002|2|1|2||||||||"},
      {"HBQK002", "_2", "1", "F", "1NO", "2100|3|HBQK002||1||F||||1|N|C|"},
      {"HBQK002", " ", "", " BCDE", "_O", "2100|3|HBQK002|||||B|C|D||O||"},
      {"HBQK00", "", "10", "A", "", ""},
      {"HBQK0022", "", "10", "A", "", ""},
  };
  std::vector<std::string> factures;
  for (const Cas& c : cas) {
    une_facture();
    EXPECT_EQ(Acte_AjouterDetailCCAM(1, 3, c.code, c.extdoc, c.activite_phase, c.modificateurs,
                                     c.supplement),
              1);
    factures.push_back(facture_octets());
  }
  const std::vector<std::string> d = decoder(factures);
  for (std::size_t i = 0; i < d.size(); ++i)
    EXPECT_EQ(groupes_depuis(d[i], "2100"), cas[i].attendu) << cas[i].code << " " << cas[i].modificateurs;
  EXPECT_EQ(zones_en_cours(), 0);
}

TEST_F(DetailCCAM, takes_the_modifier_codes_and_the_grouping_code_from_the_framework) {
  charger();
  // Answers to one service are used in the order queued, so X1 belongs to modifier A and Y2 to B.
  // They end joined in the detail's last field, while ATM replaces "CCAM" in the act line.
  repondre("TB15-2", 0, {{3111, {"2"}}});
  repondre("TB15-1", 0, {{3110, {"X1"}}});
  repondre("TB15-1", 0, {{3110, {"Y2"}}});
  repondre("CCAM-42", 0, {{3118, {"ATM", "Actes techniques"}}});
  une_facture();
  EXPECT_EQ(Acte_AjouterDetailCCAM(1, 1, "HBQK002", "", "10", "AB", ""), 1);
  const std::string t = facture_decodee();
  EXPECT_EQ(groupes_depuis(t, "2100"), "2100|1|HBQK002||1|0|A|B||||||X1Y2");
  EXPECT_NE(t.find("\n1610|1|20261213||ATM|"), std::string::npos) << t;
  // TB15-2, TB15-1 of A and of B, then CCAM-42, all at the act's date.
  const std::vector<essai_vod::Appel> a = appels();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].taille, 0u);
  EXPECT_EQ(a[1].requete, "3121|A");
  EXPECT_EQ(a[2].requete, "3121|B");
  EXPECT_EQ(a[3].identifiant, "CCAM-42");
  EXPECT_EQ(a[3].requete, "3101|HBQK002|1");
  for (const essai_vod::Appel& x : a) EXPECT_EQ(x.date, "20261213");
  EXPECT_EQ(zones_en_cours(), 0);
}

TEST_F(DetailCCAM, the_act_flux_imposes_its_grouping_code) {
  charger();
  repondre("CCAM-42", 0, {{3118, {"ATM"}}});
  thelvane::test::ecrire_fichier(Chemin_FichierInterfaceTexte("Actes.par"),
                                 "[Regroupement]\r\nHBQK002=ADC\r\n");
  une_facture();
  EXPECT_EQ(Acte_AjouterDetailCCAM(1, 1, "HBQK002", "", "10", "", ""), 1);
  const std::string repondu = facture_octets();
  // Without the framework's answer and without the local table, the flux still decides.
  sans_reponse("CCAM-42", 0xD001);
  une_facture();
  EXPECT_EQ(Acte_AjouterDetailCCAM(1, 1, "HBQK002", "", "10", "", ""), 1);
  for (const std::string& t : decoder({repondu, facture_octets()}))
    EXPECT_NE(t.find("\n1610|1|20261213||ADC|"), std::string::npos) << t;
}

TEST_F(DetailCCAM, a_detail_that_does_not_fit_leaves_the_invoice_as_it_was) {
  charger();
  une_facture();
  // The first invoice measures the bytes used; the second gets that size plus 18, so the insertion
  // starts and then fails halfway. The used length and the bytes below it must both be as before.
  const uint64_t utilise = ZoneFacture.utilise;
  // Room for the group's head, not for its fields.
  une_facture(utilise + 18);
  const std::vector<uint8_t> avant(ZoneFacture.donnees, ZoneFacture.donnees + utilise);
  EXPECT_EQ(Acte_AjouterDetailCCAM(1, 1, "HBQK002", "", "10", "ABCD", "1NO"), 0);
  EXPECT_EQ(ZoneFacture.utilise, utilise);
  EXPECT_EQ(std::vector<uint8_t>(ZoneFacture.donnees, ZoneFacture.donnees + utilise), avant);
}

// The group has sixteen tooth fields after the act number, so two teeth are followed by fourteen
// empty ones. "5" is padded to 05, and one bad item, such as 0, x or a doubled separator, drops
// the whole list although the call answers 1.
TEST_F(DetailCCAM, writes_the_teeth_of_a_dental_act) {
  struct Cas {
    const char* dents;
    std::string attendu;
  } cas[] = {
      {"11+21", "2200|3|11|21" + std::string(14, '|')},
      {"5", "2200|3|05" + std::string(15, '|')},
      {"11-21,5", "2200|3|11|21|05" + std::string(13, '|')},
      {"0+11", ""},
      {"11+x", ""},
      {"11++21", ""},
      {"", ""},
  };
  std::vector<std::string> factures;
  for (const Cas& c : cas) {
    une_facture();
    EXPECT_EQ(Acte_AjouterDents(3, c.dents), 1);
    factures.push_back(facture_octets());
  }
  // More teeth than fields: the first sixteen.
  une_facture();
  std::string liste = "11";
  // The list runs from 11 to 28, eighteen items, so 27 and 28 must be left out.
  for (int i = 12; i <= 28; ++i) liste += "+" + std::to_string(i);
  EXPECT_EQ(Acte_AjouterDents(1, liste.c_str()), 1);
  factures.push_back(facture_octets());
  const std::vector<std::string> d = decoder(factures);
  for (std::size_t i = 0; i < std::size(cas); ++i)
    EXPECT_EQ(groupes_depuis(d[i], "2200"), cas[i].attendu) << cas[i].dents;
  EXPECT_EQ(groupes_depuis(d.back(), "2200"), "2200|1|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26");
}

TEST_F(DetailCCAM, asks_ccam_43a_for_the_location_of_a_dental_act) {
  charger();
  une_facture();
  ASSERT_EQ(Acte_AjouterDetailCCAM(1, 1, "HBQK002", "", "10", "", ""), 1);
  repondre("CCAM-43a", 0, {{3116, {"O"}}, {3111, {"1"}}});
  EXPECT_EQ(CCAM43a_Consulter(1), 1);
  // The request is rebuilt from the detail written above: the code, activity 1 and phase 0.
  EXPECT_EQ(appels().back().requete, "3102|HBQK002|1|0");
  repondre("CCAM-43a", 0, {{3116, {"N"}}});
  EXPECT_EQ(CCAM43a_Consulter(1), 0);
  // Starting at 9 shows that the call writes the number itself: its return value is a status, and
  // the 2 arrives in n.
  int64_t n = 9;
  repondre("CCAM-43a", 0, {{3116, {"O"}}, {3111, {"2"}}});
  EXPECT_EQ(CCAM43a_ConsulterCode("HBQK002", "1", "0", "20261213", &n), 1);
  EXPECT_EQ(n, 2);
}

TEST_F(DetailCCAM, installs_the_writers_into_act_entry) {
  DetailCCAM_Installer();
  // Handing over an empty table returns the one in force, which is how the test reads what was
  // installed.
  const ServicesSaisieActes s = SaisieActes_DefinirServices(ServicesSaisieActes{});
  EXPECT_EQ(s.Acte_AjouterDetailCCAM, &Acte_AjouterDetailCCAM);
  EXPECT_EQ(s.CCAM43a_Consulter, &CCAM43a_Consulter);
  une_facture();
  EXPECT_EQ(s.Acte_AjouterDentsCCAM(1, 3, "5"), 1);
  EXPECT_EQ(groupes_depuis("2200"), "2200|3|05" + std::string(15, '|'));
}

}  // namespace
