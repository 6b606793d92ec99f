#pragma once
// Test support for the web server's parts: a loopback connection whose server side the web
// server answers, over the command test bench (application folder, profile, headless shell).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "commande_essai_test.h"
#include "serveur_http.h"

namespace essai_web {

// The server side and the peer side of one loopback connection.
class ServeurHttpTest : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    ecoute_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(ecoute_, 4), 0);
    connecter();
    Web_ServirPourTests(ecoute_, 1000, 1 << 20);
  }
  // A new connection (an answer ends the previous one).
  void connecter() {
    if (pair_ >= 0) close(pair_);
    if (serveur_ >= 0) close(serveur_);
    sockaddr_in a{};
    socklen_t taille = sizeof a;
    getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &taille);
    pair_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(pair_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    serveur_ = accept(ecoute_, nullptr, nullptr);
    ASSERT_GE(serveur_, 0);
  }
  void TearDown() override {
    Web_Arreter();
    close(pair_);
    close(serveur_);
    CommandeEssai::TearDown();
  }
  // What the peer has received so far (waits a little for the first bytes).
  std::string recu() {
    std::string texte;
    char morceau[4096];
    pollfd p{pair_, POLLIN, 0};
    while (poll(&p, 1, texte.empty() ? 200 : 0) > 0) {
      const ssize_t n = recv(pair_, morceau, sizeof morceau, MSG_DONTWAIT);
      if (n <= 0) break;
      texte.append(morceau, static_cast<std::size_t>(n));
    }
    return texte;
  }
  void traiter(std::string requete) {
    Web_TraiterRequete(0, serveur_, requete.data(), requete.size(),
                       static_cast<int32_t>(requete.size()));
  }

  int ecoute_ = -1, pair_ = -1, serveur_ = -1;
};

}  // namespace essai_web
