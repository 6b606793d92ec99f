#pragma once
// Test support: runs the independent python3 checks (controles_python.py) with an argument
// vector, never through a shell.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support_test.h"

namespace vod::test {

inline std::string script_controles() {
  return thelvane::test::dossier_sources() + "/frameworks/actrules/referentiel/controles_python.py";
}

// python3 with `arguments`: its exit status, its standard output in `sortie`.
inline int python3(std::vector<std::string> arguments, std::string& sortie) {
  arguments.insert(arguments.begin(), "/usr/bin/python3");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  int tube[2];
  if (pipe(tube) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(tube[1], 1);
    close(tube[0]);
    close(tube[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(tube[1]);
  char tampon[4096];
  ssize_t n;
  while ((n = read(tube[0], tampon, sizeof tampon)) > 0)
    sortie.append(tampon, static_cast<std::size_t>(n));
  close(tube[0]);
  int statut = 0;
  if (pid < 0 || waitpid(pid, &statut, 0) != pid) return -1;
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

}  // namespace vod::test
