// End to end: the headless application started on a generated application folder, driven
// through its standard input (command codes as menu items would store them, "quitter" as its
// Quit item), and stopped by a quit request or by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// "<folder>/ThelvaneOSX.app" copied from the build, the working directories the installation
// check wants, and a profile "ThelvaneOSX.ini" without frameworks.
class DossierApplication : public thelvane::test::DossierApplication {
 public:
  DossierApplication() : thelvane::test::DossierApplication({"Tables", "FSE", "Lots", "B2", "ARL"}) {
    profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
        "[Terminal]\r\nAnalyse=O\r\n");
  }
};

// The running program: its standard input is a pipe, its standard output a file of the folder.
class Programme {
 public:
  explicit Programme(const DossierApplication& dossier)
      : sortie_(dossier.chemin("sortie.txt")),
        pid_(thelvane::test::lancer_application(dossier, &entree_)) {}
  ~Programme() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (entree_ >= 0) close(entree_);
  }

  void ecrire(const std::string& ligne) {
    const std::string texte = ligne + "\n";
    ASSERT_EQ(write(entree_, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
  }
  std::string sortie() const { return fs::exists(sortie_) ? lire_fichier(sortie_) : ""; }
  // Waits (generously) for a text on the standard output.
  bool attendre(const std::string& texte) const {
    for (auto fin = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(20ms)) {
      if (sortie().find(texte) != std::string::npos) return true;
    }
    return false;
  }
  // The exit status once the program has ended by itself (-1 when it had to be killed).
  int terminaison() {
    for (auto fin = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(20ms)) {
      int etat = 0;
      if (waitpid(pid_, &etat, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
      }
    }
    return -1;
  }
  void signal(int numero) { kill(pid_, numero); }
  pid_t pid() const { return pid_; }

 private:
  std::string sortie_;
  int entree_ = -1;  // before pid_: starting the program sets it
  pid_t pid_ = -1;
};

// The shutdown's lines come after every command's end and in this order.
void verifier_arret_ordonne(const std::string& sortie) {
  const std::size_t arret = sortie.find("App Terminating...");
  ASSERT_NE(arret, std::string::npos) << sortie;
  EXPECT_LT(sortie.rfind(">> KOB_Command fin"), arret) << sortie;
  const std::size_t liberation = sortie.find("INILIB_FreeLibrary - END", arret);
  ASSERT_NE(liberation, std::string::npos) << sortie;
  EXPECT_NE(sortie.find("Fin", liberation), std::string::npos) << sortie;
}

TEST(Application, starts_runs_a_stored_command_once_and_stops_on_a_quit_request) {
  DossierApplication dossier;
  Programme programme(dossier);
  ASSERT_TRUE(programme.attendre("Thread begins...")) << programme.sortie();
  const std::string pid = "Pid=" + std::to_string(programme.pid());
  EXPECT_TRUE(fs::exists(dossier.chemin("thelvaneshow")));
  EXPECT_TRUE(fs::exists(dossier.chemin("thelvanehide")));
  EXPECT_NE(programme.sortie().find("Fichier de configuration : " +
                                    dossier.chemin("ThelvaneOSX.ini")),
            std::string::npos);

  programme.ecrire("99999");
  ASSERT_TRUE(programme.attendre(">> KOB_Command fin : id=99999")) << programme.sortie();
  programme.ecrire("quitter");
  EXPECT_EQ(programme.terminaison(), 0);
  const std::string sortie = programme.sortie();
  EXPECT_EQ(sortie.find(">> KOB_Command IDM inconnu : id=99999"),
            sortie.rfind(">> KOB_Command IDM inconnu : id=99999"))
      << "run once:\n" << sortie;
  verifier_arret_ordonne(sortie);
  EXPECT_NE(lire_fichier(dossier.chemin("Analyse.txt")).find("Code thread = 99999"),
            std::string::npos);
  // The profile cache was written back at shutdown, the process id with it.
  const std::string profil = lire_fichier(dossier.chemin("ThelvaneOSX.ini"));
  EXPECT_NE(profil.find(pid), std::string::npos) << profil;
}

TEST(Application, stops_cleanly_on_sigterm) {
  DossierApplication dossier;
  Programme programme(dossier);
  ASSERT_TRUE(programme.attendre("Thread begins...")) << programme.sortie();
  programme.ecrire("20");
  ASSERT_TRUE(programme.attendre(">> KOB_Command fin : id=20")) << programme.sortie();
  programme.signal(SIGTERM);
  EXPECT_EQ(programme.terminaison(), 0);
  verifier_arret_ordonne(programme.sortie());
}

TEST(Application, an_incomplete_installation_is_shown_and_the_application_still_runs) {
  DossierApplication dossier;
  fs::remove(dossier.chemin("Lots"));
  Programme programme(dossier);
  ASSERT_TRUE(programme.attendre("Thread begins...")) << programme.sortie();
  EXPECT_NE(programme.sortie().find("[Alerte] Erreur d'installation : Programme non install\xE9"
                                    " (r\xE9pertoire Lots absent)"),
            std::string::npos)
      << programme.sortie();
  programme.ecrire("99999");
  ASSERT_TRUE(programme.attendre(">> KOB_Command fin : id=99999")) << programme.sortie();
  programme.signal(SIGTERM);
  EXPECT_EQ(programme.terminaison(), 0);
}

TEST(Application, a_billing_framework_that_cannot_be_loaded_is_reported) {
  DossierApplication dossier;
  dossier.profil("[Param\xE8tres]\r\nVOD_lib=N\r\nZUV_lib=N\r\n");
  Programme programme(dossier);
  ASSERT_TRUE(programme.attendre("Thread begins...")) << programme.sortie();
  EXPECT_NE(programme.sortie().find("[Alerte] Fournitures non int\xE8gres : Erreur au chargement "
                                    "de la librairie KOB - erreur d'installation"),
            std::string::npos)
      << programme.sortie();
  programme.ecrire("quitter");
  EXPECT_EQ(programme.terminaison(), 0);
}

}  // namespace
