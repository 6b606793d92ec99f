// The rig of the reader relay's tests: a loopback peer that plays the cloud service or the remote
// card-system server, the remote card-system server of the practitioner card read, and the
// reading of a relay's answer.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "echange_apikw.h"
#include "protocole_apikw.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace thelvane::test::relais {

inline constexpr std::string_view kFinMessage = "\r\n.\r\n";

template <typename Condition>
bool attendre(Condition condition, std::chrono::seconds limite = std::chrono::seconds(150)) {
  for (auto fin = std::chrono::steady_clock::now() + limite; !condition();
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    if (std::chrono::steady_clock::now() >= fin) return false;
  return true;
}

// A loopback peer driven step by step from the test: one client at a time, messages ended by
// "\r\n.\r\n". Every wait is bounded (a message's by `delai_message_ms`): a step that does not
// come fails the test instead of holding it.
class Pair {
 public:
  explicit Pair(int delai_message_ms = 90000) : delai_message_ms_(delai_message_ms) {
    // Not inherited by the program the test starts: its copy would keep the port listening.
    ecoute_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int un = 1;
    ::setsockopt(ecoute_, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(ecoute_, 8), 0);
    ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~Pair() { partir(); }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;

  int port() const { return port_; }
  bool accepter(int delai_ms = 90000) {
    fermer_client();
    pollfd p{ecoute_, POLLIN, 0};
    if (ecoute_ < 0 || ::poll(&p, 1, delai_ms) <= 0) return false;
    client_ = ::accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
    recu_.clear();
    return client_ >= 0;
  }
  // The next message without its end marker; empty when the client closed or nothing came.
  std::string message() {
    char tampon[4096];
    for (;;) {
      if (const std::size_t fin = recu_.find(kFinMessage); fin != std::string::npos) {
        std::string m = recu_.substr(0, fin);
        recu_.erase(0, fin + kFinMessage.size());
        return m;
      }
      pollfd p{client_, POLLIN, 0};
      if (client_ < 0 || ::poll(&p, 1, delai_message_ms_) <= 0) return {};
      const ssize_t n = ::recv(client_, tampon, sizeof tampon, 0);
      if (n <= 0) return {};
      recu_.append(tampon, static_cast<std::size_t>(n));
    }
  }
  void envoyer(const std::string& octets) {
    EXPECT_EQ(::send(client_, octets.data(), octets.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(octets.size()));
  }
  // One request and the answer to it.
  std::string demander(const std::string& requete) {
    envoyer(requete);
    return message();
  }
  void fermer_client() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }
  // Gone: the client closed and nothing listens any more.
  void partir() {
    fermer_client();
    if (ecoute_ >= 0) ::close(ecoute_);
    ecoute_ = -1;
  }

 private:
  int delai_message_ms_;
  int ecoute_ = -1;
  int port_ = 0;
  int client_ = -1;
  std::string recu_;
};

// The remote card-system server of the card read: each connection gets one answer, the
// practitioner card of one situation (its identifier `identifiant`) for function 1, the refusal
// for any other. Its thread starts once the program is started (no thread of the test runs while
// it forks).
class ServeurApiDistante {
 public:
  explicit ServeurApiDistante(std::string identifiant, int delai_message_ms = 90000)
      : identifiant_(std::move(identifiant)), pair_(delai_message_ms) {}
  ~ServeurApiDistante() {
    arret_ = true;
    if (fil_.joinable()) fil_.join();
  }
  void lancer() { fil_ = std::thread([this] { servir(); }); }
  ServeurApiDistante(const ServeurApiDistante&) = delete;
  ServeurApiDistante& operator=(const ServeurApiDistante&) = delete;
  int port() const { return pair_.port(); }
  int cartes_lues() const { return cartes_lues_; }

 private:
  std::string carte_praticien() const {
    thelvane::test::Octets z;
    thelvane::test::groupe(z, 1, {"0", "8", "00012345678", "", "31", "DUPONT", "JEAN", "R"});
    thelvane::test::groupe(z, 2, {"\x01", "0", "", "31", "4", "", "0", "", identifiant_, "2", "",
                                  "", "1", "01", "24", "01", "0", "0", "0", "1", "1"});
    return std::string(z.begin(), z.end());
  }
  void servir() {
    const std::string carte = carte_praticien();
    while (!arret_) {
      if (!pair_.accepter(50)) continue;
      const std::string requete = pair_.message();
      const int32_t fonction =
          requete.starts_with(kApiKWPrefixeRequete)
              ? Requete_NumeroFonction(reinterpret_cast<const uint8_t*>(requete.data()) + 8,
                                       requete.size() - 8)
              : -1;
      if (fonction == kApiKWLireCartePS) {
        ++cartes_lues_;
        const std::string taille = ApiKW_Decimal(carte.size());  // the fields point into it
        const std::vector<ChampApiKW> g2{ChampApiKW::texte(taille), ChampApiKW::texte(carte)};
        pair_.envoyer(ApiKW_Reponse(fonction, 0, &g2));
      } else {
        pair_.envoyer(ApiKW_Refus());
      }
      pair_.fermer_client();
    }
  }

  const std::string identifiant_;
  Pair pair_;
  std::atomic<bool> arret_{false};
  std::atomic<int> cartes_lues_{0};
  std::thread fil_;
};

// An answer of the relay: "OK/", then group 1 (function, result) and group 2.
struct Reponse {
  bool ok = false;
  int32_t fonction = -1;
  int32_t resultat = -1;
  std::string valeur;  // group 2 field 2, as its bytes
};
inline Reponse lire_reponse(const std::string& texte) {
  Reponse r;
  RecordApiKW record;
  if (!texte.starts_with(kApiKWPrefixeReponse) ||
      !record.lire(reinterpret_cast<const uint8_t*>(texte.data()) + 3, texte.size() - 3))
    return r;
  r.ok = true;
  r.fonction = static_cast<int32_t>(std::stol("0" + record.texte(1, 1, 11)));
  r.resultat = ApiKW_Resultat(record);
  if (const auto champ = record.champ(2, 2)) r.valeur.assign(champ->vue());
  return r;
}

// A request of the remote workstation: its fields the texts `textes`.
inline std::string requete(int32_t fonction, const std::vector<std::string>& textes) {
  std::vector<ChampApiKW> champs;
  for (const std::string& t : textes) champs.push_back(ChampApiKW::texte(t));
  return ApiKW_Requete(fonction, champs, true);
}

}  // namespace thelvane::test::relais
