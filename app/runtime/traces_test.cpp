#include "traces.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "support_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

struct Traces : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    FichiersMemoire_ReinitialiserPourTests();
  }
  void TearDown() override {
    Trace_Fermer();
    Trace_DefinirActive(1);
    FichiersMemoire_ReinitialiserPourTests();
  }
};

// Runs `travail` in a process of its own, as one run of the application.
template <typename Travail>
void en_processus(Travail travail) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    travail();
    ::_exit(0);
  }
  int statut = 0;
  ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
  ASSERT_TRUE(WIFEXITED(statut));
}

TEST_F(Traces, the_analysis_trace_holds_only_the_current_run) {
  const std::string analyse = dossier / "Analyse.txt";
  en_processus([] {
    Trace_Analyse("premier %s\n", "lancement");
    Trace_Analyse("suite\n");
  });
  EXPECT_EQ(lire_fichier(analyse), "premier lancement\nsuite\n");
  en_processus([&] {
    Trace_Analyse("Mutex INI - Initialisation - [%d]\n", 0);
    // Each line is on disk as soon as it is written.
    if (lire_fichier(analyse) != "Mutex INI - Initialisation - [0]\n") ::_exit(1);
    Trace_Analyse("%s: stat: %s\n", "/x", "No such file or directory");
  });
  EXPECT_EQ(lire_fichier(analyse),
            "Mutex INI - Initialisation - [0]\n/x: stat: No such file or directory\n");
}

TEST_F(Traces, the_analysis_trace_is_written_only_when_the_profile_asks) {
  const std::string analyse = dossier / "Analyse.txt";
  struct Cas {
    int oui;
    const char* attendu;  // null: no Analyse.txt at all
  };
  for (const Cas& c : {Cas{0, nullptr}, Cas{1, "Bundle = /b\nMutex INI - Initialisation - [0]\n"
                                              "Code thread = 0\n"}}) {
    std::remove(analyse.c_str());
    en_processus([&] {
      // The lines written before the profile is read are held until it says.
      Trace_AnalyseRetenir();
      Trace_Analyse("Bundle = %s\n", "/b");
      Trace_Analyse("Mutex INI - Initialisation - [%d]\n", 0);
      if (existe(analyse)) ::_exit(1);
      Trace_AnalyseActiver(c.oui);
      Trace_Analyse("Code thread = %d\n", 0);
    });
    if (c.attendu == nullptr) {
      EXPECT_FALSE(existe(analyse));
    } else {
      EXPECT_EQ(lire_fichier(analyse), c.attendu);
    }
    EXPECT_FALSE(existe(dossier / "Analyse1.bak"));
  }
}

TEST_F(Traces, a_long_run_keeps_the_analysis_trace_under_its_bound_with_one_predecessor) {
  const std::string analyse = dossier / "Analyse.txt";
  const std::string predecesseur = dossier / "Analyse1.bak";
  ecrire_fichier(predecesseur, "d'un lancement precedent\n");
  constexpr uint64_t kPlafond = 64 * 1024;
  en_processus([&] {
    Trace_AnalyseDefinirPlafond(kPlafond);
    for (int i = 0; i < 100000; ++i)
      Trace_Analyse("\nReady to read = %d\nRead %s (%d)...\n", 7, "Socket TCP", i);
    // A line longer than the bound is cut to it.
    Trace_Analyse("%s", std::string(3 * kPlafond, 'x').c_str());
    Trace_Analyse("derniere\n");
  });
  ASSERT_TRUE(existe(analyse));
  ASSERT_TRUE(existe(predecesseur));
  const std::string courant = lire_fichier(analyse);
  const std::string ancien = lire_fichier(predecesseur);
  EXPECT_LE(courant.size(), kPlafond);
  EXPECT_LE(ancien.size(), kPlafond);
  EXPECT_EQ(courant, "derniere\n");
  EXPECT_EQ(ancien, std::string(kPlafond, 'x'));
  // Nothing else of the run or of the previous one is left beside them.
  std::size_t traces = 0;
  for (const auto& entree : std::filesystem::directory_iterator(dossier.chemin()))
    traces += entree.path().filename().string().rfind("Analyse", 0) == 0 ? 1 : 0;
  EXPECT_EQ(traces, 2u);
}

