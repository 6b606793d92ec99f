#pragma once
// What the reader rig's tests share (pcsc-lite's daemon, vsmartcard's vpcd whose two slots are
// two readers, a card simulator in each): the daemon's paths, free ports for vpcd, programs
// started and stopped as children, waiting on a condition, the card state pcsc-lite sees, and
// the rig of one test started and stopped as a whole (Banc). Only one pcscd runs on a machine,
// so these tests share the CTest lock "pcscd".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace thelvane::test::banc {

using Horloge = std::chrono::steady_clock;

inline constexpr const char* PCSCD = "/usr/sbin/pcscd";
inline constexpr const char* PILOTE_VPCD = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
inline constexpr const char* SOCKET_PCSCD = "/run/pcscd/pcscd.comm";
inline constexpr const char* NOM_LECTEUR = "Thelvane Lecteur Simule 00 00";
inline constexpr auto DELAI = std::chrono::seconds(10);

inline bool processus_vivant(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// A daemon already there (the system's, or another rig): its pid from pcscd's pid file.
inline bool autre_pcscd() {
  std::ifstream f("/run/pcscd/pcscd.pid");
  pid_t pid = 0;
  return (f >> pid) && processus_vivant(pid);
}

inline bool port_libre(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool libre = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return libre;
}

// vpcd listens on the port of the entry and the next one (its two slots); the seed spreads
// the rigs of different programs.
inline int ports_libres(unsigned graine) {
  std::mt19937 alea(graine);
  for (int essai = 0; essai < 50; ++essai) {
    const int p = 36000 + static_cast<int>(alea() % 8000) * 2;
    if (port_libre(p) && port_libre(p + 1)) return p;
  }
  return 0;
}

// Starts a program with its output into a log; it gets SIGTERM should this process die first.
inline pid_t lancer(const std::vector<std::string>& arguments, const std::string& journal) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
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

// SIGTERM, up to five seconds to end, then SIGKILL; always reaped.
inline void arreter(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto fin = Horloge::now() + std::chrono::seconds(5);
  int etat = 0;
  while (::waitpid(pid, &etat, WNOHANG) == 0) {
    if (Horloge::now() >= fin) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &etat, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid = 0;
}

template <typename Condition>
bool attendre(Condition condition, std::chrono::milliseconds delai = DELAI) {
  const auto fin = Horloge::now() + delai;
  while (!condition()) {
    if (Horloge::now() >= fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// vpcd's second slot: the rig's second reader, whose card listens on the entry's port + 1.
inline constexpr const char* NOM_SECOND_LECTEUR = "Thelvane Lecteur Simule 00 01";

// The card state of the rig's reader `lecteur` as pcsc-lite sees it: SCARD_STATE_PRESENT or not.
inline bool carte_vue_dans(const char* lecteur, bool presente) {
  SCARDCONTEXT c = 0;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &c) != SCARD_S_SUCCESS) return false;
  SCARD_READERSTATE e{};
  e.szReader = lecteur;
  e.dwCurrentState = SCARD_STATE_UNAWARE;
  const LONG r = SCardGetStatusChange(c, 0, &e, 1);
  SCardReleaseContext(c);
  return r == SCARD_S_SUCCESS && ((e.dwEventState & SCARD_STATE_PRESENT) != 0) == presente;
}

// The card state of the rig's reader as pcsc-lite sees it: SCARD_STATE_PRESENT or not.
inline bool carte_vue(bool presente) { return carte_vue_dans(NOM_LECTEUR, presente); }

// Why the rig cannot run here, or empty when it can: pcscd needs root to make its folder
// /run/pcscd (made here), the daemon and vpcd's driver must be installed, and no other daemon may
// run (the system's, or a rig of another program). A test skips, saying why, on a reason.
inline std::string empechement() {
  if (::geteuid() != 0) return "pcscd needs root to create /run/pcscd";
  if (::access(PCSCD, X_OK) != 0 || ::access(PILOTE_VPCD, R_OK) != 0)
    return "pcscd or vsmartcard-vpcd is not installed (setup.sh installs them)";
  if (autre_pcscd()) return "another pcscd is running on this machine";
  ::mkdir("/run/pcscd", 0755);
  if (::access("/run/pcscd", W_OK) != 0) return "/run/pcscd is not writable";
  return {};
}

// The rig of one test: pcscd run in the foreground on a reader.conf of the test's folder, whose
// one reader is vpcd's on two free ports, and the card simulator connected to that reader. The
// programs write their output to pcscd.log and cardsim.log of that folder and are stopped by
// process id when the rig stops or goes. Each start answers whether it succeeded; erreur() says
// what failed.
class Banc {
 public:
  // `dossier`: the test's folder; `cardsim`: the simulator's program.
  Banc(std::string dossier, std::string cardsim) : dossier_(std::move(dossier)), cardsim_(std::move(cardsim)) {}
  ~Banc() { arreter(); }
  Banc(const Banc&) = delete;
  Banc& operator=(const Banc&) = delete;

  // Two free ports from `graine` (which spreads the rigs of different programs), the reader.conf
  // naming them, the daemon, up once its socket is there.
  bool demarrer(unsigned graine) {
    port_ = ports_libres(graine);
    if (port_ == 0) return echec("no two free ports");
    return demarrer_pcscd();
  }

  // The simulator holding the card of `modele` (a file of tools/cardsim's model format), its
  // commands written to `journal` when one is named; up once pcsc-lite sees the card. A simulator
  // already running is stopped first.
  bool inserer(const std::string& modele, const std::string& journal = {}) {
    banc::arreter(simulateur_);
    std::vector<std::string> arguments{cardsim_, "--port", std::to_string(port_), "--modele", modele};
    if (!journal.empty()) arguments.insert(arguments.end(), {"--journal", journal});
    simulateur_ = lancer(arguments, dossier_ + "/cardsim.log");
    if (!attendre([] { return carte_vue(true); })) return echec("the simulated card was not seen");
    return true;
  }

  // The simulator holding a second card, of `modele`, in vpcd's second slot (the reader
  // NOM_SECOND_LECTEUR), its commands written to `journal` when one is named; up once pcsc-lite
  // sees the card there. A simulator already in that slot is stopped first.
  bool inserer_second(const std::string& modele, const std::string& journal = {}) {
    banc::arreter(second_);
    std::vector<std::string> arguments{cardsim_, "--port", std::to_string(port_ + 1), "--modele", modele};
    if (!journal.empty()) arguments.insert(arguments.end(), {"--journal", journal});
    second_ = lancer(arguments, dossier_ + "/cardsim_second.log");
    if (!attendre([] { return carte_vue_dans(NOM_SECOND_LECTEUR, true); }))
      return echec("the second simulated card was not seen");
    return true;
  }

  // The simulator and the daemon stopped, the daemon gone, then started again on the same
  // ports: a new reader session, without a card until inserer.
  bool redemarrer() {
    arreter();
    if (!attendre([] { return ::access(SOCKET_PCSCD, F_OK) != 0; })) return echec("pcscd did not stop");
    return demarrer_pcscd();
  }

  // The simulators, then the daemon.
  void arreter() {
    banc::arreter(second_);
    banc::arreter(simulateur_);
    banc::arreter(pcscd_);
  }

  // The simulator's process id (SIGUSR1 takes the card out, SIGUSR2 puts it back), 0 when none.
  pid_t cardsim() const { return simulateur_; }
  // The daemon's process id, 0 when this rig runs none.
  pid_t pcscd() const { return pcscd_; }
  const std::string& erreur() const { return erreur_; }

 private:
  bool demarrer_pcscd() {
    const std::string conf = dossier_ + "/reader.conf";
    std::ofstream(conf, std::ios::trunc) << "FRIENDLYNAME \"Thelvane Lecteur Simule\"\nDEVICENAME /dev/null:" +
                                                std::to_string(port_) + "\nLIBPATH " + PILOTE_VPCD + "\nCHANNELID " +
                                                std::to_string(port_) + "\n";
    pcscd_ = lancer({PCSCD, "-f", "-c", conf}, dossier_ + "/pcscd.log");
    if (!attendre([] { return ::access(SOCKET_PCSCD, F_OK) == 0; })) return echec("pcscd did not start");
    return true;
  }
  bool echec(std::string erreur) {
    erreur_ = std::move(erreur);
    return false;
  }

  std::string dossier_;
  std::string cardsim_;
  std::string erreur_;
  int port_ = 0;
  pid_t pcscd_ = 0;
  pid_t simulateur_ = 0;
  pid_t second_ = 0;
};

}  // namespace thelvane::test::banc
