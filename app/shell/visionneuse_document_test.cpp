/*
 * Runs the journal display from end to end on a worker thread against the headless shell, in a
 * temporary application folder. One test starts with no journal and expects the heading to be
 * created, the other names an existing journal in the profile and expects it untouched. Both read
 * the printed PDF back with external command-line tools.
 */
#include "visionneuse_document.h"

#include <gtest/gtest.h>

#include <string>

#include "chemins.h"
#include "coquille_sans_ecran.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

namespace {

// The outside readers of the PDF: qpdf checks its structure, pdftotext gives its text.
std::string sortie(const std::string& commande) {
  // A command that cannot be started gives an empty text, so the searches made on it fail; callers
  // add 2>&1 to capture error messages too.
  std::string texte;
  FILE* f = popen(commande.c_str(), "r");
  if (f == nullptr) return texte;
  char tampon[4096];
  for (std::size_t n; (n = fread(tampon, 1, sizeof tampon, f)) > 0;) texte.append(tampon, n);
  pclose(f);
  return texte;
}

class Visionneuse : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    avant_ = thelvane::coquille::installer(&coquille_);
  }
  void TearDown() override {
    // The previous shell goes back before the fixture's own is destroyed, so no pointer to a dead
    // object stays installed.
    thelvane::coquille::installer(avant_);
    Ini_ReinitialiserPourTests();
  }
  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(Visionneuse, the_first_journal_of_a_new_installation_shows_its_heading) {
  EXPECT_EQ(essai_dialogue::sur_travailleur(coquille_, [] { return Journal_Afficher(); }), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_ / "Thelvane.log"),
            "Journal de t\xE9l\xE9transmission:\n");
  const std::string pdf = dossier_ / "Document.pdf";
  ASSERT_TRUE(thelvane::test::existe(pdf));
  EXPECT_NE(sortie("qpdf --check '" + pdf + "' 2>&1").find("No syntax or stream encoding errors"),
            std::string::npos);
  // The file holds é as the single byte E9, while the UTF-8 extraction gives C3 A9.
  EXPECT_NE(sortie("pdftotext -enc UTF-8 '" + pdf + "' - 2>&1").find("Journal de t\xC3\xA9l\xC3\xA9transmission:"),
            std::string::npos);
  ASSERT_EQ(coquille_.dialogues_montres().size(), 1u);
  EXPECT_EQ(coquille_.dialogues_montres()[0].first, "Document");
}

TEST_F(Visionneuse, the_journal_named_by_the_profile_is_shown_as_it_is) {
  WritePrivateProfileString("Param\xE8tres", "Log", "Autre.log", Chemin_ProfilPrincipal());
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  thelvane::test::ecrire_fichier(dossier_ / "Autre.log", "16/12/26 10:00:00 Lot 12 transmis\n");
  EXPECT_EQ(essai_dialogue::sur_travailleur(coquille_, [] { return Journal_Afficher(); }), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_ / "Autre.log"),
            "16/12/26 10:00:00 Lot 12 transmis\n");
  // The default name must not be created when the profile names another file.
  EXPECT_FALSE(thelvane::test::existe(dossier_ / "Thelvane.log"));
  EXPECT_NE(sortie("pdftotext '" + (dossier_ / "Document.pdf") + "' - 2>&1").find("Lot 12 transmis"),
            std::string::npos);
}

}  // namespace