TEST_F(Traces, the_predecessor_holds_the_lines_just_before_the_current_file) {
  const std::string analyse = dossier / "Analyse.txt";
  en_processus([&] {
    Trace_AnalyseDefinirPlafond(100);
    for (int i = 0; i < 1000; ++i) Trace_Analyse("ligne %04d\n", i);  // 11 bytes a line
  });
  // 9 lines a file: the last 1000 % 9 = 1 line in Analyse.txt, the 9 before in the predecessor.
  EXPECT_EQ(lire_fichier(analyse), "ligne 0999\n");
  std::string attendu;
  for (int i = 990; i < 999; ++i) attendu += "ligne 0" + std::to_string(i) + "\n";
  EXPECT_EQ(lire_fichier(dossier / "Analyse1.bak"), attendu);
}

// Each line goes to the file the name leads to when it is written: a trace the user removed,
// moved away or replaced between two lines gets the next line under its name, never the file
// that was moved or replaced.
TEST_F(Traces, each_analysis_line_goes_to_the_file_named_analyse_at_its_writing) {
  const std::string analyse = dossier / "Analyse.txt";
  const std::string ailleurs = dossier / "ailleurs.txt";
  struct Cas {
    const char* nom;
    void (*entre)(const std::string& analyse, const std::string& ailleurs);
    const char* attendu_analyse;
    const char* attendu_ailleurs;  // null: no such file
  };
  const Cas cas[] = {
      {"nothing between", [](const std::string&, const std::string&) {}, "un\ndeux\n", nullptr},
      {"removed", [](const std::string& a, const std::string&) { std::remove(a.c_str()); },
       "deux\n", nullptr},
      {"moved away",
       [](const std::string& a, const std::string& b) { std::rename(a.c_str(), b.c_str()); },
       "deux\n", "un\n"},
      {"replaced by another file",
       [](const std::string& a, const std::string& b) {
         ecrire_fichier(b, "autre\n");
         std::rename(b.c_str(), a.c_str());
       },
       "autre\ndeux\n", nullptr},
      {"emptied", [](const std::string& a, const std::string&) { ecrire_fichier(a, ""); },
       "deux\n", nullptr},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::remove(ailleurs.c_str());
    en_processus([&] {
      Trace_Analyse("un\n");
      c.entre(analyse, ailleurs);
      Trace_Analyse("deux\n");
    });
    EXPECT_EQ(lire_fichier(analyse), c.attendu_analyse);
    if (c.attendu_ailleurs == nullptr) {
      EXPECT_FALSE(existe(ailleurs));
    } else {
      EXPECT_EQ(lire_fichier(ailleurs), c.attendu_ailleurs);
    }
  }
}

// A held text goes out before the next line, in one write with it, or when emptied; with the size
// bound between the two, each goes to the file it would have gone to alone.
TEST_F(Traces, a_held_analysis_text_goes_out_before_the_next_line_in_its_place) {
  const std::string analyse = dossier / "Analyse.txt";
  const std::string predecesseur = dossier / "Analyse1.bak";
  struct Cas {
    const char* nom;
    void (*travail)();
    const char* attendu;
    const char* attendu_predecesseur;  // null: none
  };
  const Cas cas[] = {
      {"with the next line",
       [] {
         Trace_Analyse("avant\n");
         Trace_AnalyseDifferer("accept\n");
         Trace_Analyse("reponse\n");
       },
       "avant\naccept\nreponse\n", nullptr},
      {"emptied, nothing held after",
       [] {
         Trace_AnalyseDifferer("accept\n");
         Trace_AnalyseVider();
         Trace_AnalyseVider();
         Trace_Analyse("suite\n");
       },
       "accept\nsuite\n", nullptr},
      {"a second held text after the first",
       [] {
         Trace_AnalyseDifferer("un\n");
         Trace_AnalyseDifferer("deux\n");
         Trace_AnalyseVider();
       },
       "un\ndeux\n", nullptr},
      {"from another thread",
       [] {
         Trace_AnalyseDifferer("accept\n");
         std::thread([] { Trace_Analyse("autre fil\n"); }).join();
         Trace_AnalyseVider();
       },
       "accept\nautre fil\n", nullptr},
      {"held at the end of the run", [] { Trace_AnalyseDifferer("dernier\n"); }, "dernier\n",
       nullptr},
      {"the bound between them",
       [] {
         Trace_AnalyseDefinirPlafond(10);
         Trace_Analyse("0123\n");
         Trace_AnalyseDifferer("4567\n");
         Trace_Analyse("89\n");
       },
       "89\n", "0123\n4567\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    en_processus([&] {
      c.travail();
      if (std::string(c.nom) == "held at the end of the run") std::exit(0);
    });
    EXPECT_EQ(lire_fichier(analyse), c.attendu);
    if (c.attendu_predecesseur == nullptr) {
      EXPECT_FALSE(existe(predecesseur));
    } else {
      EXPECT_EQ(lire_fichier(predecesseur), c.attendu_predecesseur);
    }
  }
}

