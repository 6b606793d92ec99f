#pragma once
// Test support of the relay and scanner links: a loopback peer that serves its connections one
// after the other and answers the bytes it received as a script says: each time bytes arrive the
// script is given all that is pending and says how many it took, what to send, and whether to
// close the connection (the peer then waits for the next one). Everything received is kept.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include "serveur_tls_test.h"

namespace thelvane::test {

struct ActionPair {
  std::size_t pris = 0;
  std::string envoi;
  bool fermer = false;
};

class PairScript {
 public:
  using Script = std::function<ActionPair(const std::string& en_attente)>;
  explicit PairScript(Script script) : script_(std::move(script)) {
    ecoute_ = thelvane::test::ecoute_locale(&port_);
    fil_ = std::thread([this] { servir(); });
  }
  ~PairScript() {
    arret_ = true;
    fil_.join();
    ::close(ecoute_);
  }
  PairScript(const PairScript&) = delete;
  PairScript& operator=(const PairScript&) = delete;

  int port() const { return port_; }
  std::string recu() const {
    std::lock_guard<std::mutex> g(verrou_);
    return recu_;
  }
  int connexions() const { return connexions_; }

  // A script of messages ended by "\r\n.\r\n": `repondre` gets each message without its end
  // marker and answers the bytes to send; the answer "<fermer>" closes the connection.
  static Script par_messages(std::function<std::string(const std::string&)> repondre) {
    return [repondre](const std::string& t) {
      ActionPair a;
      const std::size_t fin = t.find("\r\n.\r\n");
      if (fin == std::string::npos) return a;
      a.pris = fin + 5;
      a.envoi = repondre(t.substr(0, fin));
      if (a.envoi == "<fermer>") {
        a.envoi.clear();
        a.fermer = true;
      }
      return a;
    };
  }

 private:
  void servir() {
    while (!arret_) {
      pollfd p{ecoute_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(ecoute_, nullptr, nullptr);
      if (c < 0) continue;
      ++connexions_;
      servir_client(c);
      ::close(c);
    }
  }
  void servir_client(int c) {
    std::string en_attente;
    char tampon[4096];
    while (!arret_) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(c, tampon, sizeof tampon, 0);
      if (n <= 0) return;
      en_attente.append(tampon, static_cast<std::size_t>(n));
      {
        std::lock_guard<std::mutex> g(verrou_);
        recu_.append(tampon, static_cast<std::size_t>(n));
      }
      for (;;) {
        const ActionPair a = script_(en_attente);
        if (a.pris == 0 && a.envoi.empty() && !a.fermer) break;
        en_attente.erase(0, a.pris);
        if (!a.envoi.empty()) ::send(c, a.envoi.data(), a.envoi.size(), MSG_NOSIGNAL);
        if (a.fermer) return;
        if (a.pris == 0) break;
      }
    }
  }

  Script script_;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> arret_{false};
  std::atomic<int> connexions_{0};
  mutable std::mutex verrou_;
  std::string recu_;
  std::thread fil_;
};

}  // namespace thelvane::test
