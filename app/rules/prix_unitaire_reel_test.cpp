// The pricing of a CCAM act line against the real act-coding framework on its test norm
// (fixtures/vod/norme): ZBAA001 is priced 11218 on grid 2 with fund 974's surcharge by "C-Pu",
// and the rule "C-Base" takes that price as the act's base and total; the ordinary act before it
// keeps its own line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acte_facture_essai_test.h"
#include "chemins.h"
#include "fenetres_texte.h"
#include "norme_vod_essai_test.h"
#include "prix_unitaire.h"
#include "support_test.h"
#include "tarifs_conventionnels.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

class PrixUnitaireNorme : public essai_vod::NormeVODReelle {
 protected:
  void SetUp() override {
    NormeVODReelle::SetUp();
    tables_contextes_grille();
    profil("PS", "Caisse", "974");
    services_ = PrixUnitaire_DefinirServices(PrixUnitaire_ServicesApplication());
    // The NGAP act C at 25.00 already priced, then ZBAA001 with a fee of 200.00.
    const std::vector<thelvane::test::GroupeEssai> g = {
        {1100, {"1", "0", "", "", "", "", "", "", "", ""}},
        {1120, {"11111111", "1", "", "", "1", "01", "", "", "", "", "", "", "", "", "", "", ""}},
        {1600, {"1", "1610", "1", "", "", "", "", "", "", "", "", "", ""}},
        {1610, {"1", "20240606", "0", "C", "", "2500", "", "100", "1", "", "2500", "2500", "70", "", "", ""}},
        {2020, {"", "2500"}},
        {1600, {"2", "1610", "2", "", "", "", "", "", "", "", "", "", ""}},
        {1610, {"2", "20240606", "0", "CCAM", "", "20000", "", "100", "1", "", "", "", "70", "", "", ""}},
        {2100, {"", "ZBAA001", "", "1", "0"}},
        {2020, {"", ""}}};
    for (const auto& groupe : g) {
      const std::vector<uint8_t> octets = thelvane::test::zone_essai({groupe});
      zone_.insert(zone_.end(), octets.begin(), octets.end());
    }
    const uint64_t utilise = zone_.size();
    zone_.resize(utilise + 1024);
    ZoneFacture = ZoneGroupes{zone_.data(), zone_.size(), utilise, 0};
  }
  void TearDown() override {
    PrixUnitaire_DefinirServices(services_);
    Tarif_MarquerConnu();
    RepertoireCharge_Definir("Tables", "");
    NormeVODReelle::TearDown();
  }
  static std::string champ(int32_t g, int32_t o, int32_t n) {
    return thelvane::test::champ_zone(ZoneFacture.donnees, ZoneFacture.utilise, g, o, n);
  }

  std::vector<uint8_t> zone_;
  ServicesPrixUnitaire services_;
};

TEST_F(PrixUnitaireNorme, a_ccam_act_takes_the_norm_s_price_and_base) {
  Tarif_MarquerConnu();
  EXPECT_EQ(Acte_CalculerPrixUnitaire(Fen_Trace(), 2), 0);
  EXPECT_EQ(Tarif_EstConnu(), 1);
  EXPECT_EQ(champ(1610, 2, 11), "11218");
  EXPECT_EQ(champ(1610, 2, 12), "11218");
  EXPECT_EQ(champ(1600, 2, 10), "11218");
  // The act before it keeps its own line.
  EXPECT_EQ(champ(1610, 1, 11), "2500");
  EXPECT_EQ(champ(1610, 1, 12), "2500");
}

}  // namespace
