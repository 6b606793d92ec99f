#include "visionneuse.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

std::vector<std::string> Visionneuse_Mots(const char* commande) {
  std::vector<std::string> resultat;
  std::string mot;
  for (const char* p = commande;; ++p) {
    if (*p == '\0' || *p == ' ' || *p == '\t') {
      if (!mot.empty()) resultat.push_back(std::move(mot));
      mot.clear();
      if (*p == '\0') break;
    } else {
      mot.push_back(*p);
    }
  }
  return resultat;
}

namespace {

// The command's words and the address, as execvp takes them (pointing into the caller's texts).
std::vector<char*> vecteur_arguments(const std::vector<std::string>& commande,
                                     const std::string& adresse) {
  std::vector<char*> arguments;
  for (const auto& m : commande) arguments.push_back(const_cast<char*>(m.c_str()));
  arguments.push_back(const_cast<char*>(adresse.c_str()));
  arguments.push_back(nullptr);
  return arguments;
}

// Waits for the child; true when it ended with status 0.
bool attendre_fin(pid_t enfant) {
  int statut = 0;
  while (waitpid(enfant, &statut, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

}  // namespace

// A first child starts the viewer in a second one and leaves at once, so that nothing is left to
// reap and the caller does not wait for the viewer to close.
bool Visionneuse_Lancer(const std::vector<std::string>& commande, const std::string& adresse) {
  if (commande.empty()) return false;
  std::vector<char*> arguments = vecteur_arguments(commande, adresse);
  const pid_t enfant = fork();
  if (enfant < 0) return false;
  if (enfant == 0) {
    const pid_t petit = fork();
    if (petit == 0) {
      execvp(arguments[0], arguments.data());
      _exit(127);
    }
    _exit(petit < 0 ? 1 : 0);
  }
  return attendre_fin(enfant);
}

bool Visionneuse_Afficher(const std::vector<std::string>& commande, const std::string& adresse) {
  if (commande.empty()) return false;
  std::vector<char*> arguments = vecteur_arguments(commande, adresse);
  const pid_t enfant = fork();
  if (enfant < 0) return false;
  if (enfant == 0) {
    execvp(arguments[0], arguments.data());
    _exit(127);
  }
  return attendre_fin(enfant);
}
