/*
 * Checks the name for chosen dates, then whole writes inside a temporary application folder with
 * the clock held still. The fixture's ecrire() stores a template, runs the writer and reads the
 * output back, so each case compares a template with the exact text it yields. Profile values
 * persist from case to case within a test, which makes their order matter.
 */
#include "fichier_information_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "heure_fixe_test.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

TEST(FichierInformationModule, the_name_holds_the_year_and_the_day_of_the_year) {
  struct Cas {
    const char* date;
    const char* nom;
  };
  // 20241231 and 20231231 differ by one, 366 against 365, because 2024 is a leap year.
  for (const Cas& c : {Cas{"20250205", "KW25036A.mif"}, Cas{"20250101", "KW25001A.mif"},
                       Cas{"20241231", "KW24366A.mif"}, Cas{"20231231", "KW23365A.mif"}}) {
    EXPECT_EQ(FichierInformationModule_Nom(c.date), c.nom) << c.date;
  }
}

class InformationModule : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::creer_dossiers(dossier_ / "Tables");
  }
  // This runs before the members are destroyed, so the profiles are reset while the temporary
  // folder still exists.
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  std::string ecrire(const std::string& modele, const std::vector<uint8_t>& zone) {
    ecrire_fichier(dossier_ / "Tables/miftempl.tab", modele);
    EXPECT_EQ(EcrireFichierInformationModule(zone.data(), zone.size()), 0);
    // The name follows from the fixed clock: 5 February is day 31 + 5 = 36 of 2025.
    return lire_fichier(dossier_ / "KW25036A.mif");
  }
  thelvane::test::DossierTemporaire dossier_;
  // The first number is midnight UTC; 9 hours and 7 minutes more give the 0907 that "%D" must end
  // with.
  thelvane::test::HeureFixeUtc heure_{1738713600 + 3600 * 9 + 60 * 7};  // 05/02/2025 09:07 UTC
};

TEST_F(InformationModule, codes_are_replaced_from_the_profile_and_the_configuration) {
  WritePrivateProfileString("KORUM-Orbile", "Numéro_NOX"_w1252.c_str(), "NOX1234567",
                            Chemin_ProfilPrincipal());
  WritePrivateProfileString("PS", "Identifiant", "0123456789", Chemin_ProfilPrincipal());
  // Fields count from 1 in each group, and the empty strings hold their places: in group 61 the
  // fifth keeps "Six" at 6 and "0302" at 7.
  const std::vector<uint8_t> zone = thelvane::test::zone_essai({
      {60, {"0140", "0251", "07"}},
      {61, {"Editeur tres long nom", "Logiciel", "Ref", "XYZ", "", "Six", "0302"}},
      {62, {"0100", "", "0200"}},
      {63, {"1", "22", "333", "4444"}},
  });
  struct Cas {
    const char* modele;
    std::string attendu;
  };
  // "%%A" expects the built-in approval number, so it must run before the profile receives one.
  // "fin%" and "fin%z" reach the template's end without finding a code letter.
  for (const Cas& c : {
           Cas{"S=%S G=%G P=%P", "S=01.40 G=02.51 P=07."},
           Cas{"B=%B C=%C V=%V", "B=01.00 C=02.00 V=03.02"},
           Cas{"H=%H I=%I J=%J K=%K", "H=1. I=22. J=33.3 K=44.44"},
           Cas{"M=%M|T=%T|N=%N|X=%X|L=%L", "M=Editeur tres lo|T=Logiciel|N=Ref|X=XY|L=Six"},
           Cas{"E=%E F=[%F] O=%O D=%D", "E=NOX123 F=[0123456789          ] O=2 D=202502050907"},
           Cas{"%%A", "THELVANEOSX1"},
           Cas{"a%zOb", "a2b"},
           Cas{"fin%", "fin"},
           Cas{"fin%z", "fin"},
           Cas{"Y=%Y", "Y=1.75.2"},
       }) {
    EXPECT_EQ(ecrire(c.modele, zone), c.attendu) << c.modele;
  }
  // This value has 16 characters, of which the first 12 are kept.
  WritePrivateProfileString("KORUM-Orbile", "Numéro_agrément"_w1252.c_str(), "AGR0000000012345",
                            Chemin_ProfilPrincipal());
  EXPECT_EQ(ecrire("%A", zone), "AGR000000001");
  // A missing field writes nothing.
  EXPECT_EQ(ecrire("[%S][%M]", {}), "[][]");
}

TEST_F(InformationModule, nothing_is_copied_without_the_tables_directory) {
  std::filesystem::remove_all(dossier_ / "Tables");
  EXPECT_EQ(EcrireFichierInformationModule(nullptr, 0), 0);
  // The file's text is compared, not its existence: with no template directory there is nothing to
  // expand.
  EXPECT_EQ(lire_fichier(dossier_ / "KW25036A.mif"), "");
}

}  // namespace
