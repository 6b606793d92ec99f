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
  ~BancTrelm() {
    arreter(second_);
    retirer_simulateur();
  }
  BancTrelm(const BancTrelm&) = delete;
  BancTrelm& operator=(const BancTrelm&) = delete;

  // The simulator with a model of fixtures/cartes_simulees (or a path), the card inserted; true
  // once it listens.
  bool inserer(const std::string& modele) {
    retirer_simulateur();
    pid_ = lancer(prise(), modele, journal());
    return pid_ > 0;
  }
  // A second reader of trelm.ini (its Nom given), with its own simulator and journal: the CPS
  // card's reader terminal beside the patient card's, for instance.
  bool inserer_second(const std::string& lecteur, const std::string& modele) {
    arreter(second_);
    journal_second_ = dossier_ / ("commandes_" + lecteur + ".log");
    second_ = lancer(racine_ / ("Library/Application Support/trelm/" + lecteur + ".carte"), modele,
                     journal_second_);
    return second_ > 0;
  }
  // Every answer of the simulators started from now on held back that long (benchmarks).
  void retarder(long microsecondes) { delai_us_ = microsecondes; }
  // The simulators started from now on take the card out themselves once they have answered the
  // first command starting with these bytes (hexadecimal), before any later message.
  void retirer_apres(const std::string& commande_hex) { retrait_apres_ = commande_hex; }
  // SIGUSR1 takes the card out, SIGUSR2 puts it back (the simulator keeps listening).
  // Each returns once the simulator has the card out or back in (its journal says so).
  void signaler(int signal) { signaler(pid_, signal, journal()); }
  void signaler_second(int signal) { signaler(second_, signal, journal_second_); }
  void retirer_simulateur() { arreter(pid_); }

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
  // A simulator listening on the socket with the model; its process id, 0 when it does not listen.
  pid_t lancer(const std::string& socket, const std::string& modele, const std::string& journal) const {
    const std::string chemin = modele.find('/') == std::string::npos ? std::string(CARTES_SIMULEES) + "/" + modele : modele;
    ::unlink(socket.c_str());
    std::vector<std::string> arguments = {CARDSIM, "--ecoute", socket, "--modele", chemin, "--journal", journal};
    if (delai_us_ > 0) arguments.insert(arguments.end(), {"--delai", std::to_string(delai_us_)});
    if (!retrait_apres_.empty()) arguments.insert(arguments.end(), {"--retrait-apres", retrait_apres_});
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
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
    if (pid < 0) return 0;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::access(socket.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() >= fin) {
        pid_t p = pid;
        arreter(p);
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
  }
  // The simulator writes "# retiree" or "# inseree" to its journal once the change is in
  // effect: wait for one more such line than before the signal (5 s at most).
  static void signaler(pid_t pid, int signal, const std::string& journal) {
    if (pid <= 0) return;
    const char* attendu = signal == SIGUSR1 ? "# retiree" : signal == SIGUSR2 ? "# inseree" : nullptr;
    const auto compter = [&] {
      if (attendu == nullptr || !thelvane::test::existe(journal)) return std::size_t{0};
      const std::string texte = thelvane::test::lire_fichier(journal);
      std::size_t n = 0;
      for (std::size_t p = texte.find(attendu); p != std::string::npos; p = texte.find(attendu, p + 1)) ++n;
      return n;
    };
    const std::size_t avant = compter();
    ::kill(pid, signal);
    if (attendu == nullptr) return;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (compter() == avant && std::chrono::steady_clock::now() < fin)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  static void arreter(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int etat = 0;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid, &etat, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= fin) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &etat, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = 0;
  }

  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire dossier_;
  pid_t pid_ = 0;
  pid_t second_ = 0;
  std::string journal_second_;
  long delai_us_ = 0;
  std::string retrait_apres_;
};

}  // namespace carte::essai
