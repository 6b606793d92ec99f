/*
 * Checks which source wins when the zone, the main profile and a file's list could each give a
 * speciality. The tests share one invoice zone whose specialities all differ, so that each result
 * tells where it came from. Settings live in a temporary application folder, and the profile code
 * is reset around each test.
 */
#include "specialite_executant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::zone_essai;

class Specialite : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  thelvane::test::DossierTemporaire dossier_;
  // Invoice speciality 07; act 1 executed by speciality 12, act 2 with no executing
  // speciality (the 1870 group after it belongs to act 3), act 3 by 34.
  const std::vector<uint8_t> zone_ = zone_essai({
      {1120, {"", "", "", "", "", "07"}},
      {1600, {"A1"}},
      {1870, {"", "", "", "12"}},
      {1600, {"A2"}},
      {1610, {"x"}},
      {1600, {"A3"}},
      {1870, {"", "", "", "34"}},
  });
};

TEST_F(Specialite, the_executing_speciality_of_an_act_or_of_the_invoice) {
  struct Cas {
    int32_t groupe, occurrence, attendu;
  };
  // Act 2 gives 7 because its slice stops at the third group 1600, before the 1870 that holds 34.
  // Act 9 does not exist, and the last two cases name no act; with no subcontracting setting
  // written yet, they too end at the invoice's 07.
  for (const Cas& c : {Cas{1600, 1, 12}, Cas{1600, 2, 7}, Cas{1600, 3, 34}, Cas{1600, 9, 7},
                       Cas{0, 1, 7}, Cas{1600, 0, 7}}) {
    EXPECT_EQ(SpecialiteExecutant(c.groupe, c.occurrence, zone_.data(), zone_.size()), c.attendu)
        << c.groupe << "/" << c.occurrence;
  }
  // With an empty zone and no setting there is nothing to fall back on but 0.
  EXPECT_EQ(SpecialiteExecutant(0, 0, nullptr, 0), 0);
  // A subcontracting practitioner's setting takes the place of the invoice's speciality.
  WritePrivateProfileString("PS_sous_traitant", "Code_spécialité"_w1252.c_str(), "41",
                            Chemin_ProfilPrincipal());
  EXPECT_EQ(SpecialiteExecutant(0, 0, zone_.data(), zone_.size()), 41);
  // The setting just written does not reach an act that has its own speciality.
  EXPECT_EQ(SpecialiteExecutant(1600, 1, zone_.data(), zone_.size()), 12);
}

TEST_F(Specialite, a_per_act_list_of_a_file_gives_one_speciality_per_act) {
  const std::string fichier = dossier_ / "sous_traitant.par";
  struct Cas {
    const char* contenu;
    int32_t acte, attendu;
  };
  // The literals are cut after \xE9 because the "c" that follows is a hexadecimal digit and would
  // be read as part of the escape. The last case has neither key and gives 0, not the invoice's 7.
  for (const Cas& c : {Cas{"Code_sp\xE9" "cialit\xE9=01+12", 1, 1},
                       Cas{"Code_sp\xE9" "cialit\xE9=01+12", 2, 12},
                       Cas{"Code_sp\xE9" "cialit\xE9=01+12", 5, 12},
                       Cas{"Code_specialite=03,xx,05", 2, 0},
                       Cas{"Code_specialite=03,xx,05", 3, 5},
                       Cas{"Autre=1", 1, 0}}) {
    thelvane::test::ecrire_fichier(fichier, std::string("[PS_sous_traitant]\r\n") + c.contenu +
                                                "\r\n");
    // Each case rewrites the same file name, so the profile code must forget what it read for the
    // case before.
    Ini_ReinitialiserPourTests();
    EXPECT_EQ(SpecialiteExecutantActe(0, 0, c.acte, zone_.data(), zone_.size(), fichier.c_str()),
              c.attendu)
        << c.contenu << " acte " << c.acte;
  }
  // With an act, its own data; with neither act nor file, the main profile or the invoice.
  EXPECT_EQ(SpecialiteExecutantActe(1600, 3, 1, zone_.data(), zone_.size(), fichier.c_str()), 34);
  // No setting was written in this test, so the main profile lets the invoice's 07 through.
  EXPECT_EQ(SpecialiteExecutantActe(0, 0, 1, zone_.data(), zone_.size(), nullptr), 7);
}

TEST(SpecialiteCourante, keeps_the_speciality_of_the_act_being_entered) {
  DefinirSpecialiteCourante(36);
  EXPECT_EQ(SpecialiteCourante(), 36);
  // The value belongs to the whole process and would outlast the test if it were not put back to
  // 0.
  DefinirSpecialiteCourante(0);
  EXPECT_EQ(SpecialiteCourante(), 0);
}

}  // namespace
