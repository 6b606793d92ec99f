// The act-coding version report with the test double of actrulesosx
// (tests/frameworks/actrules_essai) loaded from the API folder.
#include "configuration_vod.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chargement.h"
#include "commande_essai_test.h"
#include "kobosx_essai_test.h"
#include "resultat_fenetre.h"
#include "zone_essai_test.h"

namespace {

using thelvane::test::zone_essai;

class ConfigurationVod : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    Resultat_Effacer();
    const std::string binaire = thelvane::test::dossier_sortie() +
                                "/essais/lib/actrules_essai.framework/Versions/A/actrules_essai";
    thelvane::test::creer_dossiers(kob_.api() + "/lib/actrulesosx.framework");
    std::filesystem::create_symlink(binaire,
                                    kob_.api() + "/lib/actrulesosx.framework/actrulesosx");
    handle_ = thelvane::plateforme::ouvrir_bibliotheque(binaire);
    ASSERT_NE(handle_, nullptr);
    reinterpret_cast<void (*)()>(
        thelvane::plateforme::symbole(handle_, "ActrulesEssai_Reinitialiser"))();
    definir_ = reinterpret_cast<void (*)(uint16_t, const uint8_t*, uint64_t)>(
        thelvane::plateforme::symbole(handle_, "ActrulesEssai_DefinirReponse"));
    liberees_ = reinterpret_cast<int32_t (*)()>(
        thelvane::plateforme::symbole(handle_, "ActrulesEssai_ZonesLiberees"));
    kob_.korum(true);
  }
  void TearDown() override {
    Terminer_VOD();
    Resultat_Effacer();
    thelvane::plateforme::fermer_bibliotheque(handle_);
    CommandeEssai::TearDown();
  }
  void reponse(uint16_t statut, const std::vector<uint8_t>& zone) {
    definir_(statut, zone.data(), zone.size());
  }
  std::string configuration(const char* cle) {
    char t[256];
    GetPrivateProfileString("Configuration", cle, "", t, sizeof t, Chemin_ProfilPrincipal());
    return t;
  }

  thelvane::test::KobosxEssai kob_;
  void* handle_ = nullptr;
  void (*definir_)(uint16_t, const uint8_t*, uint64_t) = nullptr;
  int32_t (*liberees_)() = nullptr;
};

TEST_F(ConfigurationVod, NotLoadedWritesNothing) {
  const int64_t avant = Fen_LongueurTexte(Fen_Trace());
  EXPECT_EQ(ConfigurationVOD_Afficher(Fen_Trace()), 0);
  EXPECT_EQ(Fen_LongueurTexte(Fen_Trace()), avant);
}

TEST_F(ConfigurationVod, VersionKeysAndSummaryComeFromTheFramework) {
  ASSERT_EQ(Charger_VOD(), 1);
  struct Cas {
    std::vector<std::string> champs;
    std::vector<std::string> lignes;
  } cas[] = {
      {{"R12", "CCAM 75.00", "20240115", "", "Titre CCAM", "3", "V5.2"},
       {"Version du module : V5.2", "Version r\xE9" "f\xE9rentiel : R12",
        "Version base CCAM : CCAM 75.00", "R\xE9vision r\xE9" "f\xE9rentiel : 3",
        "Date de modification : 15/01/2024", "Titre CCAM"}},
      // An empty date: five lines.
      {{"R12", "CCAM 75.00", "", "", "Titre CCAM", "3", "V5.2"},
       {"Version du module : V5.2", "Version r\xE9" "f\xE9rentiel : R12",
        "Version base CCAM : CCAM 75.00", "R\xE9vision r\xE9" "f\xE9rentiel : 3", "Titre CCAM"}},
      // No date field, no revision: its line stays, empty.
      {{"R12", "CCAM 76"}, {"", "Version r\xE9" "f\xE9rentiel : R12", "Version base CCAM : CCAM 76", "", ""}},
  };
  for (const auto& k : cas) {
    reponse(0, zone_essai({{3600, k.champs}}));
    EXPECT_EQ(ConfigurationVOD_Afficher(Fen_Trace()), 1);
    EXPECT_EQ(Resultat_Titre(), "Configuration VOD");
    EXPECT_EQ(Resultat_Lignes(), k.lignes);
  }
  EXPECT_EQ(configuration("VOD"), "V5.2");
  EXPECT_EQ(configuration("CCAM"), "CCAM 76");
  EXPECT_EQ(configuration("CCAM_titre"), "Titre CCAM");
  EXPECT_EQ(liberees_(), 3);
}

TEST_F(ConfigurationVod, AnAnswerWithoutItsGroupLeavesTheKeysAndAnErrorReports) {
  ASSERT_EQ(Charger_VOD(), 1);
  WritePrivateProfileString("Configuration", "VOD", "ancienne", Chemin_ProfilPrincipal());
  reponse(0, zone_essai({{3601, {"x"}}}));
  EXPECT_EQ(ConfigurationVOD_Afficher(Fen_Trace()), 1);
  EXPECT_TRUE(Resultat_Lignes().empty());
  EXPECT_EQ(configuration("VOD"), "ancienne");
  reponse(0xD640, {});
  EXPECT_EQ(ConfigurationVOD_Afficher(Fen_Trace()), 0);
  EXPECT_FALSE(essai_commande::g.boites.empty());
}

}  // namespace
