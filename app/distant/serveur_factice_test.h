#pragma once
// Test support: a loopback server of one connection that reads one request up to the end
// marker and answers as it is told (pieces with pauses between them, a late answer, nothing,
// or a close), keeping the request it read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace thelvane::test {

class ServeurFactice {
 public:
  // The answer's pieces, sent one by one `pause_ms` apart, `retard_ms` after the request.
  explicit ServeurFactice(std::vector<std::string> morceaux, int retard_ms = 0, int pause_ms = 20)
      : morceaux_(std::move(morceaux)), retard_ms_(retard_ms), pause_ms_(pause_ms) {
    ecoute_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(ecoute_, 4);
    socklen_t n = sizeof a;
    ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    fil_ = std::thread([this] { servir(); });
  }
  ~ServeurFactice() {
    arret_ = true;
    if (fil_.joinable()) fil_.join();
    ::close(ecoute_);
  }
  int port() const { return port_; }
  // The request read (after the exchange), end marker included.
  const std::string& requete() {
    arret_ = true;
    if (fil_.joinable()) fil_.join();
    return requete_;
  }
  bool connecte() const { return connecte_; }

 private:
  void servir() {
    pollfd p{ecoute_, POLLIN, 0};
    while (!arret_ && ::poll(&p, 1, 50) == 0) {
    }
    if (arret_ && ::poll(&p, 1, 0) <= 0) return;
    const int c = ::accept(ecoute_, nullptr, nullptr);
    if (c < 0) return;
    connecte_ = true;
    char tampon[4096];
    while (requete_.size() < 5 || requete_.compare(requete_.size() - 5, 5, "\r\n.\r\n") != 0) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(c, tampon, sizeof tampon, 0);
      if (n <= 0) break;
      requete_.append(tampon, static_cast<std::size_t>(n));
    }
    attendre(retard_ms_);
    for (const std::string& m : morceaux_) {
      if (!m.empty()) ::send(c, m.data(), m.size(), MSG_NOSIGNAL);
      attendre(pause_ms_);
    }
    ::close(c);
  }
  void attendre(int ms) {
    for (int i = 0; i < ms / 10 && !arret_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::vector<std::string> morceaux_;
  int retard_ms_;
  int pause_ms_;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> arret_{false};
  std::atomic<bool> connecte_{false};
  std::string requete_;
  std::thread fil_;
};

}  // namespace thelvane::test
