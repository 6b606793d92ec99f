#pragma once
// Test support: a PDF file checked by outside readers. qpdf --check validates the structure
// (objects, cross-reference offsets, stream lengths); pdftotext renders the text as a reader
// sees it (UTF-8). Each tool runs with fork/exec and an argument vector, never a shell.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace thelvane::test {

struct ResultatOutil {
  int statut = -1;     // exit status, -1 when the tool could not run
  std::string sortie;  // standard output and standard error
};

inline ResultatOutil executer_outil(const std::vector<std::string>& arguments) {
  ResultatOutil resultat;
  int tube[2];
  if (arguments.empty() || pipe(tube) != 0) return resultat;
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(tube[0]);
    close(tube[1]);
    return resultat;
  }
  if (pid == 0) {
    dup2(tube[1], STDOUT_FILENO);
    dup2(tube[1], STDERR_FILENO);
    close(tube[0]);
    close(tube[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(tube[1]);
  char tampon[4096];
  ssize_t n;
  while ((n = read(tube[0], tampon, sizeof tampon)) > 0) resultat.sortie.append(tampon, n);
  close(tube[0]);
  int etat = 0;
  if (waitpid(pid, &etat, 0) == pid && WIFEXITED(etat)) resultat.statut = WEXITSTATUS(etat);
  return resultat;
}

// "qpdf --check": 0 when the file is a sound PDF (2 errors, 3 warnings).
inline ResultatOutil verifier_pdf(const std::string& chemin) {
  return executer_outil({"qpdf", "--check", chemin});
}

// The pages' text as pdftotext renders it (UTF-8, layout kept, pages separated by form feeds).
inline std::string texte_pdf(const std::string& chemin) {
  return executer_outil({"pdftotext", "-layout", "-enc", "UTF-8", chemin, "-"}).sortie;
}

// The page count qpdf reads.
inline std::string pages_pdf(const std::string& chemin) {
  return executer_outil({"qpdf", "--show-npages", chemin}).sortie;
}

}  // namespace thelvane::test
