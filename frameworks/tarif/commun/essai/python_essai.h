#pragma once
// Runs python3 on a script with an argument vector (fork/exec, no shell) and gives what it
// printed, for the tests that compare our readers and writers with independent python models.
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace thelvane::tarif::essai {

inline std::optional<std::string> executer_python(const std::string& script,
                                                  const std::string& argument) {
  int tube[2];
  if (::pipe(tube) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::dup2(tube[1], 1);
    ::close(tube[0]);
    ::close(tube[1]);
    const char* args[] = {"python3", script.c_str(), argument.c_str(), nullptr};
    ::execvp("python3", const_cast<char* const*>(args));
    ::_exit(127);
  }
  ::close(tube[1]);
  std::string sortie;
  char bloc[65536];
  ssize_t n;
  while ((n = ::read(tube[0], bloc, sizeof bloc)) > 0) sortie.append(bloc, static_cast<std::size_t>(n));
  ::close(tube[0]);
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) return std::nullopt;
  return sortie;
}

}  // namespace thelvane::tarif::essai
