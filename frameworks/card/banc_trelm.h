#pragma once
// Test support of the card layer: a simulated card in a reader of our reader-access manager
// stand-in. Both stand-in libraries are installed under a temporary system root with a trelm.ini
// of one reader (LAD name LECT1, alias SESAM1, coupler 2), and the card simulator (tools/cardsim)
// listens for that reader with the card model given; it is stopped by process id.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "racine_systeme.h"
#include "support_test.h"

namespace carte::essai {

class BancTrelm {
 public:
  static constexpr uint16_t COUPLEUR = 2;

  BancTrelm() {
    namespace fs = std::filesystem;
    thelvane::test::creer_dossiers(racine_ / "Library/Frameworks");
    thelvane::test::creer_dossiers(racine_ / "Library/Application Support/trelm");
    for (const char* nom : {"trelmclosx", "trelminosx"})
      fs::create_directory_symlink(std::string(TRELM_SORTIES) + "/" + nom + ".framework",
                                   racine_ / "Library/Frameworks" + "/" + nom + ".framework");
    thelvane::test::ecrire_fichier(
        racine_ / "Library/Preferences/trelm.ini",
        "[TRELM]\r\nVersion=0401\r\n"
        "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=2\r\nType=1\r\n"
        "[Ressource2]\r\nAlias=SESAM1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=2\r\nType=1\r\n");
  }
  ~BancTrelm() { retirer_simulateur(); }
  BancTrelm(const BancTrelm&) = delete;
  BancTrelm& operator=(const BancTrelm&) = delete;

  // The simulator with a model of fixtures/cartes_simulees (or a path), the card inserted; true
  // once it listens.
  bool inserer(const std::string& modele) {
    retirer_simulateur();
    const std::string chemin = modele.find('/') == std::string::npos ? std::string(CARTES_SIMULEES) + "/" + modele : modele;
    const std::string socket = prise();
    ::unlink(socket.c_str());
    std::vector<std::string> arguments = {CARDSIM, "--ecoute", socket, "--modele", chemin, "--journal", journal()};
    if (delai_us_ > 0) arguments.insert(arguments.end(), {"--delai", std::to_string(delai_us_)});
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      const int fd = ::open((dossier_ / "cardsim.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      std::vector<char*> argv;
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::access(socket.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() >= fin) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Every answer of the simulators started from now on held back that long (benchmarks).
  void retarder(long microsecondes) { delai_us_ = microsecondes; }
  // SIGUSR1 takes the card out, SIGUSR2 puts it back (the simulator keeps listening).
  void signaler(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void retirer_simulateur() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int etat = 0;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, &etat, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= fin) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &etat, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = 0;
  }

  std::string prise() const { return racine_ / "Library/Application Support/trelm/LECT1.carte"; }
  std::string journal() const { return dossier_ / "commandes.log"; }
  // The commands the card received, one line each in hexadecimal.
  std::vector<std::string> commandes() const {
    std::vector<std::string> r;
    const std::string texte = thelvane::test::existe(journal()) ? thelvane::test::lire_fichier(journal()) : "";
    std::size_t debut = 0;
    while (debut < texte.size()) {
      std::size_t fin = texte.find('\n', debut);
      if (fin == std::string::npos) fin = texte.size();
      const std::string l = texte.substr(debut, fin - debut);
      if (l.rfind(">", 0) == 0) r.push_back(l.substr(2));
      debut = fin + 1;
    }
    return r;
  }
  void oublier_commandes() const { thelvane::test::ecrire_fichier(journal(), ""); }
  const thelvane::test::RacineTemporaire& racine() const { return racine_; }

 private:
  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire dossier_;
  pid_t pid_ = 0;
  long delai_us_ = 0;
};

}  // namespace carte::essai
