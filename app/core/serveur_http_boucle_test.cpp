// The web server as the worker loop serves it, over real loopback connections: a newer client
// answered while an older one is silent or under way, the connection kept or
// closed as each answer's head says, pipelined requests, the send deadline of an accepted
// client, the analysis trace of a page, and a page changed between two requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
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
#include <vector>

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
  // The Host a client names the server by.
  std::string hote() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string get(const std::string& cible) const {
    const int s = connecter();
    envoyer(s, "GET " + cible + " HTTP/1.1\r\nHost: " + hote() + "\r\n\r\n");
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

// One answer read off a connection.
struct Reponse {
  std::string statut;  // the status line; empty when no whole head came
  std::string tete;    // the header lines, each ended by CR LF
  std::string corps;
  // The value of a header, its name compared ignoring case; empty when absent.
  std::string entete(const std::string& nom) const {
    for (std::size_t debut = 0; debut < tete.size();) {
      const std::size_t fin = tete.find("\r\n", debut);
      const std::string ligne = tete.substr(debut, fin - debut);
      if (ligne.size() > nom.size() && ligne[nom.size()] == ':' &&
          strncasecmp(ligne.c_str(), nom.c_str(), nom.size()) == 0)
        return ligne.substr(nom.size() + 2);
      debut = fin + 2;
    }
    return {};
  }
};

// The answers of one connection, read one after the other as their heads delimit them.
class LecteurReponses {
 public:
  explicit LecteurReponses(int s) : s_(s) {}
  // The next answer; the body as long as its Content-Length says, none for the answer to a HEAD.
  Reponse suivante(bool tete_seule = false) {
    Reponse r;
    std::size_t fin;
    while ((fin = recu_.find("\r\n\r\n")) == std::string::npos)
      if (!recevoir()) return r;
    const std::size_t fin_statut = recu_.find("\r\n");
    r.statut = recu_.substr(0, fin_statut);
    r.tete = recu_.substr(fin_statut + 2, fin + 2 - fin_statut - 2);
    recu_.erase(0, fin + 4);
    const std::size_t longueur = tete_seule ? 0 : std::stoul("0" + r.entete("Content-Length"));
    while (recu_.size() < longueur)
      if (!recevoir()) break;
    r.corps = recu_.substr(0, longueur);
    recu_.erase(0, r.corps.size());
    return r;
  }
  // True when the server ends the connection with nothing more sent (within two seconds).
  bool fin_de_connexion() {
    const bool encore = recevoir();
    return !encore && recu_.empty();
  }
  // True when nothing comes within `ms` and the connection is still open.
  bool silencieux(int ms) const {
    pollfd p{s_, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
  }

 private:
  bool recevoir() {
    pollfd p{s_, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    char morceau[4096];
    const ssize_t n = recv(s_, morceau, sizeof morceau, 0);
    if (n <= 0) return false;
    recu_.append(morceau, static_cast<std::size_t>(n));
    return true;
  }
  int s_;
  std::string recu_;
};

TEST_F(ServeurHttpBoucle, each_answer_says_whether_the_connection_closes_and_the_server_does_so) {
  ecrire_fichier(interface("Pages/Page.htm"), "<p>page</p>");
  struct Cas {
    const char* nom;
    const char* keep_alive;  // the setting
    std::string requete;
    const char* statut;
    const char* connexion;  // the Connection header of the answer ("": none)
    bool tete_seule;
  };
  const std::string page = "/PAGE.HTM";
  const Cas cas[] = {
      {"keep-alive off", "N", "GET " + page + " HTTP/1.1\r\nHost: " + hote() + "\r\n\r\n", "HTTP/1.1 200 OK",
       "close", false},
      {"HTTP/1.1 kept", "O", "GET " + page + " HTTP/1.1\r\nHost: " + hote() + "\r\n\r\n", "HTTP/1.1 200 OK", "",
       false},
      {"HTTP/1.1 asking to close", "O",
       "GET " + page + " HTTP/1.1\r\nConnection: Close\r\n\r\n", "HTTP/1.1 200 OK", "close",
       false},
      {"HTTP/1.0", "O", "GET " + page + " HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "close", false},
      {"HTTP/1.0 asking to keep", "O",
       "GET " + page + " HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "HTTP/1.1 200 OK",
       "keep-alive", false},
      {"HEAD kept", "O", "HEAD " + page + " HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "", true},
      {"HEAD closed", "N", "HEAD " + page + " HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "close", true},
      {"method not served", "O", "FOO " + page + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 501 Not Implemented", "close", false},
      {"no request line", "O", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400 Bad Request", "close",
       false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    parametre("Web_serveur_keep_alive", c.keep_alive);
    const int s = connecter();
    envoyer(s, c.requete);
    LecteurReponses lecteur(s);
    const Reponse r = lecteur.suivante(c.tete_seule);
    EXPECT_EQ(r.statut, c.statut);
    EXPECT_EQ(r.entete("Connection"), c.connexion) << r.tete;
    if (std::string_view(c.statut).ends_with("200 OK")) {
      // A HEAD gets the GET's head, its length included, and no body.
      EXPECT_EQ(r.entete("Content-Length"), "11");
      EXPECT_EQ(r.corps, c.tete_seule ? "" : "<p>page</p>");
    }
    if (std::string_view(c.connexion) == "close") {
      EXPECT_TRUE(lecteur.fin_de_connexion());
    } else {
      // Kept: the connection takes the next request.
      envoyer(s, "GET " + page + " HTTP/1.1\r\nConnection: close\r\n\r\n");
      const Reponse suite = lecteur.suivante();
      EXPECT_EQ(suite.corps, "<p>page</p>");
      EXPECT_EQ(suite.entete("Connection"), "close");
      EXPECT_TRUE(lecteur.fin_de_connexion());
    }
    close(s);
  }
}

TEST_F(ServeurHttpBoucle, pipelined_requests_are_each_answered_in_order) {
  ecrire_fichier(interface("Pages/A.htm"), "<p>a</p>");
  ecrire_fichier(interface("Pages/B.htm"), "<p>bb</p>");
  const std::string a = "GET /A.HTM HTTP/1.1\r\nHost: " + hote() + "\r\n\r\n";
  const std::string b_tete = "HEAD /B.HTM HTTP/1.1\r\nHost: " + hote() + "\r\n\r\n";
  const std::string b = "GET /B.HTM HTTP/1.1\r\nHost: " + hote() + "\r\nConnection: close\r\n\r\n";
  struct Cas {
    const char* nom;
    const char* keep_alive;
    std::vector<std::string> envois;  // each in one write, a moment apart
  };
  const Cas cas[] = {
      {"in one write, keep-alive off", "N", {a + b_tete + b}},
      {"in one write, keep-alive on", "O", {a + b_tete + b}},
      {"the last cut across two writes", "N", {a + b_tete + b.substr(0, 10), b.substr(10)}},
      {"one byte at a time", "O", {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    parametre("Web_serveur_keep_alive", c.keep_alive);
    const int s = connecter();
    std::vector<std::string> envois = c.envois;
    if (envois.empty()) {
      for (char octet : a + b_tete + b) envois.emplace_back(1, octet);
    }
    for (const std::string& envoi : envois) {
      envoyer(s, envoi);
      if (envois.size() < 10) std::this_thread::sleep_for(50ms);
    }
    LecteurReponses lecteur(s);
    const Reponse premiere = lecteur.suivante();
    const Reponse deuxieme = lecteur.suivante(true);
    const Reponse troisieme = lecteur.suivante();
    EXPECT_EQ(premiere.corps, "<p>a</p>");
    EXPECT_EQ(premiere.entete("Connection"), "");
    EXPECT_EQ(deuxieme.statut, "HTTP/1.1 200 OK");
    EXPECT_EQ(deuxieme.entete("Content-Length"), "9");
    EXPECT_EQ(deuxieme.entete("Connection"), "");
    EXPECT_EQ(troisieme.corps, "<p>bb</p>");
    EXPECT_EQ(troisieme.entete("Connection"), "close");
    EXPECT_TRUE(lecteur.fin_de_connexion());
    close(s);
  }
}

// Waits until the loop holds `n` connections of the web server.
void attendre_clients(std::size_t n) {
  for (int i = 0; i < 400 && Boucle_Clients(Web_ServeurBoucle()).size() < n; ++i)
    std::this_thread::sleep_for(5ms);
}

TEST_F(ServeurHttpBoucle, a_newer_clients_request_is_answered_while_an_older_head_is_under_way) {
  ecrire_fichier(interface("Pages/Page.htm"), "<p>page</p>");
  parametre("Web_serveur_keep_alive", "O");
  const int premier = connecter();
  envoyer(premier, "GET /PAGE.HTM HTTP/1.1\r\nHo");
  attendre_clients(1);
  const int second = connecter();
  envoyer(second, "GET /PAGE.HTM HTTP/1.1\r\nHost: " + hote() + "\r\n\r\n");
  LecteurReponses lecteur_second(second);
  LecteurReponses lecteur_premier(premier);
  // The whole request is answered while the older head is still unfinished...
  const Reponse r2 = lecteur_second.suivante();
  EXPECT_EQ(r2.corps, "<p>page</p>");
  EXPECT_EQ(r2.entete("Connection"), "");
  EXPECT_TRUE(lecteur_premier.silencieux(0));
  // ...and the older one once it has ended it; both stay open for their next requests.
  envoyer(premier, "st: " + hote() + "\r\n\r\n");
  const Reponse r1 = lecteur_premier.suivante();
  EXPECT_EQ(r1.corps, "<p>page</p>");
  EXPECT_EQ(r1.entete("Connection"), "");
  EXPECT_EQ(Boucle_Clients(Web_ServeurBoucle()).size(), 2u);
  EXPECT_EQ(analyse().find("Already connected"), std::string::npos);
  close(premier);
  close(second);
}

TEST_F(ServeurHttpBoucle, a_client_that_has_sent_nothing_holds_no_other_and_is_kept) {
  ecrire_fichier(interface("Pages/Page.htm"), "<p>page</p>");
  const int muet = connecter();
  attendre_clients(1);
  EXPECT_NE(get("/PAGE.HTM").find("<p>page</p>"), std::string::npos);
  // Still connected: its own request, sent now, is answered.
  envoyer(muet, "GET /PAGE.HTM HTTP/1.1\r\nHost: " + hote() + "\r\n\r\n");
  EXPECT_NE(reponse(muet).find("<p>page</p>"), std::string::npos);
}

TEST_F(ServeurHttpBoucle, an_accepted_client_has_the_send_deadline) {
  const int s = connecter();
  attendre_clients(1);
  const std::vector<int> clients = Boucle_Clients(Web_ServeurBoucle());
  ASSERT_EQ(clients.size(), 1u);
  timeval delai{};
  socklen_t taille = sizeof delai;
  ASSERT_EQ(getsockopt(clients[0], SOL_SOCKET, SO_SNDTIMEO, &delai, &taille), 0);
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
