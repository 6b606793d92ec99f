// End to end: the headless program maps none of the window's libraries, and a "--fenetre" start
// is handed over to the window's program beside it in the bundle, or fails out loud when that
// program is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

constexpr const char* kProgramme = "ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX";
constexpr const char* kProgrammeFenetre = "ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX-fenetre";

// A generated application folder with the working directories the installation check wants and
// a profile without frameworks.
class SansFenetre : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                    "[Terminal]\r\nAnalyse=O\r\n");
  }

  // The folder's program started with "--fenetre" and no display: its exit status (as the
  // shell gives it) and what it wrote.
  int lancer_avec_fenetre_sans_ecran(std::string* sortie) const {
    return executer_commande("env -u DISPLAY -u WAYLAND_DISPLAY THELVANE_ROOT=" +
                                 entre_apostrophes(dossier_.chemin("racine")) + " " +
                                 entre_apostrophes(dossier_.chemin(kProgramme)) +
                                 " --fenetre </dev/null 2>&1",
                             sortie);
  }

  thelvane::test::DossierApplication dossier_{"Tables", "FSE", "Lots", "B2", "ARL"};
};

TEST_F(SansFenetre, a_headless_start_maps_none_of_the_windows_libraries) {
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier_);
  ASSERT_GT(d.pid, 0) << d.echec;
  const std::string cartes = lire_fichier("/proc/" + std::to_string(d.pid) + "/maps");
  thelvane::test::arreter_application(d.pid);

  // What was read is the running program's map: its own file and a library it links.
  EXPECT_NE(cartes.find(kProgramme), std::string::npos) << cartes;
  EXPECT_NE(cartes.find("libcrypto"), std::string::npos) << cartes;
  // (ICU is no longer a sign of the window: the XML library that canonicalises the insurers'
  // signed answers links it.)
  std::istringstream lignes(cartes);
  for (std::string ligne; std::getline(lignes, ligne);) {
    for (const char* bibliotheque : {"libgtk", "libgdk", "libwebkit2gtk", "libjavascriptcoregtk"})
      EXPECT_EQ(ligne.find(bibliotheque), std::string::npos) << ligne;
  }
}

TEST_F(SansFenetre, a_window_start_is_handed_over_to_the_windows_program) {
  if (!fs::exists(dossier_.chemin(kProgrammeFenetre)))
    GTEST_SKIP() << "built without GTK: no window's program";
  // Without a display the window's program itself says it has no screen: the hand-over reached
  // it, in the copied bundle, with the option.
  std::string sortie;
  EXPECT_NE(lancer_avec_fenetre_sans_ecran(&sortie), 0) << sortie;
  EXPECT_NE(sortie.find("pas d'\xC3\xA9" "cran pour la fen\xC3\xAAtre"), std::string::npos)
      << sortie;
}

TEST_F(SansFenetre, a_window_start_without_the_windows_program_says_so_and_fails) {
  fs::remove(dossier_.chemin(kProgrammeFenetre));
  std::string sortie;
  EXPECT_NE(lancer_avec_fenetre_sans_ecran(&sortie), 0) << sortie;
  // Named by the path the program found for itself (links resolved).
  const std::string manquant = fs::weakly_canonical(dossier_.chemin(kProgrammeFenetre));
  EXPECT_NE(sortie.find("fen\xC3\xAAtre indisponible, " + manquant), std::string::npos)
      << sortie;
  // No headless run in its place.
  EXPECT_EQ(sortie.find("Thread begins"), std::string::npos) << sortie;
}

}  // namespace
