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
  // The tracer leaves (it detaches from a live process); a process it killed is reaped here.
  ::kill(traceur, SIGTERM);
  ::waitpid(traceur, nullptr, 0);
  int statut = 0;
  if (::waitpid(application, &statut, WNOHANG) == application) {
    issue.tue = WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL;
  } else {
    arreter_application(application);
  }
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