TEST_F(Traces, an_activity_trace_that_exists_starts_its_activity_on_a_new_line) {
  struct Cas {
    const char* avant;  // null: no file yet
    std::string apres;
  };
  for (const Cas& c : {Cas{nullptr, "a;b;42;-7\r\n"}, Cas{"", "a;b;42;-7\r\n"},
                       Cas{"ancien", "ancien\r\na;b;42;-7\r\n"}}) {
    const std::string chemin = dossier / "Securisation.log";
    std::remove(chemin.c_str());
    if (c.avant != nullptr) ecrire_fichier(chemin, c.avant);
    EXPECT_EQ(FichierExisteApplication("Securisation.log"), c.avant != nullptr ? 1 : 0);
    ASSERT_GE(Trace_Ouvrir("Securisation.log"), 0);
    EXPECT_EQ(Trace_EstOuverte(), 1);
    EXPECT_EQ(Trace_Ecrire("a;b;"), 4);
    EXPECT_EQ(Trace_EcrireEntier(42), 2);
    EXPECT_EQ(Trace_EcrireN(";", 1), 1);
    EXPECT_EQ(Trace_EcrireLong(-7L), 2);
    EXPECT_EQ(Trace_EcrireN("\r\nxx", 2), 2);
    EXPECT_EQ(Trace_Fermer(), 0);
    EXPECT_EQ(Trace_EstOuverte(), 0);
    EXPECT_EQ(lire_fichier(chemin), c.apres);
  }
}

TEST_F(Traces, writes_without_an_open_trace_return_zero_and_change_nothing) {
  EXPECT_EQ(Trace_Ecrire("x"), 0);
  EXPECT_EQ(Trace_EcrireN("x", 1), 0);
  EXPECT_EQ(Trace_EcrireEntier(1), 0);
  EXPECT_EQ(Trace_EcrireLong(1), 0);
  EXPECT_EQ(Trace_Fermer(), 0);
  // A trace that can neither be opened nor created leaves none open.
  EXPECT_LT(Trace_Ouvrir("absent/trace.log"), 0);
  EXPECT_EQ(Trace_EstOuverte(), 0);
  EXPECT_EQ(Trace_Ecrire("x"), 0);
  EXPECT_FALSE(existe(dossier / "absent"));
}

TEST_F(Traces, opening_another_trace_closes_the_current_one_and_frees_its_slot) {
  thelvane::test::DossierTemporaire ailleurs;
  Trace_DefinirActive(3);
  ASSERT_GE(Trace_Ouvrir("premiere.log"), 0);
  Trace_Ecrire("1");
  const int32_t slot = Trace_OuvrirDans(ailleurs.chemin().c_str(), "seconde.log");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(Trace_Active(), 1);
  Trace_Ecrire("2");
  EXPECT_EQ(lire_fichier(dossier / "premiere.log"), "1");
  EXPECT_EQ(lire_fichier(ailleurs / "seconde.log"), "2");
  // Only the open trace holds a slot: four more files open, the fifth does not.
  const std::string f = dossier / "premiere.log";
  for (int i = 0; i < 4; ++i) EXPECT_GE(Fichier_Ouvrir(f.c_str(), 1, 0), 0);
  EXPECT_EQ(Fichier_Ouvrir(f.c_str(), 1, 0), -1);
}

}  // namespace
