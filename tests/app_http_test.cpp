// End to end: the headless application started with its local HTTP server on a free loopback
// port, driven by a browser's and a host program's requests over real sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// The application folder: the bundle copied from the build, the working directories, a Pages
// directory, and a profile turning the web server on with a one-second request deadline; the
// application runs on it until the object ends.
class Application : public thelvane::test::ApplicationEnService {
 public:
  Application()
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Pages", "Pages/img"}) {
    ecrire_fichier(chemin("Pages/Index.htm"), "<html><body>Accueil</body></html>");
    ecrire_fichier(chemin("Pages/ABC.CSS"), "body { color: red; }");
    ecrire_fichier(chemin("Pages/img/logo.png"), kPng);
    ecrire_fichier(chemin("Pages/notice.pdf"), "%PDF-1.4\n");
    ecrire_fichier(chemin("Pages/ThelvaneP.htm"), "<html><body><p>%_1</p></body></html>");
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_Web=O\r\n"
        "Web_serveur_port=" + std::to_string(port()) + "\r\nWeb_serveur_delai=1\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFichiers=" + chemin("B2") +
        "\r\nPages=" + chemin("Pages") + "\r\n");
    demarrer();
  }
};

// One connection to the server, made once the application listens.
class Client : public thelvane::test::ClientBoucleLocale {
 public:
  explicit Client(int port) : ClientBoucleLocale(port, 30s, 30s) {}
  // Everything received until the server ends the connection (or `attendu` bytes arrived).
  std::string recevoir(std::size_t attendu = SIZE_MAX) { return ClientBoucleLocale::recevoir({}, attendu); }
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
  return demander(application, "GET " + cible + " HTTP/1.1\r\nHost: localhost:" +
                                    std::to_string(application.port()) + "\r\n\r\n");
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
