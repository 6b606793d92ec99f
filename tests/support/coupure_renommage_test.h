#pragma once
// Test support: the application killed outright (SIGKILL, as a power cut or a crash ends it) at
// the moment its k-th rename begins. Every file the program rewrites is written beside, synced
// and renamed over its target, so its renames are the steps between which a kill can fall; a
// test walks k = 1, 2, ... until the command ends untouched, which places a kill between every
// two writes of the command. The kill is strace's fault injection on the running process
// (attached once the program listens, so that its start-up is not counted): no hook in the
// program.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "application_test.h"

namespace thelvane::test::coupure {

inline const std::string kFinRequete = "\r\n.\r\n";

// Whether every thread of `pid` is traced by `traceur`.
inline bool tous_traces_par(pid_t pid, pid_t traceur) {
  const std::string taches = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(taches.c_str());
  if (d == nullptr) return false;
  bool tous = true, une = false;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream statut(taches + "/" + e->d_name + "/status");
    std::string ligne;
    bool trace = false;
    while (std::getline(statut, ligne))
      if (ligne.rfind("TracerPid:", 0) == 0) trace = std::stol(ligne.substr(10)) == traceur;
    une = true;
    tous = tous && trace;
  }
  ::closedir(d);
  return une && tous;
}

// The state letter of a process ('Z' once it has ended and waits to be reaped); 0 when gone.
inline char etat_processus(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string ligne;
  if (!std::getline(stat, ligne)) return 0;
  const std::size_t p = ligne.rfind(')');
  return p == std::string::npos || p + 2 >= ligne.size() ? 0 : ligne[p + 2];
}

// True, with its status, once the program (a child of the test) has ended and been reaped. A
// program still running for half a second after its answer was not killed: false.
inline bool reaper_si_tue(pid_t pid, int* statut) {
  using namespace std::chrono_literals;
  for (int vivant = 0, tour = 0; vivant < 50 && tour < 6000; ++tour) {
    if (::waitpid(pid, statut, WNOHANG) == pid) return true;
    const char etat = etat_processus(pid);
    if (etat != 'Z' && etat != 'X' && etat != 0) ++vivant;  // its threads still end otherwise
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Waits for a child; one that has not ended within a minute is killed and reaped.
inline void attendre_ou_tuer(pid_t pid) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 6000; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

struct Issue {
  bool tue = false;     // the kill fell before the command ended
  std::string reponse;  // what the host received
};

// Starts the application of `dossier` (its TCP server on `port`), has it killed at its k-th
// rename from now on, sends `requete` as a host does and waits for the answer or the kill. The
// application is stopped either way.
// `avant`, when given, runs once the program listens and before the tracer attaches (the host's
// requests that lead up to the one under test).
inline Issue executer_coupe_une_fois(const DossierApplication& dossier, int port,
                                    const std::string& requete, int k, bool* pret,
                                    const std::function<void()>& avant) {
  using namespace std::chrono_literals;
  Issue issue;
  const pid_t application = lancer_application(dossier);
  *pret = false;
  { ClientBoucleLocale attente(port, 60s, 1s); }
  if (avant) avant();
  const std::string cible = std::to_string(application);
  const std::string injection =
      "inject=rename,renameat,renameat2:signal=KILL:when=" + std::to_string(k);
  const pid_t traceur = fork();
  if (traceur == 0) {
    const int nul = ::open("/dev/null", O_WRONLY);
    ::dup2(nul, STDERR_FILENO);
    ::execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e",
             "trace=rename,renameat,renameat2", "-e", injection.c_str(), "-p", cible.c_str(),
             static_cast<char*>(nullptr));
    _exit(127);
  }
  bool attache = false;
  for (int essai = 0; essai < 3000 && !attache; ++essai) {
    attache = tous_traces_par(application, traceur);
    if (!attache) std::this_thread::sleep_for(10ms);
  }
  if (!attache) {
    ::kill(traceur, SIGTERM);
    ::waitpid(traceur, nullptr, 0);
    arreter_application(application);
    return issue;
  }
  *pret = true;
  {
    ClientBoucleLocale hote(port, 30s, 120s);
    hote.envoyer(requete + kFinRequete);
    issue.reponse = hote.recevoir(kFinRequete);
  }
  // A program the tracer killed is reaped first, the tracer still running: it takes the ends of
  // the program's threads, then leaves by itself with no tracee left. Asked to leave while the
  // program dies, it could wait for ever to detach from threads that are gone.
  int statut = 0;
  if (reaper_si_tue(application, &statut)) {
    issue.tue = WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL;
    attendre_ou_tuer(traceur);
    return issue;
  }
  // A live program: the tracer detaches from it, then the program is stopped.
  ::kill(traceur, SIGTERM);
  attendre_ou_tuer(traceur);
  arreter_application(application);
  return issue;
}

// The same, tried again (three times at most) when the program or the tracer did not come up
// on a loaded machine; a failure when none did.
inline Issue executer_coupe(const DossierApplication& dossier, int port,
                            const std::string& requete, int k,
                            const std::function<void()>& avant = {}) {
  for (int essai = 0; essai < 3; ++essai) {
    bool pret = false;
    Issue issue = executer_coupe_une_fois(dossier, port, requete, k, &pret, avant);
    if (pret) return issue;
  }
  ADD_FAILURE() << "the program or strace did not come up";
  return {};
}

}  // namespace thelvane::test::coupure
