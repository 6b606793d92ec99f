#pragma once
// Test support: a python3 model run as an oracle. The script reads its whole standard input and
// writes its answers; the test compares them with the system's own, one table per process so
// that thousands of cases cost one start. python3 is started with an argument vector (no shell);
// the set-up installs it.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace thelvane::test {

// The standard output of `python3 -c script` fed `entree`; nothing when python3 cannot be
// started or the script fails.
inline std::optional<std::string> executer_python(const std::string& script,
                                                  const std::string& entree) {
  int vers_python[2], depuis_python[2];
  if (::pipe(vers_python) != 0) return std::nullopt;
  if (::pipe(depuis_python) != 0) {
    ::close(vers_python[0]);
    ::close(vers_python[1]);
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::dup2(vers_python[0], 0);
    ::dup2(depuis_python[1], 1);
    ::close(vers_python[0]);
    ::close(vers_python[1]);
    ::close(depuis_python[0]);
    ::close(depuis_python[1]);
    const char* argv[] = {"python3", "-c", script.c_str(), nullptr};
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(vers_python[0]);
  ::close(depuis_python[1]);
  std::signal(SIGPIPE, SIG_IGN);  // a script that fails early is an answer, not the test's end
  // The script reads all its input before it answers, so the input is written whole first.
  std::size_t ecrit = 0;
  while (ecrit < entree.size()) {
    const ssize_t n = ::write(vers_python[1], entree.data() + ecrit, entree.size() - ecrit);
    if (n <= 0) break;
    ecrit += static_cast<std::size_t>(n);
  }
  ::close(vers_python[1]);
  std::string sortie;
  char bloc[4096];
  ssize_t n;
  while ((n = ::read(depuis_python[0], bloc, sizeof bloc)) > 0)
    sortie.append(bloc, static_cast<std::size_t>(n));
  ::close(depuis_python[0]);
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0 || ecrit != entree.size())
    return std::nullopt;
  return sortie;
}

// The lines of a text (without their line feeds).
inline std::vector<std::string> lignes_de(const std::string& texte) {
  std::vector<std::string> lignes;
  std::istringstream flux(texte);
  for (std::string ligne; std::getline(flux, ligne);) lignes.push_back(ligne);
  return lignes;
}

}  // namespace thelvane::test
