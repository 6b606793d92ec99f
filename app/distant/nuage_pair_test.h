#pragma once
// Test support of the cloud client: the text of a trace window, and a loopback peer that serves its connections one after the
// other, reads each request up to "\r\n.\r\n" and answers what `repondre` gives for it (the
// terminator added; an empty text closes the connection without answering), keeping the
// requests it read. It stands where a cloud server would answer what ours cannot (another
// version, a refusal, a hostile archive). With a certificate and its key, the peer speaks TLS.
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fenetres_texte_essai_test.h"
#include "serveur_tls_test.h"

namespace thelvane::test {

// The TEST answer of a server of that name and version whose clock is `decalage` seconds ahead
// of this machine's, the terminator not included.
inline std::string reponse_test_serveur(const std::string& nom, const std::string& version,
                                        long decalage) {
  const std::time_t t = std::time(nullptr) + decalage;
  std::tm l{};
  std::tm u{};
  localtime_r(&t, &l);
  gmtime_r(&t, &u);
  char date[16], heure[16], utc[32];
  std::strftime(date, sizeof date, "%d/%m/%Y", &l);
  std::strftime(heure, sizeof heure, "%H:%M:%S", &l);
  std::strftime(utc, sizeof utc, "%Y-%m-%dT%H:%M:%SZ", &u);
  return std::string("OK/R\xE9ponse serveur ") + nom + " " + version + " depuis hote le " + date +
         " \xE0 " + heure + " ( ISO8601 " + utc + " )";
}

class PairNuage {
 public:
  explicit PairNuage(std::function<std::string(const std::string&)> repondre,
                     const std::string& certificat = {}, const std::string& cle = {})
      : repondre_(std::move(repondre)) {
    if (!certificat.empty()) {
      tls_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_chain_file(tls_, certificat.c_str());
      SSL_CTX_use_PrivateKey_file(tls_, cle.c_str(), SSL_FILETYPE_PEM);
    }
    ecoute_ = thelvane::test::ecoute_locale(&port_);
    fil_ = std::thread([this] { servir(); });
  }
  ~PairNuage() {
    arret_ = true;
    fil_.join();
    ::close(ecoute_);
    if (tls_ != nullptr) SSL_CTX_free(tls_);
  }
  PairNuage(const PairNuage&) = delete;
  PairNuage& operator=(const PairNuage&) = delete;

  int port() const { return port_; }
  // The requests read so far, terminators cut.
  std::vector<std::string> requetes() const {
    std::lock_guard<std::mutex> g(verrou_);
    return requetes_;
  }

 private:
  void servir() {
    while (!arret_) {
      pollfd p{ecoute_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(ecoute_, nullptr, nullptr);
      if (c >= 0) servir_client(c);
    }
  }
  void servir_client(int c) {
    SSL* ssl = nullptr;
    if (tls_ != nullptr) {
      ssl = SSL_new(tls_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ::close(c);
        return;
      }
    }
    servir_echanges(c, ssl);
    if (ssl != nullptr) SSL_free(ssl);
    ::close(c);
  }
  void servir_echanges(int c, SSL* ssl) {
    std::string recu;
    char tampon[4096];
    while (!arret_) {
      pollfd q{c, POLLIN, 0};
      if ((ssl == nullptr || SSL_pending(ssl) == 0) && ::poll(&q, 1, 20) <= 0) continue;
      const ssize_t n = ssl != nullptr ? SSL_read(ssl, tampon, sizeof tampon)
                                       : ::recv(c, tampon, sizeof tampon, 0);
      if (n <= 0) break;
      recu.append(tampon, static_cast<std::size_t>(n));
      std::size_t fin;
      while ((fin = recu.find("\r\n.\r\n")) != std::string::npos) {
        const std::string requete = recu.substr(0, fin);
        recu.erase(0, fin + 5);
        {
          std::lock_guard<std::mutex> g(verrou_);
          requetes_.push_back(requete);
        }
        const std::string reponse = repondre_(requete);
        if (reponse.empty()) return;
        const std::string envoi = reponse + "\r\n.\r\n";
        if (ssl != nullptr)
          SSL_write(ssl, envoi.data(), static_cast<int>(envoi.size()));
        else
          ::send(c, envoi.data(), envoi.size(), MSG_NOSIGNAL);
      }
    }
  }

  std::function<std::string(const std::string&)> repondre_;
  SSL_CTX* tls_ = nullptr;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> arret_{false};
  mutable std::mutex verrou_;
  std::vector<std::string> requetes_;
  std::thread fil_;
};

}  // namespace thelvane::test
