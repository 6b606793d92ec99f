// End to end: the headless application with both local servers on, among clients that dribble
// their requests a byte every half second (each holds no one but itself: a request that has
// arrived whole is answered while they are still connected and unfinished), and a browser page
// of another site that shows itself only by its Referer (refused before any of it acts).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::ClientBoucleLocale;

const std::string kFin = "\r\n.\r\n";

// Both servers on, with their default deadlines (a dribbled head or command is dropped some
// twenty seconds after its start).
class Application : public thelvane::test::ApplicationEnService {
 public:
  Application()
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Pages"}),
        tcp_(thelvane::test::port_libre()) {
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
        "Serveur_Web=O\r\nWeb_serveur_port=" + std::to_string(port()) + "\r\n"
        "Serveur_TCP=O\r\nServeur_port=" + std::to_string(tcp_) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFichiers=" + chemin("B2") +
        "\r\nPages=" + chemin("Pages") + "\r\n[Terminal]\r\nAnalyse=O\r\n");
    demarrer();
    for (int p : {port(), tcp_}) {
      const ClientBoucleLocale essai(p, 30s, 1s);
    }
  }
  int tcp() const { return tcp_; }

 private:
  int tcp_;
};

// Clients that each send the start of a request, then one more byte of it every half second,
// never ending it. Each one's connection is watched: ended (by the server) or still open.
class Goutteurs {
 public:
  Goutteurs(int port, const std::string& debut, int nombre) {
    for (int i = 0; i < nombre; ++i) {
      clients_.push_back(std::make_unique<ClientBoucleLocale>(port, 5s, 1s));
      clients_.back()->envoyer(debut);
    }
    fil_ = std::thread([this] {
      while (!arret_) {
        for (const auto& c : clients_) {
          if (send(c->socket(), "a", 1, MSG_NOSIGNAL) != 1) coupes_ = true;
        }
        ++tours_;
        for (int i = 0; i < 10 && !arret_; ++i) std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~Goutteurs() {
    arret_ = true;
    fil_.join();
  }
  // Waits until each client has sent `n` bytes after the start of its request.
  void attendre_gouttes(int n) const {
    for (auto fin = std::chrono::steady_clock::now() + 30s;
         tours_ < n && std::chrono::steady_clock::now() < fin;)
      std::this_thread::sleep_for(20ms);
  }
  // How many of them the server has answered or ended: a readable socket (bytes, end of
  // stream, reset) or a send that failed.
  int termines() const {
    int n = coupes_ ? 1 : 0;
    for (const auto& c : clients_) {
      pollfd p{c->socket(), POLLIN, 0};
      if (poll(&p, 1, 0) != 0) ++n;
    }
    return n;
  }

 private:
  std::vector<std::unique_ptr<ClientBoucleLocale>> clients_;
  std::atomic<bool> arret_{false};
  std::atomic<bool> coupes_{false};
  std::atomic<int> tours_{0};
  std::thread fil_;
};

TEST(ClientsLents, a_whole_request_is_answered_while_twenty_clients_still_dribble_their_own) {
  Application application;
  const std::string port = std::to_string(application.port());
  struct Cas {
    const char* nom;
    bool tcp;
    std::string debut;    // what each dribbler starts with
    std::string requete;  // the honest request
    std::string reponse;  // how its answer starts
  };
  const Cas cas[] = {
      {"GET among dribbled heads", false, "GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\nX-A: ",
       "GET /x HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
      {"EXEC among dribbled commands", true, "ECHO://", "EXEC://" + kFin, "OK/" + kFin},
      {"TEST among dribbled commands", true, "ECHO://", "TEST://" + kFin,
       "OK/R\xE9ponse serveur ThelvaneOSX "},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const int cible = c.tcp ? application.tcp() : application.port();
    Goutteurs goutteurs(cible, c.debut, 20);
    // Every dribbler is in the middle of its request.
    goutteurs.attendre_gouttes(3);
    ASSERT_EQ(goutteurs.termines(), 0);
    ClientBoucleLocale client(cible, 5s, 60s);
    client.envoyer(c.requete);
    const std::string reponse =
        c.tcp ? client.recevoir(kFin) : client.recevoir("</html>");
    EXPECT_EQ(reponse.substr(0, c.reponse.size()), c.reponse) << reponse;
    // Answered while every dribbler is still connected, its request unfinished.
    EXPECT_EQ(goutteurs.termines(), 0);
  }
  // The dribblers gone, both servers go on.
  ClientBoucleLocale tcp(application.tcp(), 5s, 30s);
  EXPECT_EQ(tcp.demander("ECHO://encore"), "OK/encore" + kFin);
}

// A page of another site can make the browser send a GET to the loopback; a browser that sends
// neither Origin nor Sec-Fetch-Site still names that page in its Referer: refused ("403") before
// the command of its URL runs. The server's own pages, and host programs that send no Referer,
// are served.
TEST(ClientsLents, a_request_from_another_sites_page_shown_by_its_referer_is_refused) {
  Application application;
  const std::string port = std::to_string(application.port());
  struct Cas {
    const char* nom;
    std::string referer;  // empty: none
    bool servie;
  };
  const Cas cas[] = {
      {"other site", "Referer: http://evil.example/page.html\r\n", false},
      {"other site over https", "Referer: https://evil.example/\r\n", false},
      {"same host, other port", "Referer: http://127.0.0.1:1/\r\n", false},
      {"own page", "Referer: http://127.0.0.1:" + port + "/index.htm\r\n", true},
      {"no Referer (a host program)", "", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string fichier = application.chemin("Interf/referer.par");
    std::remove(fichier.c_str());
    ClientBoucleLocale client(application.port(), 5s, 30s);
    client.envoyer("GET /write?Flux=referer.par&Obj=S&Key=K&Val=v HTTP/1.1\r\nHost: 127.0.0.1:" +
                   port + "\r\n" + c.referer + "\r\n");
    const std::string reponse = client.recevoir();
    if (c.servie) {
      EXPECT_EQ(reponse.rfind("HTTP/1.1 403", 0), std::string::npos) << reponse;
      EXPECT_TRUE(thelvane::test::existe(fichier));
    } else {
      EXPECT_EQ(reponse.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << reponse;
      EXPECT_FALSE(thelvane::test::existe(fichier));
    }
  }
}

}  // namespace
