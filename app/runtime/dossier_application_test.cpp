/*
 * Checks the path rules of the application folder: finding a bundle from a program path, cutting a
 * path at its last slash, and setting the folder by hand. The first two tests work on plain
 * strings; the last one changes the process-wide folder, which stays set once the test ends.
 */
#include "dossier_application.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support_test.h"

namespace {

TEST(DossierApplication, the_bundle_of_a_program_inside_or_outside_a_bundle) {
  struct Cas {
    const char* programme;
    const char* bundle;
  };
  // The third path contains the bundle's inner folders but has one more level after them, so it
  // counts as outside a bundle.
  for (const Cas c : {
           Cas{"/opt/t/ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX", "/opt/t/ThelvaneOSX.app"},
           Cas{"/opt/t/out/bin/runtime_tests", "/opt/t/out/bin"},
           Cas{"/Contents/MacOS/x/y", "/Contents/MacOS/x"},
       }) {
    EXPECT_EQ(thelvane::runtime::bundle_du_programme(c.programme), c.bundle) << c.programme;
  }
}

TEST(DossierApplication, keeping_the_folder_cuts_after_the_last_slash) {
  struct Cas {
    const char* chemin;
    const char* dossier;
    const char* nom;
  };
  for (const Cas c : {Cas{"/a/b.txt", "/a/", "b.txt"}, Cas{"b.txt", "", "b.txt"},
                      Cas{"/a/", "/a/", ""}, Cas{"", "", ""}}) {
    char chemin[64];
    // The cut is made in place, so it needs a writable copy of the literal.
    std::strcpy(chemin, c.chemin);
    Chemin_GarderDossier(chemin);
    EXPECT_STREQ(chemin, c.dossier) << c.chemin;
    EXPECT_STREQ(Chemin_NomFichier(c.chemin), c.nom) << c.chemin;
  }
}

TEST(DossierApplication, a_test_folder_becomes_the_folder_that_holds_the_bundle) {
  thelvane::test::DossierTemporaire dossier;
  Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
  const std::string attendu = dossier.chemin() + "/";
  EXPECT_EQ(Chemin_DossierApplication(), attendu);

  char tampon[1024];
  Chemin_Application(tampon, sizeof tampon);
  EXPECT_EQ(tampon, attendu);
  // Five bytes hold four characters and the NUL.
  char court[5];
  Chemin_Application(court, sizeof court);
  EXPECT_EQ(std::string(court), attendu.substr(0, 4));

  const int32_t n = Chemin_Bundle(tampon, sizeof tampon);
  EXPECT_EQ(std::string(tampon), attendu + "ThelvaneOSX.app");
  EXPECT_EQ(n, static_cast<int32_t>(std::strlen(tampon)));
  Chemin_GarderDossier(tampon);
  EXPECT_EQ(tampon, attendu);
}

}  // namespace
