// Counters shared by stations: two processes numbering invoices in one invoice directory, each
// under the directory lock with its own station identifier; and a process killed at random
// points while it numbers, after which every counter, check copy and index file is still whole
// and no number has been used twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "compteurs.h"
#include "dossier_application.h"
#include "chemins.h"
#include "facture_courante.h"
#include "profils.h"
#include "support_test.h"
#include "verrous.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// The index an invoice's number goes into once committed, written whole and synced.
std::string texte_index(const std::string& n) { return "[FSE]\r\nNumero=" + n + "\r\nEtat=cree"; }

// Child process exit codes.
constexpr int kFini = 0;
constexpr int kVerrouRefuse = 2;
constexpr int kCompteurPerdu = 3;
constexpr int kNumeroDouble = 4;

// A station: its application folder and profile, sharing the invoice directory `fse`.
void preparer_poste(const std::string& dossier, const std::string& fse, const char* poste) {
  fs::create_directories(dossier);
  std::string profil = "[R\xE9pertoires]\r\nFSE=" + fse + "\r\n[PS]\r\nIdentifiant=PS1\r\n";
  if (poste[0] != '\0') profil += "[Param\xE8tres]\r\nLock_identificateur=" + std::string(poste) + "\r\n";
  ecrire_fichier(dossier + "/ThelvaneOSX.ini", profil);
}

// In the child: numbers `nombre` invoices (forever when negative) as the invoice builder does:
// under the lock, read, next, check copy, commit, then the number is used (its marker taken
// exclusively: a number met twice ends the child) and its index written.
[[noreturn]] void numeroter(const std::string& dossier, const std::string& fse, int nombre) {
  Chemin_DefinirDossierApplicationPourTests(dossier.c_str());
  Ini_ReinitialiserPourTests();
  Verrou_DefinirAttentePourTests(1, 20000);
  const char* profil = Chemin_ProfilPrincipal();
  for (int i = 0; nombre < 0 || i < nombre; ++i) {
    if (Verrou_Poser(fse.c_str(), profil) == 0) ::_exit(kVerrouRefuse);
    char n[16] = {};
    if (Compteur_FSE_Lire(n, profil) == 0) ::_exit(kCompteurPerdu);
    Compteur_FSE_LireBornes(n, profil);
    Compteur_FSE_EcrireControle(n);
    IdFactureCourante_Definir(n);
    Compteur_FSE_Ecrire(n, profil);
    if (::mkdir((fse + "/utilises/" + n).c_str(), 0700) != 0) ::_exit(kNumeroDouble);
    const std::string index = fse + "/File" + n + ".hif";
    Ini_EcrireClesSynchronise(index.c_str(), {{"FSE", "Numero", n}, {"FSE", "Etat", "cree"}});
    Verrou_Lever(fse.c_str(), profil);
  }
  ::_exit(kFini);
}

pid_t lancer(const std::string& dossier, const std::string& fse, int nombre) {
  const pid_t pid = ::fork();
  if (pid == 0) numeroter(dossier, fse, nombre);
  return pid;
}

int attendre(pid_t pid) {
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

std::set<std::string> utilises(const std::string& fse) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(fse + "/utilises")) n.insert(e.path().filename());
  return n;
}

struct DeuxPostes : ::testing::Test {
  thelvane::test::DossierTemporaire racine;
  std::string fse;
  void SetUp() override {
    fse = racine / "partage/FSE";
    fs::create_directories(fse + "/utilises");
  }
};

TEST_F(DeuxPostes, two_stations_numbering_200_invoices_each_get_400_distinct_numbers) {
  preparer_poste(racine / "A", fse, "POSTE_A");
  preparer_poste(racine / "B", fse, "POSTE_B");
  const pid_t a = lancer(racine / "A", fse, 200);
  const pid_t b = lancer(racine / "B", fse, 200);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(attendre(a), kFini);
  EXPECT_EQ(attendre(b), kFini);
  const std::set<std::string> n = utilises(fse);
  EXPECT_EQ(n.size(), 400u);
  EXPECT_EQ(*n.begin(), "000000001");
  EXPECT_EQ(*n.rbegin(), "000000400");
  EXPECT_EQ(lire_fichier(fse + "/Numero.rpf"), "[KORUM-Orbile]\r\nNumero_FSE=000000400\r\n");
  EXPECT_FALSE(fs::exists(fse + "/Lock"));
  // Nothing differed between the counter, its read-back and the check copy.
  EXPECT_FALSE(fs::exists(racine / "A/Rapports/Incident.txt"));
  EXPECT_FALSE(fs::exists(racine / "B/Rapports/Incident.txt"));
}

TEST_F(DeuxPostes, a_station_killed_at_random_points_leaves_whole_files_and_no_number_twice) {
  preparer_poste(racine / "A", fse, "");  // one station: no lock
  // A stop between the counter's write and its line end leaves the value whole, the line end
  // still to come.
  const std::regex compteur("\\[KORUM-Orbile\\]\r\nNumero_FSE=([0-9]{9})(\r\n)?");
  const std::regex controle("\\[KORUM-Orbile\\]\r\nNumero_FSE=[0-9]{9}");
  const unsigned graine = static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  std::mt19937 alea(graine);
  SCOPED_TRACE("graine " + std::to_string(graine));
  for (int tour = 0; tour < 40; ++tour) {
    const pid_t pid = lancer(racine / "A", fse, -1);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(alea() % 20000));
    ::kill(pid, SIGKILL);
    const int fin = attendre(pid);
    ASSERT_EQ(fin, 128 + SIGKILL) << "tour " << tour;

    std::smatch m;
    std::string dernier = "000000000";
    if (fs::exists(fse + "/Numero.rpf")) {
      const std::string texte = lire_fichier(fse + "/Numero.rpf");
      ASSERT_TRUE(std::regex_match(texte, m, compteur)) << "tour " << tour << ": " << texte;
      dernier = m[1];
    }
    if (fs::exists(fse + "/Numerob.rpf")) {
      const std::string texte = lire_fichier(fse + "/Numerob.rpf");
      ASSERT_TRUE(std::regex_match(texte, controle)) << "tour " << tour << ": " << texte;
    }
    // A number is committed before anything carries it: none used beyond the counter.
    const std::set<std::string> n = utilises(fse);
    if (!n.empty()) {
      EXPECT_LE(*n.rbegin(), dernier) << "tour " << tour;
    }
    for (const auto& e : fs::directory_iterator(fse)) {
      const std::string nom = e.path().filename();
      if (nom.size() == 17 && nom.ends_with(".hif")) {
        ASSERT_EQ(lire_fichier(e.path()), texte_index(nom.substr(4, 9))) << "tour " << tour;
      }
    }
  }
  // The station goes on from there without taking a number twice.
  const std::size_t avant = utilises(fse).size();
  EXPECT_EQ(attendre(lancer(racine / "A", fse, 20)), kFini);
  EXPECT_EQ(utilises(fse).size(), avant + 20);
}

}  // namespace
