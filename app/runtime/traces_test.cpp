#include "traces.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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
