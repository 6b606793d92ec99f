// End to end: the headless application started with its local HTTP server on a free loopback
// port, driven by a browser's and a host program's requests over real sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// A port that was free a moment ago (bound to port 0, then released).
int port_libre() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t taille = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &taille);
  close(s);
  return ntohs(a.sin_port);
}

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// The application folder: the bundle copied from the build, the working directories, a Pages
// directory, and a profile turning the web server on with a one-second request deadline.
class Application {
 public:
  Application() : port_(port_libre()) {
    fs::copy(thelvane::test::dossier_sortie() + "/ThelvaneOSX.app", racine_ / "ThelvaneOSX.app",
             fs::copy_options::recursive);
    for (const char* d : {"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Pages", "Pages/img"})
      fs::create_directory(racine_ / d);
    ecrire_fichier(racine_ / "Pages/Index.htm", "<html><body>Accueil</body></html>");
    ecrire_fichier(racine_ / "Pages/ABC.CSS", "body { color: red; }");
    ecrire_fichier(racine_ / "Pages/img/logo.png", kPng);
    ecrire_fichier(racine_ / "Pages/notice.pdf", "%PDF-1.4\n");
    ecrire_fichier(racine_ / "Pages/ThelvaneP.htm", "<html><body><p>%_1</p></body></html>");
    ecrire_fichier(racine_ / "ThelvaneOSX.ini",
                   "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_Web=O\r\n"
                   "Web_serveur_port=" + std::to_string(port_) + "\r\nWeb_serveur_delai=1\r\n"
                   "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFichiers=" +
                       chemin("B2") + "\r\nPages=" + chemin("Pages") + "\r\n");
    const std::string programme = chemin("ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX");
    const std::string sortie = chemin("sortie.txt");
    const std::string racine_systeme = chemin("racine");
    pid_ = fork();
    if (pid_ == 0) {
      FILE* f = std::fopen(sortie.c_str(), "wb");
      if (f == nullptr) _exit(126);
      dup2(fileno(f), STDOUT_FILENO);
      setenv("THELVANE_ROOT", racine_systeme.c_str(), 1);
      execl(programme.c_str(), programme.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Application() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string chemin(const std::string& nom) const { return racine_ / nom; }
  int port() const { return port_; }

 private:
  DossierTemporaire racine_;
  int port_;
  pid_t pid_ = -1;
};

// One connection to the server, made once the application listens.
class Client {
 public:
  explicit Client(int port) {
    for (auto fin = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(20ms)) {
      socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return;
      close(socket_);
      socket_ = -1;
    }
    ADD_FAILURE() << "the application never listened on port " << port;
  }
  ~Client() {
    if (socket_ >= 0) close(socket_);
  }
  void envoyer(const std::string& octets) {
    ASSERT_EQ(send(socket_, octets.data(), octets.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(octets.size()));
  }
  // Everything received until the server ends the connection (or `attendu` bytes arrived).
  std::string recevoir(std::size_t attendu = SIZE_MAX) {
    std::string texte;
    char morceau[65536];
    while (texte.size() < attendu) {
      pollfd p{socket_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;
      const ssize_t n = recv(socket_, morceau, sizeof morceau, 0);
      if (n <= 0) {
        ferme_ = true;
        break;
      }
      texte.append(morceau, static_cast<std::size_t>(n));
    }
    return texte;
  }
  bool ferme() const { return ferme_; }

 private:
  int socket_ = -1;
  bool ferme_ = false;
};

struct Reponse {
  std::string statut;  // the status line
  std::string entetes;
  std::string corps;
  std::string entete(const std::string& nom) const {
    const std::size_t debut = entetes.find("\r\n" + nom + ": ");
    if (debut == std::string::npos) return {};
    const std::size_t valeur = debut + nom.size() + 4;
    return entetes.substr(valeur, entetes.find("\r\n", valeur) - valeur);
  }
};

Reponse decouper(const std::string& brut) {
  Reponse r;
  const std::size_t fin_statut = brut.find("\r\n");
  const std::size_t fin_entetes = brut.find("\r\n\r\n");
  if (fin_statut == std::string::npos || fin_entetes == std::string::npos) {
    r.corps = brut;
    return r;
  }
  r.statut = brut.substr(0, fin_statut);
  r.entetes = brut.substr(fin_statut, fin_entetes + 2 - fin_statut);
  r.corps = brut.substr(fin_entetes + 4);
  return r;
}

Reponse demander(const Application& application, const std::string& requete) {
  Client client(application.port());
  client.envoyer(requete);
  return decouper(client.recevoir());
}

Reponse obtenir(const Application& application, const std::string& cible) {
  return demander(application, "GET " + cible + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

TEST(ApplicationHttp, serves_the_pages_directory_with_the_listed_headers_and_types) {
  Application application;
  struct Cas {
    const char* cible;
    const char* type;
    std::string corps;
  };
  const Cas cas[] = {
      {"/", "text/html", "<html><body>Accueil</body></html>"},
      {"/index.htm", "text/html", "<html><body>Accueil</body></html>"},
      {"/abc.Css", "text/css", "body { color: red; }"},
      {"/img/logo.png", "image/png", kPng},
      {"/notice.pdf?v=2", "application/pdf", "%PDF-1.4\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.cible);
    const Reponse r = obtenir(application, c.cible);
    EXPECT_EQ(r.statut, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.entete("Content-Type"), c.type);
    EXPECT_EQ(r.entete("Content-Length"), std::to_string(c.corps.size()));
    EXPECT_EQ(r.entete("Cache-Control"), "no-cache, must-revalidate");
    EXPECT_EQ(r.entete("Server").rfind("ThelvaneOSX ", 0), 0u) << r.entetes;
    // No cross-origin grant unless the site configures one.
    EXPECT_EQ(r.entetes.find("Access-Control-Allow-Origin"), std::string::npos);
    EXPECT_EQ(r.corps, c.corps);
  }
}

TEST(ApplicationHttp, never_serves_a_file_outside_the_pages_directory) {
  Application application;
  for (const char* cible : {"/../ThelvaneOSX.ini", "/%2E%2E/ThelvaneOSX.ini",
                            "/img/../../ThelvaneOSX.ini", "/%2Fetc%2Fpasswd"}) {
    SCOPED_TRACE(cible);
    const Reponse r = obtenir(application, cible);
    EXPECT_EQ(r.corps.find("Web_serveur_port"), std::string::npos) << r.corps;
    EXPECT_EQ(r.corps.find("root:"), std::string::npos);
    // The fallback page answers instead.
    EXPECT_NE(r.corps.find("serveur Web Brastoln"), std::string::npos) << r.corps;
  }
}

TEST(ApplicationHttp, runs_commands_by_url_and_answers_the_page_or_the_error_page) {
  Application application;
  // Sub-command P of the letter C answers its letter and the upper-cased parameter: the
  // page of letter P shows the text.
  Reponse r = obtenir(application, "/thelvaneshow?Cpabc");
  EXPECT_EQ(r.statut, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.entete("Content-Type"), "text/html");
  EXPECT_NE(r.corps.find("<p>ABC</p>"), std::string::npos) << r.corps;
  // An unknown sub-command ends on the kept error: the error page, status 500.
  r = obtenir(application, "/thelvanehide?C%FF");
  EXPECT_EQ(r.statut, "HTTP/1.1 500 Internal Server Error");
  EXPECT_NE(r.corps.find("stop.gif"), std::string::npos) << r.corps;
  EXPECT_NE(r.corps.find("non reconnue"), std::string::npos) << r.corps;
  // A letter that is no interaction: the bare text, no status line.
  Client client(application.port());
  client.envoyer("GET /thelvanehide?3 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.recevoir(), "EInteraction non reconnue");
}

TEST(ApplicationHttp, reads_writes_lists_and_removes_files_by_url_verbs) {
  Application application;
  Reponse r = obtenir(application, "/write?Flux=x.par&Obj=S&Key=K&Val=deux+mots");
  EXPECT_EQ(r.statut, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.corps, "deux mots");
  r = obtenir(application, "/READ?Flux=x.par&Obj=S&Key=K");
  EXPECT_EQ(r.corps, "deux mots");
  r = obtenir(application, "/read?Flux=x.par&Obj=S&Key=absente");
  EXPECT_EQ(r.statut, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(r.corps, "Erreur : valeur absente");
  r = obtenir(application, "/list?Flux=*.par");
  EXPECT_EQ(r.corps, "x.par\r");
  r = demander(application, "PUT /writebinary?Dir=Fichiers&Flux=b.bin HTTP/1.1\r\n"
                            "Content-Length: 3\r\n\r\n" + std::string("A\0B", 3));
  EXPECT_EQ(r.statut, "HTTP/1.1 200 OK");
  r = obtenir(application, "/readbinary?Dir=Fichiers&Flux=b.bin");
  EXPECT_EQ(r.entete("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.corps, std::string("A\0B", 3));
  r = obtenir(application, "/rename?Flux=x.par&Obj=y.par");
  EXPECT_EQ(r.corps,
            application.chemin("Interf/x.par") + " -> " + application.chemin("Interf/y.par"));
  r = obtenir(application, "/delete?Flux=y.par");
  EXPECT_EQ(r.corps, application.chemin("Interf/y.par") + " X");
  r = obtenir(application, "/delete?Flux=y.par");
  EXPECT_EQ(r.statut, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(r.corps, "Erreur : flux absent");
  // Names from the URL stay in their directories.
  for (const char* cible : {"/read?Flux=../ThelvaneOSX.ini", "/read?Dir=..&Flux=ThelvaneOSX.ini",
                            "/read?Flux=%2Fetc%2Fpasswd"}) {
    r = obtenir(application, cible);
    EXPECT_EQ(r.statut, "HTTP/1.1 404 Not Found") << cible;
  }
  r = obtenir(application, "/write?Flux=..%2Fevil.par&Obj=S&Key=K&Val=v");
  EXPECT_EQ(r.statut, "HTTP/1.1 403 Forbidden");
  EXPECT_FALSE(fs::exists(application.chemin("evil.par")));
}

TEST(ApplicationHttp, waits_for_a_body_announced_with_expect_and_answers_preflights) {
  Application application;
  Client client(application.port());
  client.envoyer(
      "PUT /write?Flux=c.txt HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(client.recevoir(25), "HTTP/1.1 100 Continue\r\n\r\n");
  client.envoyer("corps");
  EXPECT_EQ(decouper(client.recevoir()).statut, "HTTP/1.1 200 OK");
  EXPECT_EQ(lire_fichier(application.chemin("Interf/c.txt")), "corps");
  const Reponse r = demander(application, "OPTIONS / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(r.statut, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.entete("Content-Length"), "0");
}

TEST(ApplicationHttp, drops_a_client_that_never_finishes_its_request) {
  Application application;
  Client lent(application.port());
  lent.envoyer("GET / HTTP/1.1\r\nHost: loc");
  // The request deadline passes: the connection is ended without an answer...
  EXPECT_EQ(lent.recevoir(), "");
  EXPECT_TRUE(lent.ferme());
  // ...and the server goes on serving.
  EXPECT_EQ(obtenir(application, "/").statut, "HTTP/1.1 200 OK");
}

}  // namespace
