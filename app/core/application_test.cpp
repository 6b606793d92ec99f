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
