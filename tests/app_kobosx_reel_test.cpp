// End to end: the headless application started on a generated application folder whose "lib"
// folder holds the built frameworks (kobosx and its four siblings), with a korum.ini naming an
// installation made from the generated fixtures. The application loads and initialises the
// real kobosx at start, and terminates it when asked to quit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "application_test.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::attendre_texte;
using thelvane::test::contenu_ou_vide;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
using thelvane::test::terminaison;

// The application folder: the bundle, the working directories the installation check wants,
// "lib/<name>.framework" linked to the built frameworks, the installation's tables in "Tables",
// its working directory "travail", the PKCS#11 module under the system root the program is
// started with, and korum.ini beside the profile.
class DossierKobosx : public thelvane::test::DossierApplication {
 public:
  DossierKobosx()
      : thelvane::test::DossierApplication({"Tables", "FSE", "Lots", "B2", "ARL", "lib",
                                            "travail", "mgc"}) {
    thelvane::test::installer_kobosx(*this, chemin("cinematique.txt"));
    thelvane::test::installer_module_pkcs11(chemin("racine"));
    profil(
        "[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
        "[Terminal]\r\nAnalyse=O\r\n");
  }
};


TEST(ApplicationKobosx, loads_and_initialises_the_built_kobosx_then_terminates_it_on_quit) {
  DossierKobosx dossier;
  const thelvane::test::Demarrage demarrage = thelvane::test::demarrer_application(dossier);
  ASSERT_TRUE(demarrage.echec.empty()) << demarrage.echec;
  const pid_t pid = demarrage.pid;
  const int entree = demarrage.entree;
  const std::string sortie = dossier.chemin("sortie.txt");
  const std::string analyse = contenu_ou_vide(dossier.chemin("Analyse.txt"));

  // Loaded from the application's "lib" folder and initialised without an error status.
  EXPECT_NE(analyse.find("Chargement de " + dossier.chemin("lib/kobosx.framework/kobosx")),
            std::string::npos)
      << analyse;
  EXPECT_FALSE(thelvane::test::analyse_signale_erreur(analyse)) << analyse;
  EXPECT_EQ(contenu_ou_vide(sortie).find("Fournitures non int\xE8gres"), std::string::npos)
      << contenu_ou_vide(sortie);
  // The components' version files, written by the real initialisation in korum.ini's working
  // directory.
  EXPECT_EQ(contenu_ou_vide(dossier.chemin("travail/92.adm")), "0304");
  EXPECT_EQ(contenu_ou_vide(dossier.chemin("travail/44.adm")), "0812");
  EXPECT_NE(contenu_ou_vide(dossier.chemin("cinematique.txt")).find("\tFIN  \tKOB_InitLIB2\n"),
            std::string::npos);

  const std::string quitter = "quitter\n";
  EXPECT_EQ(write(entree, quitter.data(), quitter.size()), static_cast<ssize_t>(quitter.size()));
  EXPECT_EQ(terminaison(pid), 0) << contenu_ou_vide(sortie);
  close(entree);
  EXPECT_NE(contenu_ou_vide(sortie).find("App Terminating..."), std::string::npos) << contenu_ou_vide(sortie);
  // kobosx was terminated: KOB_TermLIB was entered once, after the initialisation, and its
  // unloading closed the call-sequence trace (nothing written after it).
  const std::string cinematique = contenu_ou_vide(dossier.chemin("cinematique.txt"));
  const std::string entree_terme = "\tDEBUT\tKOB_TermLIB\n";
  const std::size_t terme = cinematique.find(entree_terme);
  ASSERT_NE(terme, std::string::npos) << cinematique;
  EXPECT_EQ(terme + entree_terme.size(), cinematique.size()) << cinematique;
  EXPECT_LT(cinematique.find("\tFIN  \tKOB_InitLIB2\n"), terme) << cinematique;
}

}  // namespace
