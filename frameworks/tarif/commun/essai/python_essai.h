#pragma once
// Runs python3 on a script with an argument vector (fork/exec, no shell) and gives what it
// printed, for the tests that compare our readers and writers with independent python models.
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace thelvane::tarif::essai {

namespace detail {

inline std::optional<std::string> executer(const std::string& programme, const std::string& script,
                                           const std::string& argument) {
  int tube[2];
  if (::pipe(tube) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(tube[0]);
    ::close(tube[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::dup2(tube[1], 1);
    ::close(tube[0]);
    ::close(tube[1]);
    const char* args[] = {programme.c_str(), script.c_str(), argument.c_str(), nullptr};
    ::execvp(args[0], const_cast<char* const*>(args));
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

}  // namespace detail

// The interpreter that `python3` names, asked of it once per process: where `python3` is a version
// manager's shim (a shell script that looks for the version to run at each call), going through
// it costs more than a second of a loaded machine per model call, and the tests call the models
// hundreds of times. The interpreter run is the same.
inline const std::string& interpreteur_python() {
  static const std::string chemin = [] {
    const auto s = detail::executer("python3", "-c", "import sys; print(sys.executable)");
    std::string c = s ? *s : "";
    while (!c.empty() && (c.back() == '\n' || c.back() == '\r')) c.pop_back();
    return c.empty() ? std::string("python3") : c;
  }();
  return chemin;
}

inline std::optional<std::string> executer_python(const std::string& script,
                                                  const std::string& argument) {
  // Resolved before the fork, never in the child.
  return detail::executer(interpreteur_python(), script, argument);
}

}  // namespace thelvane::tarif::essai
