// The CPS card simulator (tools/cardsim) with the rig's card, listening for a terminal's CPS
// coupler; stopped by its process id. The including program defines CARDSIM (the simulator) and
// CARTES_SIMULEES (the folder of the simulated cards' models).
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "banc_terminal_essai.h"
#include "support_test.h"

namespace thelvane::test {

class CarteCPS {
 public:
  CarteCPS() = default;
  ~CarteCPS() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int statut = 0;
    ::waitpid(pid_, &statut, 0);
  }
  CarteCPS(const CarteCPS&) = delete;
  CarteCPS& operator=(const CarteCPS&) = delete;

  // True once it listens on `socket`.
  // `modele`: where the rig's card model is written.
  bool inserer(const std::string& socket, const std::string& modele, const std::string& journal) {
    // The card management takes a CPS card whose second type byte is 00.
    std::string texte = lire_fichier(std::string(CARTES_SIMULEES) + "/cps.modele");
    const std::size_t type = texte.find("E6 28 80 02 00 01");
    if (type == std::string::npos) return false;
    texte.replace(type, 17, "E6 28 80 02 00 00");
    ecrire_fichier(modele, texte);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::execl(CARDSIM, "cardsim", "--ecoute", socket.c_str(), "--modele", modele.c_str(), "--journal",
              journal.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return kob::essai_terminal::attendre([&] { return std::filesystem::exists(socket); });
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace thelvane::test
