#pragma once
// The hostile mail peer of tests/support/courrier_hostile.py on one loopback port, its behaviour
// chosen before each connection. With `tls`, the port speaks implicit TLS with the "localhost"
// certificate of the test authority (tools/autorite_tls).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support_test.h"

extern char** environ;

namespace thelvane::test {

class PairHostile {
 public:
  // `duree`: how long one connection plays its behaviour at most, in seconds; `pas`: the
  // seconds between two dripped bytes.
  explicit PairHostile(bool tls = false, const std::string& duree = "40",
                       const std::string& pas = "0.5") {
    const std::string autorite = dossier_fixtures() + "/autorite_tls/";
    // Debian's interpreter under its own path as argv[0] too: given a bare name, Python finds
    // its library through PATH, where another installation may come first.
    std::vector<std::string> args = {"/usr/bin/python3",
                                     dossier_sources() + "/tests/support/courrier_hostile.py",
                                     "--dossier", dossier_.chemin(), "--pas", pas,
                                     "--duree", duree, "--vie", "600"};
    if (tls)
      args.insert(args.end(), {"--certificat", autorite + "serveur.pem", "--cle", autorite + "serveur.key"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && port_ == 0 && std::chrono::steady_clock::now() < fin) {
      std::ifstream f(dossier_.chemin() + "/port");
      if (!(f >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~PairHostile() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PairHostile(const PairHostile&) = delete;
  PairHostile& operator=(const PairHostile&) = delete;

  int port() const { return port_; }
  void mode(const std::string& m) { ecrire_fichier(dossier_.chemin() + "/mode", m + "\n"); }
  // Each connection's mode and the commands it received.
  std::string journal() const {
    std::ifstream f(dossier_.chemin() + "/journal");
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
  }

 private:
  DossierTemporaire dossier_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace thelvane::test
