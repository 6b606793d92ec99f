// End to end: the headless application shows the date dialogs of its menu (commands 31 and 32)
// on its worker thread, and its main thread answers them by title from THELVANE_DIALOGUES; an
// unanswered dialog ends as Escape once THELVANE_DELAI_DIALOGUE has run out.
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
using thelvane::test::lire_fichier;

class Programme {
 public:
  explicit Programme(const thelvane::test::DossierApplication& dossier)
      : dossier_(dossier), pid_(thelvane::test::lancer_application(dossier, &entree_)) {}
  ~Programme() {
    if (pid_ > 0) thelvane::test::arreter_application(pid_);
    if (entree_ >= 0) close(entree_);
  }
  void ecrire(const std::string& ligne) {
    const std::string texte = ligne + "\n";
    ASSERT_EQ(write(entree_, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
  }
  std::string lire(const char* nom) const {
    const std::string chemin = dossier_.chemin(nom);
    return fs::exists(chemin) ? lire_fichier(chemin) : "";
  }
  bool attendre(const char* nom, const std::string& texte) const {
    for (auto fin = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(20ms)) {
      if (lire(nom).find(texte) != std::string::npos) return true;
    }
    return false;
  }
  void signaler(int signal) { kill(pid_, signal); }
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

 private:
  const thelvane::test::DossierApplication& dossier_;
  int entree_ = -1;
  pid_t pid_ = -1;
};

class DossierApplication : public thelvane::test::DossierApplication {
 public:
  DossierApplication()
      : thelvane::test::DossierApplication({"Tables", "FSE", "Lots", "B2", "ARL"}) {
    profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n[Terminal]\r\nAnalyse=O\r\n"
           "[Prescription]\r\n"
           "Date=01/02/24\r\n");
  }
};

// The responder's settings for the program started inside the scope.
class Reponses {
 public:
  Reponses(const char* dialogues, const char* delai) {
    setenv("THELVANE_DIALOGUES", dialogues, 1);
    setenv("THELVANE_DELAI_DIALOGUE", delai, 1);
  }
  ~Reponses() {
    unsetenv("THELVANE_DIALOGUES");
    unsetenv("THELVANE_DELAI_DIALOGUE");
  }
};

TEST(ApplicationDialogues, answers_a_dialog_by_its_title_and_ends_an_unanswered_one_as_escape) {
  DossierApplication dossier;
  Reponses reponses("Redéfinir la date du jour|900=20240315|600=1|OK\n", "1");
  Programme programme(dossier);
  ASSERT_TRUE(programme.attendre("sortie.txt", "Thread begins...")) << programme.lire("sortie.txt");

  programme.ecrire("31");
  ASSERT_TRUE(programme.attendre("sortie.txt", ">> KOB_Command fin : id=31"))
      << programme.lire("sortie.txt");
  EXPECT_NE(programme.lire("sortie.txt")
                .find("[Dialogue] Red\xE9" "finir la date du jour => bouton=1&900=20240315&600=1"),
            std::string::npos)
      << programme.lire("sortie.txt");

  // No answer for this one: it waits its second, then ends as Escape and changes nothing.
  const auto debut = std::chrono::steady_clock::now();
  programme.ecrire("32");
  ASSERT_TRUE(programme.attendre("sortie.txt", ">> KOB_Command fin : id=32"))
      << programme.lire("sortie.txt");
  EXPECT_GE(std::chrono::steady_clock::now() - debut, 1s);
  EXPECT_NE(programme.lire("sortie.txt")
                .find("[Dialogue] D\xE9" "finir la date de d\xE9" "but des soins => escape"),
            std::string::npos)
      << programme.lire("sortie.txt");

  programme.ecrire("quitter");
  EXPECT_EQ(programme.terminaison(), 0);
  const std::string profil = programme.lire("ThelvaneOSX.ini");
  EXPECT_NE(profil.find("Date_du_jour=15/03/24"), std::string::npos) << profil;
  EXPECT_NE(profil.find("Date=01/02/24"), std::string::npos) << profil;
}

TEST(ApplicationDialogues, a_dialog_still_shown_at_the_end_does_not_hold_the_shutdown) {
  DossierApplication dossier;
  Reponses reponses("", "600");
  Programme programme(dossier);
  ASSERT_TRUE(programme.attendre("sortie.txt", "Thread begins...")) << programme.lire("sortie.txt");
  programme.ecrire("31");
  ASSERT_TRUE(programme.attendre("sortie.txt", "[Dialogue] Red\xE9" "finir la date du jour"))
      << programme.lire("sortie.txt");
  programme.ecrire("quitter");
  EXPECT_EQ(programme.terminaison(), 0) << programme.lire("sortie.txt");
}

// What a command leaves open when the run is ended (by "quitter" on the input, or SIGTERM): the
// holder-code panel of a CPS card read with no card nor code, a web dialog. The program ends
// within a few seconds, what was open answered as cancelled.
TEST(ApplicationDialogues, the_end_of_the_run_cancels_what_a_command_left_open) {
  struct Cas {
    const char* code;
    const char* montre;   // the output's line when it is shown
    const char* annule;   // ... and once it is answered as cancelled
    bool signal;          // ended by SIGTERM, else by "quitter"
  };
  const Cas cas[] = {
      {"42", "[Panneau] Saisir le code porteur\n", "[Panneau] Saisir le code porteur => escape",
       false},
      {"42", "[Panneau] Saisir le code porteur\n", "[Panneau] Saisir le code porteur => escape",
       true},
      {"31", "[Dialogue] Red\xE9" "finir la date du jour\n", "fin : id=31", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.code) + (c.signal ? " SIGTERM" : " quitter"));
    DossierApplication dossier;
    // Nobody answers: left alone, each would wait ten minutes.
    Reponses reponses("", "600");
    Programme programme(dossier);
    ASSERT_TRUE(programme.attendre("sortie.txt", "Thread begins...")) << programme.lire("sortie.txt");
    programme.ecrire(c.code);
    ASSERT_TRUE(programme.attendre("sortie.txt", c.montre)) << programme.lire("sortie.txt");
    const auto debut = std::chrono::steady_clock::now();
    if (c.signal)
      programme.signaler(SIGTERM);
    else
      programme.ecrire("quitter");
    EXPECT_EQ(programme.terminaison(), 0) << programme.lire("sortie.txt");
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
    const std::string sortie = programme.lire("sortie.txt");
    EXPECT_NE(sortie.find(c.annule), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("Fin\n"), std::string::npos) << sortie;
  }
}

}  // namespace
