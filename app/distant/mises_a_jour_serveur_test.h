#pragma once
// Test support of the updates: an HTTPS server on a free loopback port, in this process, with
// the "localhost" certificate of the test authority. Each path answers what the test set: bytes
// then the end of the connection, bytes then silence until the client leaves, a first part held
// back from the rest until the test lets it go, or, for a path never set, a 404. The requests it
// received are kept. It can also be told to close the connections beyond a number before their
// handshake, as a server that went away between two requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include "serveur_tls_test.h"

namespace thelvane::test {

class ServeurMiseAJour {
 public:
  enum class Fin { Fermer, Silence, Pause };

  ServeurMiseAJour(const std::string& certificat, const std::string& cle) {
    // A client that leaves mid-answer (the application does after too long a silence) makes
    // the server's next write fail, as the application's own writes do (it ignores SIGPIPE),
    // instead of ending the test program.
    signal_avant_ = std::signal(SIGPIPE, SIG_IGN);
    contexte_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(contexte_, certificat.c_str());
    SSL_CTX_use_PrivateKey_file(contexte_, cle.c_str(), SSL_FILETYPE_PEM);
    // No session tickets: what a client receives is the answer and nothing else.
    SSL_CTX_set_num_tickets(contexte_, 0);
    ecoute_ = thelvane::test::ecoute_locale(&port_);
    fil_ = std::thread([this] { servir(); });
  }
  ~ServeurMiseAJour() {
    arret_ = true;
    fil_.join();
    ::close(ecoute_);
    SSL_CTX_free(contexte_);
    std::signal(SIGPIPE, signal_avant_);
  }
  int port() const { return port_; }

  // The answer of a path: the whole HTTP answer as sent.
  void repondre(const std::string& chemin, const std::string& octets, Fin fin = Fin::Fermer) {
    std::lock_guard<std::mutex> v(verrou_);
    reponses_[chemin] = {octets, fin, {}};
  }
  // The answer in two writes: `premiere`, then nothing until reprendre() (or until the client
  // leaves), then `suite` and the end of the connection.
  void repondre_en_deux(const std::string& chemin, const std::string& premiere,
                        const std::string& suite) {
    std::lock_guard<std::mutex> v(verrou_);
    reponses_[chemin] = {premiere, Fin::Pause, suite};
  }
  // A two-part answer is under way and holds its rest back (set before its first part leaves).
  bool en_pause() const { return pause_; }
  void reprendre() { pause_ = false; }
  // Accepts `n` more connections, then closes each further one before its handshake.
  void refuser_connexions_apres(int n) { acceptables_ = n; }
  // "HTTP/1.1 200 OK" with a Content-Length.
  void fichier(const std::string& chemin, const std::string& corps) {
    repondre(chemin, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(corps.size()) +
                         "\r\n\r\n" + corps);
  }
  std::vector<std::string> requetes() {
    std::lock_guard<std::mutex> v(verrou_);
    return requetes_;
  }

 private:
  void servir() {
    while (!arret_) {
      pollfd p{ecoute_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int s = ::accept(ecoute_, nullptr, nullptr);
      if (s < 0) continue;
      if (acceptables_ == 0) {
        ::close(s);
        continue;
      }
      if (acceptables_ > 0) --acceptables_;
      SSL* ssl = SSL_new(contexte_);
      SSL_set_fd(ssl, s);
      if (SSL_accept(ssl) == 1) servir_un(ssl, s);
      SSL_free(ssl);
      ERR_clear_error();
      ::close(s);
    }
  }
  void servir_un(SSL* ssl, int s) {
    std::string requete;
    char tampon[4096];
    while (requete.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, tampon, sizeof tampon);
      if (n <= 0) return;
      requete.append(tampon, static_cast<std::size_t>(n));
    }
    const std::size_t a = requete.find(' ');
    const std::string chemin = requete.substr(a + 1, requete.find(' ', a + 1) - a - 1);
    Reponse r{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", Fin::Fermer, {}};
    {
      std::lock_guard<std::mutex> v(verrou_);
      requetes_.push_back(requete);
      const auto i = reponses_.find(chemin);
      if (i != reponses_.end()) r = i->second;
    }
    if (r.fin == Fin::Pause) pause_ = true;
    if (!r.octets.empty()) SSL_write(ssl, r.octets.data(), static_cast<int>(r.octets.size()));
    if (r.fin != Fin::Fermer) {
      // Silent until the client leaves, or, in a pause, until the test lets the rest go.
      while (!arret_ && (r.fin == Fin::Silence || pause_)) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && SSL_read(ssl, tampon, sizeof tampon) <= 0) {
          pause_ = false;
          return;
        }
      }
      if (r.fin == Fin::Silence || arret_) return;
      SSL_write(ssl, r.suite.data(), static_cast<int>(r.suite.size()));
    }
    SSL_shutdown(ssl);
  }

  SSL_CTX* contexte_ = nullptr;
  void (*signal_avant_)(int) = SIG_DFL;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> arret_{false};
  std::thread fil_;
  std::mutex verrou_;
  struct Reponse {
    std::string octets;
    Fin fin;
    std::string suite;  // the rest of a two-part answer
  };
  std::atomic<bool> pause_{false};
  std::atomic<int> acceptables_{-1};  // below 0: every connection accepted
  std::map<std::string, Reponse> reponses_;
  std::vector<std::string> requetes_;
};

}  // namespace thelvane::test
