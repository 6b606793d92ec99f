// End to end: long requests on the TCP command server and the web server. A file of megabytes
// that keeps flowing completes while other clients keep connecting, and the request deadline
// drops only a client that stops sending or crawls, never one whose request is long.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFin = "\r\n.\r\n";

// The TCP server on port(), the web server on port_web() (64 MB size cap), both with the
// deadline given.
class Application : public thelvane::test::ApplicationEnService {
 public:
  explicit Application(int delai_s)
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"}),
        web_(thelvane::test::port_libre()) {
    dossier().profil(
        std::string("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n") +
        "Serveur_port=" + std::to_string(port()) + "\r\nServeur_delai=" +
        std::to_string(delai_s) + "\r\nServeur_Web=O\r\nWeb_serveur_port=" +
        std::to_string(web_) + "\r\nWeb_serveur_delai=" + std::to_string(delai_s) +
        "\r\nWeb_serveur_taille_max=65536\r\n[R\xE9pertoires]\r\nInterface=" +
        chemin("Interf") + "\r\nFichiers=" + chemin("B2") + "\r\n");
    demarrer();
  }
  int port_web() const { return web_; }

 private:
  int web_;
};

// Sends a WRITEFILE of `taille` bytes in pieces of `morceau` bytes, one every `pas`: a steady
// flow. The answer.
std::string ecrire_au_pas(int port, const std::string& nom, std::size_t taille,
                          std::size_t morceau, std::chrono::milliseconds pas) {
  thelvane::test::ClientBoucleLocale hote(port, 30s, 120s);
  hote.envoyer("WRITEFILE://Fichiers/" + nom + "/");
  const std::string bloc(morceau, 'd');
  for (std::size_t envoye = 0; envoye < taille; envoye += morceau) {
    hote.envoyer(morceau <= taille - envoye ? bloc : bloc.substr(0, taille - envoye));
    std::this_thread::sleep_for(pas);
  }
  hote.envoyer(kFin);
  return hote.recevoir(kFin);
}

TEST(RequetesLongues, a_file_that_keeps_flowing_completes_while_other_clients_keep_connecting) {
  Application application(30);
  std::atomic<bool> fini{false};
  std::atomic<int> connexions{0};
  // A new connection every 20 ms, each made and closed, for as long as the file flows.
  std::thread remous([&] {
    while (!fini) {
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(application.port()));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ++connexions;
      std::this_thread::sleep_for(20ms);
      ::close(s);
    }
  });
  // 8 MB in 64 KB pieces, about 3 s.
  const std::string reponse =
      ecrire_au_pas(application.port(), "remous.bin", 8u << 20, 64u << 10, 20ms);
  fini = true;
  remous.join();
  EXPECT_EQ(reponse.rfind("OK", 0), 0u) << reponse;
  EXPECT_GT(connexions.load(), 50);
  ASSERT_TRUE(fs::exists(application.chemin("B2/remous.bin")));
  EXPECT_EQ(fs::file_size(application.chemin("B2/remous.bin")), 8u << 20);
}

TEST(RequetesLongues, the_deadline_drops_a_silent_client_but_not_a_long_request_that_flows) {
  // A one-second deadline against a request of several seconds.
  Application application(1);
  const std::string reponse =
      ecrire_au_pas(application.port(), "cent.bin", 100u << 20, 1u << 20, 40ms);
  EXPECT_EQ(reponse.rfind("OK", 0), 0u) << reponse;
  ASSERT_TRUE(fs::exists(application.chemin("B2/cent.bin")));
  EXPECT_EQ(fs::file_size(application.chemin("B2/cent.bin")), 100u << 20);
  // A client that stops mid-request is dropped at its deadline; the server then serves others.
  thelvane::test::ClientBoucleLocale muet(application.port(), 30s, 10s);
  muet.envoyer("ECHO://jamais fini");
  EXPECT_EQ(muet.recevoir(), "");
  thelvane::test::ClientBoucleLocale suivant(application.port(), 30s, 10s);
  suivant.envoyer("ECHO://ok" + kFin);
  EXPECT_EQ(suivant.recevoir(kFin), "OK/ok" + kFin);
}

// A long upload to the web server that flows at a normal rate is taken whole under a one-second
// deadline: the body's deadline grows with what it brings.
TEST(RequetesLongues, a_long_web_upload_that_flows_is_taken_whole_under_a_short_deadline) {
  Application application(1);
  constexpr std::size_t kTaille = 24u << 20;
  constexpr std::size_t kMorceau = 256u << 10;
  thelvane::test::ClientBoucleLocale client(application.port_web(), 30s, 60s);
  client.envoyer("PUT /writebinary?Dir=Fichiers&Flux=gros.bin HTTP/1.1\r\nHost: 127.0.0.1:" +
                 std::to_string(application.port_web()) +
                 "\r\nContent-Length: " + std::to_string(kTaille) + "\r\n\r\n");
  const std::string bloc(kMorceau, 'g');
  // About 6 MB a second: 4 s in all, four times the deadline.
  for (std::size_t envoye = 0; envoye < kTaille; envoye += kMorceau) {
    client.envoyer(bloc);
    std::this_thread::sleep_for(40ms);
  }
  const std::string reponse = client.recevoir();
  EXPECT_EQ(reponse.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reponse;
  ASSERT_TRUE(fs::exists(application.chemin("B2/gros.bin")));
  EXPECT_EQ(fs::file_size(application.chemin("B2/gros.bin")), kTaille);
}

}  // namespace
