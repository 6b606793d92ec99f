#include "application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chemins.h"
#include "configuration_api.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;

class VerificationInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    for (const char* d : {"Tables", "FSE", "Lots", "B2", "ARL"}) fs::create_directory(dossier_ / d);
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  std::string verifier(const std::string& profil = "") {
    thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(), profil);
    Ini_ReinitialiserPourTests();
    Configuration_LireRepertoires();
    return Configuration_VerifierInstallation();
  }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(VerificationInstallation, a_complete_folder_passes) { EXPECT_EQ(verifier(), ""); }

TEST_F(VerificationInstallation, names_the_first_missing_directory) {
  struct Cas {
    const char* absent;
    const char* message;
  };
  for (const Cas& c : {Cas{"Tables", "Programme mal install\xE9 (tables absentes)"},
                       Cas{"FSE", "Programme non install\xE9 (r\xE9pertoire FSE absent)"},
                       Cas{"Lots", "Programme non install\xE9 (r\xE9pertoire Lots absent)"},
                       Cas{"B2", "Programme non install\xE9 (r\xE9pertoire B2 absent)"},
                       Cas{"ARL", "Programme non install\xE9 (r\xE9pertoire ARL absent)"}}) {
    fs::remove(dossier_ / c.absent);
    EXPECT_EQ(verifier(), c.message) << c.absent;
    fs::create_directory(dossier_ / c.absent);
  }
  EXPECT_EQ(verifier("[R\xE9pertoires]\r\nInterface=" + (dossier_ / "absent") + "\r\n"),
            "Programme mal install\xE9 (Interf absent)");
}

TEST_F(VerificationInstallation, per_practitioner_folders_are_tested_without_their_hash) {
  // "#" alone stands for <application folder>FSE/#; a path ending in "#" is tested without it.
  fs::create_directory(dossier_ / "Lots2");
  EXPECT_EQ(verifier("[R\xE9pertoires]\r\nFSE=#\r\nLots=" + (dossier_ / "Lots2") + "/#\r\n"), "");
  fs::remove(dossier_ / "Lots2");
  EXPECT_EQ(verifier("[R\xE9pertoires]\r\nLots=" + (dossier_ / "Lots2") + "/#\r\n"),
            "Programme non install\xE9 (r\xE9pertoire Lots absent)");
}

}  // namespace

#include "kobosx_essai_test.h"

namespace {

// The configuration load over the test double of kobosx: loaded, then its traces started from
// the main profile's settings.
TEST(ChargementConfiguration, loads_the_billing_framework_and_starts_its_traces) {
  thelvane::test::RacineTemporaire racine;  // /usr/local/lib/libpelv.dylib looked for there
  thelvane::test::KobosxEssai kobosx;
  kobosx.korum(true);
  const auto& dossier = kobosx.dossier();
  for (const char* d : {"Tables", "FSE", "Lots", "B2", "ARL"}) fs::create_directory(dossier / d);
  thelvane::test::ecrire_fichier(
      Chemin_ProfilPrincipal(),
      "[R\xE9pertoires]\r\nAPI=" + kobosx.api() + "\r\nAPIConf=" + kobosx.conf() +
          "\r\n[Param\xE8tres]\r\nVOD_lib=N\r\nZUV_lib=N\r\nTraceKOBNiveau=3\r\n"
          "TraceKOBModule=7\r\nTraceKOBFichier=kob.log\r\n");
  Ini_ReinitialiserPourTests();
  EXPECT_EQ(Application_ChargerConfiguration(0), 1);
  const std::string journal = kobosx.journal();
  const std::size_t premiere = journal.find("KOB_InitTrace kob.log w 7 3");
  ASSERT_NE(premiere, std::string::npos) << journal;
  EXPECT_NE(journal.find("KOB_InitTrace kob.log w 7 3", premiere + 1), std::string::npos)
      << "started again after the load:\n" << journal;
  EXPECT_NE(kobosx.analyse().find("Traces KOB module 7, niveau 3, dans kob.log"),
            std::string::npos);
  EXPECT_EQ(TerminerApplication(), 1);
  EXPECT_NE(kobosx.journal().find("KOB_TermLIB"), std::string::npos);
}

}  // namespace
