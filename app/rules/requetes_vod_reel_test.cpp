// The CCAM lookups and the act detail against the real act-coding framework actrulesosx on the
// act-coding test norm (fixtures/vod/norme): the built framework and its siblings in the API's
// "lib" folder, the norm in a tables folder that korum.ini names. Expected values come from the
// norm's sources (act AAFA001: labels, grouping code ADC, activities, CCAM-22 '1', CCAM-25 '0';
// thresholds of funds 974 and 000; TB15-2 answering 2).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chargement_frameworks.h"
#include "consultations_ccam.h"
#include "cp1252.h"
#include "detail_ccam.h"
#include "kobosx_essai_test.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

namespace fs = std::filesystem;

class NormeVOD : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string lib = kob_.api() + "/lib", sortie = thelvane::test::dossier_sortie();
    for (const char* nom : {"actrulesosx", "sessionosx", "kobcommonosx"}) {
      thelvane::test::creer_dossiers(lib + "/" + nom + ".framework");
      fs::create_symlink(sortie + "/lib/" + nom + ".framework/" + nom, lib + "/" + nom + ".framework/" + nom);
    }
    const std::string tables = kob_.api() + "/Tables";
    thelvane::test::creer_dossiers(tables);
    thelvane::test::ecrire_fichier(
        tables + "/table_v2.vod",
        thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/vod/norme/table_v2.vod"));
    thelvane::test::ecrire_fichier(kob_.conf() + "/korum.ini",
                                   "[commun]\r\nRepertoireTravail=\r\n[VOD]\r\nrepertoiretable=" + tables + "\r\n");
    facture_avant_ = ZoneFacture;
    ASSERT_EQ(Charger_VOD(), 1);
  }
  void TearDown() override {
    Terminer_VOD();
    ZoneFacture = facture_avant_;
  }
  void parametre(const char* cle, const char* valeur) {
    using namespace thelvane::cp1252;
    const std::string section = "Paramètres"_w1252.c_str();
    WritePrivateProfileString(section.c_str(), cle, valeur, Chemin_ProfilPrincipal());
  }

  thelvane::test::KobosxEssai kob_;
  ZoneGroupes facture_avant_;
};

TEST_F(NormeVOD, lookups_by_code_answer_from_the_norm) {
  const char* D = "20200601";
  int32_t indicateur = 9;
  EXPECT_EQ(CCAM22_IndicateurCode("AAFA001", D, 0, &indicateur), 1);
  EXPECT_EQ(indicateur, 1);
  char c = 'x';
  EXPECT_EQ(CCAM25_IndicateurCode("AAFA001", D, &c), 1);
  EXPECT_EQ(c, '0');
  int64_t seuil = 0;
  EXPECT_EQ(TB07_Seuil("974", D, &seuil), 1);
  EXPECT_EQ(seuil, 9650);
  EXPECT_EQ(TB07_Seuil("000", D, &seuil), 1);
  EXPECT_EQ(seuil, 12000);
  // "TB15-2" takes no data: the request goes with an input length of 0 and is answered.
  int64_t n = 0;
  EXPECT_EQ(TB15_Nombre(D, &n), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(CCAM43a_ConsulterCode("AAFA001", "1", "2", D, &n), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(CCAM43a_ConsulterCode("AAFA001", "4", "0", D, &n), 1);
  EXPECT_EQ(n, 0);
  char regroupement[16];
  EXPECT_EQ(CCAM42_CodeRegroupement("AAFA001", "1", D, regroupement, sizeof regroupement), 1);
  EXPECT_STREQ(regroupement, "ADC");
  // An unknown code is no answer.
  EXPECT_EQ(CCAM22_IndicateurCode("ZZZZ999", D, 0, &indicateur), 0);
}

TEST_F(NormeVOD, lookups_at_the_working_date_take_it_from_the_settings) {
  parametre("Date_du_jour", "01/06/20");
  EXPECT_STREQ(CCAM7_Libelle("AAFA001"), "Exerese de lesion cerebrale");
  EXPECT_STREQ(CCAM8_Consulter("AAFA001"), "Exerese de lesion supratentorielle du cerveau, par craniotomie");
  EXPECT_STREQ(CCAM42_Consulter("AAFA001"), "ADC");
  EXPECT_STREQ(CCAM6_Activites("AAFA001"), "JK");
  // Before the act's creation the framework does not know it.
  parametre("Date_du_jour", "31/12/09");
  EXPECT_STREQ(CCAM7_Libelle("AAFA001"), "");
}

TEST_F(NormeVOD, an_act_of_the_invoice_gets_its_detail_and_grouping_code) {
  std::vector<uint8_t> z(65536, 0);
  const std::vector<uint8_t> base = thelvane::test::zone_essai(
      {{1100, {"1", "0"}},
       {1600, {"1", "1610", "1"}},
       {1610, {"1", "20200601", "", "CCAM", "", "", "", "", "", "", "", "", "", "", "", ""}}});
  std::copy(base.begin(), base.end(), z.begin());
  ZoneFacture = ZoneGroupes{z.data(), z.size(), base.size(), 0};
  ASSERT_EQ(Acte_AjouterDetailCCAM(1, 1, "AAFA001", "", "10", "", ""), 1);
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  ASSERT_EQ(KOB_Find_field(1610, 1, 4, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), l), "ADC");
  ASSERT_EQ(KOB_Find_field(2100, 1, 2, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), l), "AAFA001");
  EXPECT_EQ(CCAM1_Consulter(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  int32_t indicateur = 0;
  EXPECT_EQ(CCAM22_IndicateurActe(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise, &indicateur), 1);
  EXPECT_EQ(indicateur, 1);
}

}  // namespace
