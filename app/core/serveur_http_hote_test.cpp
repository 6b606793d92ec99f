#include <gtest/gtest.h>

#include <string>

#include "commande_essai_test.h"
#include "serveur_http_interne.h"

using thelvane::test::ecrire_fichier;
using thelvane::web::AdresseServeur;
using thelvane::web::requete_etrangere;

namespace {

class HoteRequete : public essai_commande::CommandeEssai {};

std::string requete(const std::string& entetes) {
  return "GET /write?Flux=x.par&Obj=S&Key=K&Val=v HTTP/1.1\r\n" + entetes + "\r\n";
}

// A request names the server (or names nothing) and comes from no other site's page: served;
// anything else refused before it acts.
TEST_F(HoteRequete, only_requests_that_name_this_server_from_its_own_pages_are_served) {
  const AdresseServeur boucle{"127.0.0.1", "", 8080};
  struct Cas {
    const char* nom;
    std::string entetes;
    bool servie;
  };
  const Cas cas[] = {
      // Host programs: no Host (HTTP/1.0), or the right one.
      {"no header at all", "", true},
      {"Host address and port", "Host: 127.0.0.1:8080\r\n", true},
      {"Host localhost, any case", "Host: LocalHost:8080\r\n", true},
      {"Host [::1]", "Host: [::1]:8080\r\n", true},
      {"blanks around the value", "Host:   127.0.0.1:8080  \r\n", true},
      {"header name in lower case", "host: localhost:8080\r\n", true},
      {"LF line ends", "Host: localhost:8080\nAccept: */*\n", true},
      // The server's own pages, and the user's own address bar.
      {"own origin", "Host: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\n", true},
      {"own origin by name", "Origin: http://localhost:8080\r\nSec-Fetch-Site: same-origin\r\n",
       true},
      {"typed by the user", "Host: localhost:8080\r\nSec-Fetch-Site: none\r\n", true},
      // DNS rebinding and other hosts.
      {"foreign name", "Host: evil.example:8080\r\n", false},
      {"foreign name, no port", "Host: evil.example\r\n", false},
      {"right name, other port", "Host: localhost:8081\r\n", false},
      {"right name, no port (80)", "Host: localhost\r\n", false},
      {"other loopback address", "Host: 127.0.0.2:8080\r\n", false},
      {"name ending like localhost", "Host: evil.localhost.example:8080\r\n", false},
      {"empty Host", "Host:\r\n", false},
      {"port not a number", "Host: localhost:80a\r\n", false},
      {"port out of range", "Host: localhost:999999\r\n", false},
      {"bracket never closed", "Host: [::1:8080\r\n", false},
      {"Host twice", "Host: localhost:8080\r\nHost: evil.example:8080\r\n", false},
      // Pages of other origins.
      {"foreign origin", "Origin: http://evil.example\r\n", false},
      {"foreign origin, right Host", "Host: 127.0.0.1:8080\r\nOrigin: http://evil.example\r\n",
       false},
      {"opaque origin", "Origin: null\r\n", false},
      {"same host, other port", "Origin: http://127.0.0.1:9000\r\n", false},
      {"https scheme", "Origin: https://127.0.0.1:8080\r\n", false},
      {"origin with a path", "Origin: http://127.0.0.1:8080/x\r\n", false},
      {"origin with credentials", "Origin: http://evil@127.0.0.1:8080\r\n", false},
      {"cross-site fetch", "Sec-Fetch-Site: cross-site\r\n", false},
      {"same-site fetch (another port)", "Sec-Fetch-Site: same-site\r\n", false},
      {"header folded under another line", "Accept: */*\r\n Origin: http://evil.example\r\n",
       false},
      // A header after the end of the head belongs to the body.
      {"Origin in the body", "\r\nOrigin: http://evil.example\r\n", true},
      // A Referer alone shows the page the request came from.
      {"own page as Referer", "Referer: http://127.0.0.1:8080/index.htm?x=1\r\n", true},
      {"own origin as Referer", "Referer: http://localhost:8080\r\n", true},
      {"foreign Referer", "Referer: http://evil.example/page.html\r\n", false},
      {"foreign Referer, right Host",
       "Host: 127.0.0.1:8080\r\nReferer: https://evil.example/\r\n", false},
      {"Referer of another port", "Referer: http://127.0.0.1:9000/\r\n", false},
      {"Referer with credentials", "Referer: http://127.0.0.1:8080@evil.example/\r\n", false},
      {"Referer without a scheme", "Referer: evil.example/page\r\n", false},
      {"Referer twice",
       "Referer: http://127.0.0.1:8080/\r\nReferer: http://evil.example/\r\n", false},
      {"own Origin over a foreign Referer",
       "Origin: http://127.0.0.1:8080\r\nReferer: http://evil.example/\r\n", true},
      {"same-origin fetch over a foreign Referer",
       "Sec-Fetch-Site: same-origin\r\nReferer: http://evil.example/\r\n", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string r = requete(c.entetes);
    EXPECT_EQ(requete_etrangere(r, boucle) == nullptr, c.servie);
  }
}

TEST_F(HoteRequete, another_listening_address_and_its_name_are_the_servers_own) {
  const AdresseServeur poste{"192.0.2.7", "poste.cabinet", 80};
  EXPECT_EQ(requete_etrangere(requete("Host: 192.0.2.7\r\n"), poste), nullptr);
  EXPECT_EQ(requete_etrangere(requete("Host: 192.0.2.7:80\r\n"), poste), nullptr);
  EXPECT_EQ(requete_etrangere(requete("Host: POSTE.cabinet\r\n"), poste), nullptr);
  EXPECT_EQ(requete_etrangere(requete("Origin: http://poste.cabinet\r\n"), poste), nullptr);
  // Loopback names do not reach a server that does not listen there.
  EXPECT_NE(requete_etrangere(requete("Host: localhost\r\n"), poste), nullptr);
  EXPECT_NE(requete_etrangere(requete("Host: [::1]\r\n"), poste), nullptr);
  EXPECT_NE(requete_etrangere(requete("Host: 192.0.2.8\r\n"), poste), nullptr);
  // Listening on every address: any address of the machine, never a name.
  const AdresseServeur partout{"0.0.0.0", "", 8080};
  EXPECT_EQ(requete_etrangere(requete("Host: 198.51.100.4:8080\r\n"), partout), nullptr);
  EXPECT_NE(requete_etrangere(requete("Host: evil.example:8080\r\n"), partout), nullptr);
}

TEST_F(HoteRequete, an_origin_the_site_grants_is_served_and_a_wildcard_grants_none) {
  const AdresseServeur boucle{"127.0.0.1", "", 8080};
  const std::string intranet = "Origin: http://intranet.cabinet:3000\r\nSec-Fetch-Site: cross-site\r\n";
  EXPECT_NE(requete_etrangere(requete(intranet), boucle), nullptr);
  ecrire_fichier(dossier_ / "Entete_HTTP.par",
                 "X-Autre: 1\r\nAccess-Control-Allow-Origin: http://intranet.cabinet:3000\r\n");
  EXPECT_EQ(requete_etrangere(requete(intranet), boucle), nullptr);
  EXPECT_NE(requete_etrangere(requete("Origin: http://evil.example\r\n"), boucle), nullptr);
  ecrire_fichier(dossier_ / "Entete_HTTP.par", "Access-Control-Allow-Origin: *\r\n");
  EXPECT_NE(requete_etrangere(requete(intranet), boucle), nullptr);
}

}  // namespace
