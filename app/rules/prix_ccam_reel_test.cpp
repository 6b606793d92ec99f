// The CCAM unit price, its adjustments and the modifier F check against the real act-coding
// framework on its test norm. Expected values come from the norm's sources: act ZBAA001 priced
// 11218 on grid 2 with fund 974's surcharge (03/06/2024); modifier F on grid 1 (01/06/2021):
// an amount of 1906 and a coefficient of 1000; association code 2 on grid 1: 0.5 from 2010; fund
// 971's holiday of 27/05/2005, which fund 974 does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "fenetres_texte.h"
#include "controle_ccam.h"
#include "norme_vod_essai_test.h"
#include "prix_ccam.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

class PrixCCAMNorme : public essai_vod::NormeVODReelle {
 protected:
  void SetUp() override {
    NormeVODReelle::SetUp();
    tables_contextes_grille();
  }
  void TearDown() override {
    RepertoireCharge_Definir("Tables", "");
    NormeVODReelle::TearDown();
  }
};

TEST_F(PrixCCAMNorme, an_act_by_its_values_and_as_an_invoice_line_get_the_norm_s_price) {
  char prix[16] = "x";
  EXPECT_EQ(AppliquerRegleCPu(1, "1", "974", 0, "ZBAA001", '1', '0', "20240603", prix, sizeof prix), 1);
  EXPECT_STREQ(prix, "11218");
  // A code the norm does not price: no price text.
  EXPECT_EQ(AppliquerRegleCPu(1, "1", "974", 0, "ZZZZ999", '1', '0', "20240603", prix, sizeof prix), 0);
  EXPECT_STREQ(prix, "");

  profil("PS", "Caisse", "974");
  std::vector<uint8_t> zone = thelvane::test::zone_essai(
      {{1100, {"1", "0"}},
       {1120, {"", "", "", "", "1", ""}},
       {1600, {"1", "1610", "1"}},
       {1610, {"1", "20240603", "", "CCAM", "", "", "", "", "", "", "", "", "", "", "", ""}},
       {2100, {"", "ZBAA001", "", "1", "0"}}});
  const uint64_t utilise = zone.size();
  zone.resize(utilise + 32);
  const int64_t croissance = AppliquerRegleCPuActe(1610, 1, zone.data(), zone.size(), utilise);
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  ASSERT_EQ(KOB_Find_field(1610, 1, 11, zone.data(), utilise + croissance, &v, &l), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), l), "11218");
}

TEST_F(PrixCCAMNorme, modifier_and_association_tables_adjust_a_price) {
  int64_t prix = 10000;
  EXPECT_EQ(TB11_AppliquerModificateurs(1, 1, "20210601", "F", &prix), 1);
  EXPECT_EQ(prix, 11906);  // its amount, and a coefficient of 1000 that changes nothing
  prix = 10000;
  EXPECT_EQ(TB11_AppliquerPourcentages(1, 1, "20210601", "F", &prix), 1);
  EXPECT_EQ(prix, 10000);
  // Grid 2 has no modifier line: nothing found, the price unchanged.
  EXPECT_EQ(TB11_AppliquerPourcentages(2, 2, "20200601", "F", &prix), 0);
  EXPECT_EQ(prix, 10000);

  prix = 7525;
  EXPECT_EQ(TB02_AppliquerAssociation(1, 1, "20200601", 2, &prix), 1);
  EXPECT_EQ(prix, 3763);
  prix = 1001;
  EXPECT_EQ(TB02_AppliquerAssociation(1, 1, "20240603", 2, &prix), 1);
  EXPECT_EQ(prix, 501);  // -500.5 rounds to -500
  // Code 3 has no line on grid 2.
  prix = 1001;
  EXPECT_EQ(TB02_AppliquerAssociation(2, 1, "20240603", 3, &prix), 0);
  EXPECT_EQ(prix, 1001);
}

TEST_F(PrixCCAMNorme, modifier_f_passes_on_the_fund_s_holiday_and_on_weekends) {
  struct Cas {
    const char* caisse;
    const char* date;
    int32_t attendu;
  } cas[] = {
      {"971", "20050527", 1},  // Friday, a holiday of fund 971
      {"974", "20050527", 0},  // not one of fund 974
      {"974", "20050528", 1},  // Saturday
      {"974", "20050529", 1},  // Sunday
      {"971", "20050530", 0},  // Monday
  };
  for (auto [caisse, date, attendu] : cas) {
    profil("PS", "Caisse", caisse);
    const auto zone = thelvane::test::zone_essai(
        {{1600, {"1", "1610", "1"}},
         {1610, {"1", date}},
         {2100, {"", "AAFA001", "", "1", "0", "", "F", "", ""}}});
    EXPECT_EQ(Acte_ControlerModificateurF(1610, 1, zone.data(), zone.size()), attendu)
        << caisse << " " << date;
  }
}

// The request built from an invoice of one ZBAA001 line priced 80.13: the framework takes it
// (the classes inserted for the act give grid 2) and answers its diagnostics, the unit price
// among them; each forcible one is put to the forcing question.
TEST_F(PrixCCAMNorme, the_complete_control_sends_a_request_the_framework_checks_act_by_act) {
  profil("PS", "Caisse", "974");
  FenetresTexte_ReinitialiserPourTests();
  Fen_Ouvrir(Fen_Trace());
  static std::vector<std::string> questions;
  questions.clear();
  ServicesControleCCAM s;
  s.DemanderForcageRegleVOD = [](int64_t, const char* texte, int32_t, int32_t, uint64_t) {
    questions.push_back(texte);
    return 0;
  };
  const ServicesControleCCAM avant = ControleCCAM_DefinirServices(s);
  const uint64_t mode = Mode_KOB;
  Mode_KOB = 0x20;
  const char* date = "202406030000";
  std::vector<uint8_t> zone = thelvane::test::zone_essai(
      {{1100, {"1", "0"}},
       {1120, {"12345678", "9", "NOM", "PRENOM", "1", "01", "1", "1", "1", "", "", "L", "", "", "1A", "N", "1A"}},
       {1130, {"1", "180017512345", "34", "198001010000", "1", "0", "", "0000", ""}},
       {1310, {"01", "751", "0001", "", ""}},
       {1511, {"", "N"}},
       {1600, {"1", "1610", "1"}},
       {1610, {"1", date, "0", "CCAM", "", "8013", "", "100", "1", "0", "8013", "8013", "70", "", "", ""}},
       {2020, {"1", "8013"}},
       {2100, {"1", "ZBAA001", "", "1", "0", "", "", "", "", "", "", "", ""}},
       {1910, {"1", "8013", "5609", "2404", "0", "0"}}});
  const uint64_t utilise = zone.size();
  zone.resize(utilise + 256);
  ZoneFacture = ZoneGroupes{zone.data(), zone.size(), utilise, 0};
  EXPECT_EQ(ControleCompletCCAM(0, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  Mode_KOB = mode;
  ControleCCAM_DefinirServices(avant);

  std::string trace;
  char ligne[4096];
  for (int32_t i = 0, n = Fen_NombreLignes(Fen_Trace()); i < n; ++i)
    if (Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0) trace += std::string(ligne) + "\n";
  EXPECT_NE(trace.find("Controle complet = D122"), std::string::npos) << trace;
  bool prix = false;
  for (const std::string& q : questions)
    prix = prix || q.find("prix unitaire attendu 112.18") != std::string::npos;
  EXPECT_TRUE(prix) << questions.size();
  EXPECT_EQ(ZoneFacture.utilise, utilise);  // nothing forced
}

}  // namespace
