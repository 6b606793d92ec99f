// The web server as the worker loop serves it, over real loopback connections: a newer client
// replacing a silent one, the send deadline of an accepted client, the analysis trace of a
// page, and a page changed between two requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "boucle.h"
#include "commande_essai_test.h"
#include "dossier_application.h"
#include "horloge.h"
#include "serveur_http.h"
#include "sockets_tcp.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;

constexpr int kDelaiMs = 3000;

class ServeurHttpBoucle : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    ecoute_ = TcpServeur_Ouvrir(0);
    ASSERT_GE(ecoute_, 0);
    sockaddr_in a{};
    socklen_t taille = sizeof a;
    getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &taille);
    port_ = ntohs(a.sin_port);
    creer_dossiers(interface("Pages"));
    Web_ServirPourTests(ecoute_, kDelaiMs, 1 << 20);
    Boucle_DefinirServeurs(nullptr, Web_ServeurBoucle());
    ASSERT_EQ(LaunchThread(), 1);
  }
  void TearDown() override {
    ArreterBoucle();
    Boucle_DefinirServeurs(nullptr, nullptr);
    Web_Arreter();
    CommandeEssai::TearDown();
  }

  int connecter() const {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return s;
  }
  static void envoyer(int s, const std::string& texte) {
    ASSERT_EQ(send(s, texte.data(), texte.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(texte.size()));
  }
  // Everything the server sends until it ends the connection.
  static std::string reponse(int s) {
    std::string texte;
    char morceau[4096];
    for (ssize_t n; (n = recv(s, morceau, sizeof morceau, 0)) > 0;)
      texte.append(morceau, static_cast<std::size_t>(n));
    close(s);
    return texte;
  }
  std::string get(const std::string& cible) const {
    const int s = connecter();
    envoyer(s, "GET " + cible + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return reponse(s);
  }
  std::string analyse() const {
    std::ifstream f(interface("Analyse.txt"), std::ios::binary);
    std::stringstream texte;
    texte << f.rdbuf();
    return texte.str();
  }

  int ecoute_ = -1;
  uint16_t port_ = 0;
};

TEST_F(ServeurHttpBoucle, a_newer_client_replaces_one_that_has_sent_nothing) {
  ecrire_fichier(interface("Pages/Page.htm"), "<p>page</p>");
  const int muet = connecter();
  for (int i = 0; i < 200 && Web_ServeurBoucle()->client() < 0; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_NE(get("/PAGE.HTM").find("<p>page</p>"), std::string::npos);
  EXPECT_EQ(reponse(muet), "");  // closed without an answer
}

TEST_F(ServeurHttpBoucle, an_accepted_client_has_the_send_deadline) {
  const int s = connecter();
  int client = -1;
  for (int i = 0; i < 200 && (client = Web_ServeurBoucle()->client()) < 0; ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_GE(client, 0);
  timeval delai{};
  socklen_t taille = sizeof delai;
  ASSERT_EQ(getsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &delai, &taille), 0);
  EXPECT_EQ(delai.tv_sec * 1000 + delai.tv_usec / 1000, kDelaiMs);
  close(s);
}

TEST_F(ServeurHttpBoucle, a_page_leaves_its_lines_in_the_analysis_trace_in_order) {
  ecrire_fichier(interface("Pages/Page.htm"), "<p>page</p>");
  ASSERT_NE(get("/PAGE.HTM").find("<p>page</p>"), std::string::npos);
  // The last line is written once the connection is closed: wait for it.
  std::string texte;
  for (int i = 0; i < 200; ++i) {
    texte = analyse();
    if (texte.find("ready for next client!") != std::string::npos) break;
    std::this_thread::sleep_for(5ms);
  }
  std::size_t position = 0;
  for (const char* ligne : {"\nReady to accept = ", "\nAccepted = ", "\nReady to read = ",
                            "Read Web (", "Response file sent!\n",
                            "Client socket closed successfully, ready for next client!\n"}) {
    SCOPED_TRACE(ligne);
    const std::size_t trouve = texte.find(ligne, position);
    ASSERT_NE(trouve, std::string::npos) << texte;
    position = trouve + 1;
  }
}

TEST_F(ServeurHttpBoucle, a_trace_line_longer_than_usual_reaches_the_analysis_trace_whole) {
  // The relay's line names the target in its own case, up to 511 bytes.
  const std::string cible = "proxy?https://hote/" + std::string(600, 'a') + "Z";
  EXPECT_NE(get("/" + cible).find("502 Bad Gateway"), std::string::npos);
  const std::string attendue = "Proxy sur " + cible.substr(0, 511) + "\n";
  std::string texte;
  for (int i = 0; i < 200 && texte.find(attendue) == std::string::npos; ++i) {
    std::this_thread::sleep_for(5ms);
    texte = analyse();
  }
  EXPECT_NE(texte.find(attendue), std::string::npos) << texte;
}

// Gives the file a modification time of its own, long settled: the writes of the test follow
// one another within the file system's clock tick, which real edits a person makes do not.
void dater(const std::string& chemin) {
  static int n = 0;
  const timespec t[2] = {{std::time(nullptr) - 1000 + ++n, 0}, {std::time(nullptr) - 1000 + n, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, chemin.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << chemin;
}

TEST_F(ServeurHttpBoucle, a_page_edited_or_removed_between_two_requests_is_served_as_it_now_is) {
  // The clock a minute ahead: what the server keeps of the files is kept (their changes lie
  // past the margin in which they are not trusted).
  thelvane::runtime::horloge_remplacer(
      [] { return thelvane::runtime::Instant{static_cast<int64_t>(std::time(nullptr)) + 60, 0}; });
  const std::string page = interface("Pages/Page.htm");
  ecrire_fichier(page, "<p>un</p>");
  dater(page);
  dater(interface("Pages"));
  EXPECT_NE(get("/PAGE.HTM").find("<p>un</p>"), std::string::npos);
  EXPECT_NE(get("/PAGE.HTM").find("<p>un</p>"), std::string::npos);
  ecrire_fichier(page, "<p>du</p>");  // the same length
  dater(page);
  EXPECT_NE(get("/PAGE.HTM").find("<p>du</p>"), std::string::npos);
  ecrire_fichier(page, "<p>deux, plus long</p>");
  EXPECT_NE(get("/PAGE.HTM").find("<p>deux, plus long</p>"), std::string::npos);
  // Removed: the answer of a page never served.
  const std::string jamais = get("/JAMAIS.HTM");
  ASSERT_EQ(std::remove(page.c_str()), 0);
  const std::string retiree = get("/PAGE.HTM");
  EXPECT_EQ(retiree.find("<p>"), std::string::npos) << retiree;
  EXPECT_EQ(retiree.substr(0, retiree.find("\r\n")), jamais.substr(0, jamais.find("\r\n")));
  EXPECT_NE(retiree.find("serveur Web Brastoln"), std::string::npos) << retiree;
  thelvane::runtime::horloge_remplacer(nullptr);
}

}  // namespace
