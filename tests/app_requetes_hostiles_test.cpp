// End to end: the headless application with both local servers on, driven as a hostile peer
// would drive it: malformed command URLs and request lines, requests over the size cap, and the
// error file of a failed command with its XML form.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "serveurs_locaux_essai.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// Both servers on: the web server on port(), the TCP server on tcp(); one-second deadline for
// TCP, `delai_web` seconds and an 8 KB size cap for the web server; error files in XML too.
class Application : public thelvane::test::ApplicationEnService {
 public:
  explicit Application(int version_retour = 0, int delai_web = 1)
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Pages"}),
        tcp_(thelvane::test::port_libre()) {
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nFluxXML=O\r\n"
        "VersionRetour=" + std::to_string(version_retour) + "\r\n"
        "Serveur_Web=O\r\nWeb_serveur_port=" + std::to_string(port()) + "\r\n"
        "Web_serveur_delai=" + std::to_string(delai_web) + "\r\nWeb_serveur_taille_max=8\r\n"
        "Serveur_TCP=O\r\nServeur_port=" + std::to_string(tcp_) + "\r\nServeur_delai=1\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFichiers=" + chemin("B2") +
        "\r\nPages=" + chemin("Pages") + "\r\n");
    demarrer();
  }
  int tcp() const { return tcp_; }

  // The TCP answer to one request, on a connection of its own.
  std::string demander_tcp(const std::string& requete) const {
    thelvane::test::ClientBoucleLocale hote(tcp_, 30s, 30s);
    return hote.demander(requete);
  }
  // The application still serves: TCP answers TEST and the web server its fallback page.
  void repond_encore() const {
    const std::string test = demander_tcp("TEST://");
    EXPECT_EQ(test.rfind("OK/R\xE9ponse serveur ThelvaneOSX ", 0), 0u) << test;
    thelvane::test::ClientBoucleLocale client(port(), 30s, 30s);
    client.envoyer("GET /x HTTP/1.1\r\n\r\n");
    const std::string page = client.recevoir();
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
  }

 private:
  int tcp_;
};

std::size_t descripteurs_ouverts(pid_t pid) {
  std::size_t n = 0;
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (d == nullptr) return 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

TEST(RequetesHostiles, malformed_web_requests_get_an_answer_or_a_drop_and_the_server_goes_on) {
  Application application;
  struct Cas {
    const char* nom;
    std::string requete;
    std::string debut;  // what the answer starts with; empty: only that something ended it
  };
  const std::string nul("\0", 1);
  const Cas cas[] = {
      {"empty command, show", "GET /THELVANESHOW? HTTP/1.1\r\n\r\n", "EInteraction non reconnue"},
      {"empty command, hide, any case", "GET /thelvaneHide? HTTP/1.1\r\n\r\n",
       "EInteraction non reconnue"},
      {"empty command by POST", "POST /THELVANESHOW? HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
       "EInteraction non reconnue"},
      {"empty letter before the parameters", "GET /THELVANESHOW?&Template=x HTTP/1.1\r\n\r\n",
       "EInteraction non reconnue"},
      {"letter escaped to nothing", "GET /THELVANEHIDE?%00 HTTP/1.1\r\n\r\n",
       "EInteraction non reconnue"},
      {"acts marker after an unknown letter", "GET /THELVANESHOW?3/ACTES_ab HTTP/1.1\r\n\r\n",
       "EInteraction non reconnue"},
      {"lone question mark", "GET /? HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
      {"lone question mark as target", "GET ? HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"NUL bytes in the command", "GET /THELVANESHOW?" + nul + nul + " HTTP/1.1\r\n\r\n",
       "EInteraction non reconnue"},
      {"NUL byte in a verb's name", "GET /read?Flux=a" + nul + "b.par HTTP/1.1\r\n\r\n", ""},
      {"request line without a target", "GET  HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"method alone", "GET\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST without a target", "POST\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"slash alone, no version", "GET /\r\n\r\n", ""},
      {"10,000-character target", "GET /" + std::string(10000, 'A') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK"},
      {"10,000-character command",
       "GET /THELVANESHOW?3" + std::string(10000, 'P') + " HTTP/1.1\r\n\r\n",
       "EInteraction non reconnue"},
      {"relay without a host", "GET /PROXY?HTTPS:// HTTP/1.1\r\n\r\n", ""},
      {"JSON body cut short", "PUT /x HTTP/1.1\r\nContent-Length: 2\r\n\r\n{\"", ""},
      {"XML body cut short", "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\n<?", ""},
      {"SOAP call without a body", "POST /THELVANE.EXE/SOAP/ HTTP/1.1\r\n\r\n", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    thelvane::test::ClientBoucleLocale client(application.port(), 30s, 3s);
    client.envoyer_tant_que_possible(c.requete);
    const std::string recu = client.recevoir();
    EXPECT_TRUE(!recu.empty() || client.ferme()) << "neither an answer nor a drop";
    if (!c.debut.empty()) {
      EXPECT_EQ(recu.substr(0, c.debut.size()), c.debut) << recu;
    }
    application.repond_encore();
  }
}

TEST(RequetesHostiles, malformed_tcp_requests_get_an_answer_and_the_server_goes_on) {
  Application application;
  const std::string nul("\0", 1);
  struct Cas {
    std::string requete;
    std::string reponse;
  };
  const Cas cas[] = {
      {"EXEC://", "OK/"},
      {"EXEC://" + nul, "OK/"},  // the zero character adds no flag: nothing to run
      {"://", "KO/Commande non reconnue"},
      {nul + nul + "://" + nul, "KO/Commande non reconnue"},
      {"READSTRING://", "KO/Syntaxe de la commande incorrecte"},
      {"WRITESTRING://x.par", "KO/Syntaxe de la commande incorrecte"},
      {"READSTRING://x.par/S" + nul + "/K", "KO/Syntaxe de la commande incorrecte"},
      {std::string(10000, 'E') + "://", "KO/Commande non reconnue"},
      {"ECHO", "KO/Syntaxe de la commande incorrecte"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.requete.substr(0, 40));
    EXPECT_EQ(application.demander_tcp(c.requete), c.reponse + kFin);
    application.repond_encore();
  }
}

TEST(RequetesHostiles, a_client_past_the_size_cap_is_closed_at_once_and_its_descriptor_released) {
  // A long deadline: only the cap can end these connections quickly.
  Application application(0, 60);
  application.repond_encore();
  const std::size_t avant = descripteurs_ouverts(application.pid());
  ASSERT_GT(avant, 0u);
  const std::string morceau = "GET /" + std::string(16 * 1024, 'A');
  for (int i = 0; i < 1000; ++i) {
    thelvane::test::ClientBoucleLocale client(application.port(), 30s, 10s);
    // It goes on sending after the cap, never ending its request.
    client.envoyer_tant_que_possible(morceau);
    const auto debut = std::chrono::steady_clock::now();
    bool ferme = false;
    while (!ferme && std::chrono::steady_clock::now() - debut < 10s) {
      ferme = send(client.socket(), "AAAA", 4, MSG_NOSIGNAL) < 0;
      if (!ferme) {
        client.recevoir();
        ferme = client.ferme();
      }
    }
    ASSERT_TRUE(ferme) << "client " << i << " still connected";
  }
  application.repond_encore();
  EXPECT_LE(descripteurs_ouverts(application.pid()), avant + 2);
}

TEST(RequetesHostiles, the_result_of_a_sub_command_starts_with_its_letter_under_VersionRetour) {
  for (const int version : {0, 1}) {
    SCOPED_TRACE(version);
    Application application(version);
    EXPECT_EQ(application.demander_tcp("EXEC://CP"), (version == 1 ? "OK/CP" : "OK/P") + kFin);
  }
}

// Keys and values of a profile file: "section/key" -> value.
std::map<std::string, std::string> cles_par(const std::string& texte) {
  std::map<std::string, std::string> cles;
  std::string section;
  std::size_t i = 0;
  while (i < texte.size()) {
    std::size_t fin = texte.find_first_of("\r\n", i);
    if (fin == std::string::npos) fin = texte.size();
    const std::string ligne = texte.substr(i, fin - i);
    i = fin + 1;
    if (ligne.empty()) continue;
    if (ligne.front() == '[' && ligne.back() == ']') {
      section = ligne.substr(1, ligne.size() - 2);
    } else if (const std::size_t egal = ligne.find('='); egal != std::string::npos) {
      cles[section + "/" + ligne.substr(0, egal)] = ligne.substr(egal + 1);
    }
  }
  return cles;
}

std::string sans_entites(std::string t) {
  for (const auto& [entite, c] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (std::size_t p = 0; (p = t.find(entite, p)) != std::string::npos; p += c.size())
      t.replace(p, entite.size(), c);
  }
  return t;
}

// Keys and values of a flux file of plain sections: "<section>" lines, then "<key>value</key>".
std::map<std::string, std::string> cles_xml(const std::string& texte) {
  std::map<std::string, std::string> cles;
  std::vector<std::string> lignes;
  std::size_t i = 0;
  while (i < texte.size()) {
    std::size_t fin = texte.find('\r', i);
    if (fin == std::string::npos) fin = texte.size();
    lignes.push_back(texte.substr(i, fin - i));
    i = fin + 1;
  }
  std::string section;
  for (std::size_t n = 2; n + 1 < lignes.size(); ++n) {
    const std::string& l = lignes[n];
    const std::size_t ferme = l.find('>');
    if (l.rfind("</", 0) == 0 || ferme == std::string::npos) continue;
    const std::string nom = l.substr(1, ferme - 1);
    if (ferme + 1 == l.size()) {
      section = nom;
      continue;
    }
    const std::size_t fin_valeur = l.rfind("</");
    cles[section + "/" + nom] = sans_entites(l.substr(ferme + 1, fin_valeur - ferme - 1));
  }
  return cles;
}

// xmllint's verdict on a file: its exit status (0 well formed), run with an argument vector.
int xmllint(const std::string& chemin) {
  const pid_t pid = fork();
  if (pid == 0) {
    const char* const arguments[] = {"xmllint", "--noout", chemin.c_str(), nullptr};
    execvp("xmllint", const_cast<char* const*>(arguments));
    _exit(127);
  }
  int etat = 0;
  waitpid(pid, &etat, 0);
  return WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
}

TEST(RequetesHostiles, a_reported_error_leaves_its_file_and_a_well_formed_xml_twin) {
  Application application;
  // An unknown sub-command, named with bytes XML must escape, carry as they are, or cannot
  // carry at all.
  const std::string reponse = application.demander_tcp("EXECHIDE://C\xFF<&A>\xE9\x01");
  ASSERT_EQ(reponse.rfind("OK/E", 0), 0u) << reponse;
  const std::string par = lire_fichier(application.chemin("Interf/Erreurs.par"));
  const std::string xml = lire_fichier(application.chemin("Interf/Erreurs.xml"));
  ASSERT_FALSE(par.empty());
  ASSERT_FALSE(xml.empty()) << "no Erreurs.xml beside Erreurs.par";
  EXPECT_EQ(xmllint(application.chemin("Interf/Erreurs.xml")), 0) << xml;
  auto cles = cles_par(par);
  EXPECT_NE(cles.at("Erreur/Message").find("<&A>\xE9\x01"), std::string::npos) << par;
  // The same keys and values, but for the control character XML cannot carry.
  for (auto& [cle, valeur] : cles)
    for (char& c : valeur)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = '?';
  EXPECT_EQ(cles_xml(xml), cles) << xml;
  application.repond_encore();
}

// A SOAP call of KOB_WriteFileString into a file of the interface folder.
std::string appel_soap(const std::string& entetes, const std::string& fichier) {
  const std::string corps =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
      "<NS1:KOB_WriteFileString xmlns:NS1=\"urn:Thelvane-IThelvane\"><szDir>Interface</szDir>"
      "<szFile>" + fichier + "</szFile><szSection>S</szSection><szEntry>K</szEntry>"
      "<szContent>v</szContent></NS1:KOB_WriteFileString></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return "POST /THELVANE.EXE/SOAP/ HTTP/1.1\r\n" + entetes +
         "Content-Type: text/xml\r\nContent-Length: " + std::to_string(corps.size()) +
         "\r\n\r\n" + corps;
}

// A web page the user opens can make the browser send GETs and simple POSTs to the loopback,
// under its own Origin or (DNS rebinding) a Host of its own: every verb refuses such a request
// before it acts, the folders keep their bytes. Host programs (no Host and no Origin, or the
// right Host) and a browser on the server's own pages are served as before.
TEST(RequetesHostiles, foreign_hosts_and_other_sites_pages_are_refused_and_host_programs_served) {
  Application application(0, 30);
  const std::string port = std::to_string(application.port());
  thelvane::test::ecrire_fichier(application.chemin("Pages/Index.htm"), "<html>Accueil</html>");
  thelvane::test::ecrire_fichier(application.chemin("Interf/lu.par"), "[S]\r\nK=valeur-lue\r\n");
  // Each request as a page would have its browser send it, with the head lines given, and what
  // it leaves when served.
  struct Verbe {
    const char* nom;
    std::function<std::string(const std::string&)> requete;
    std::string fichier;   // the file it writes in the interface folder (empty: none)
    std::string contenu;   // what its answer holds when served
  };
  const std::string texte = "texte du corps";
  const std::vector<Verbe> verbes = {
      {"write?", [](const std::string& h) {
         return "GET /write?Flux=w.par&Obj=S&Key=K&Val=v HTTP/1.1\r\n" + h + "\r\n"; },
       "w.par", "v"},
      {"read?", [](const std::string& h) {
         return "GET /read?Flux=lu.par&Obj=S&Key=K HTTP/1.1\r\n" + h + "\r\n"; },
       "", "valeur-lue"},
      {"query keys", [](const std::string& h) {
         return "GET /x?flux=q.par&S/K=v HTTP/1.1\r\n" + h + "\r\n"; },
       "q.par", ""},
      {"thelvanehide?", [](const std::string& h) {
         return "GET /thelvanehide?Cpabc HTTP/1.1\r\n" + h + "\r\n"; },
       "", ""},
      {"POST /writebinary text/plain", [&](const std::string& h) {
         return "POST /writebinary?Flux=b.sh HTTP/1.1\r\n" + h +
                "Content-Type: text/plain\r\nContent-Length: " + std::to_string(texte.size()) +
                "\r\n\r\n" + texte; },
       "b.sh", ""},
      {"form fields", [](const std::string& h) {
         return "POST /x HTTP/1.1\r\n" + h + "Content-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 14\r\n\r\nflux=f.par&K=v"; },
       "", ""},
      {"SOAP", [](const std::string& h) { return appel_soap(h, "s.par"); }, "s.par", ""},
      {"OPTIONS", [](const std::string& h) { return "OPTIONS / HTTP/1.1\r\n" + h + "\r\n"; },
       "", ""},
  };
  const std::string interface = application.chemin("Interf");
  // The start-up's own files (the dialog markers) are there before the folder is taken.
  for (int i = 0; i < 100 && !thelvane::test::existe(interface + "/thelvanehide"); ++i)
    std::this_thread::sleep_for(100ms);
  application.repond_encore();
  const std::string avant = thelvane::test::empreintes(interface);
  const std::string etrangers[] = {
      "Origin: http://evil.example\r\n",
      "Host: evil.example:" + port + "\r\n",
      "Host: evil.example\r\n",
      "Host: 127.0.0.1:" + port + "\r\nOrigin: null\r\n",
      "Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:1\r\n",
      "Host: 127.0.0.1:" + port + "\r\nSec-Fetch-Site: cross-site\r\n",
  };
  for (const std::string& entetes : etrangers) {
    for (const Verbe& v : verbes) {
      SCOPED_TRACE(std::string(v.nom) + " with " + entetes);
      thelvane::test::ClientBoucleLocale client(application.port(), 30s, 10s);
      client.envoyer(v.requete(entetes));
      const std::string reponse = client.recevoir();
      EXPECT_EQ(reponse.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << reponse;
      EXPECT_EQ(reponse.find("valeur-lue"), std::string::npos);
    }
  }
  EXPECT_EQ(thelvane::test::empreintes(interface), avant);

  // Host programs, and a browser on the server's own page (loaded from its address bar, then
  // its same-origin requests).
  const std::string siens[] = {
      "",
      "Host: 127.0.0.1:" + port + "\r\n",
      "Host: localhost:" + port + "\r\nOrigin: http://localhost:" + port +
          "\r\nSec-Fetch-Site: same-origin\r\n",
  };
  for (const std::string& entetes : siens) {
    for (const Verbe& v : verbes) {
      SCOPED_TRACE(std::string(v.nom) + " with " + entetes);
      if (!v.fichier.empty()) std::remove(application.chemin("Interf/" + v.fichier).c_str());
      thelvane::test::ClientBoucleLocale client(application.port(), 30s, 10s);
      client.envoyer(v.requete(entetes));
      const std::string reponse = client.recevoir();
      EXPECT_EQ(reponse.find("403 Forbidden"), std::string::npos) << reponse;
      if (!v.contenu.empty()) {
        EXPECT_NE(reponse.find(v.contenu), std::string::npos) << reponse;
      }
      if (!v.fichier.empty()) {
        EXPECT_TRUE(thelvane::test::existe(application.chemin("Interf/" + v.fichier)));
      }
    }
  }
  // An HTTP/1.0 client without Host, and the page the browser loads from its address bar.
  {
    thelvane::test::ClientBoucleLocale client(application.port(), 30s, 10s);
    client.envoyer("GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(client.recevoir().find("<html>Accueil</html>"), std::string::npos);
  }
  {
    thelvane::test::ClientBoucleLocale client(application.port(), 30s, 10s);
    client.envoyer("GET / HTTP/1.1\r\nHost: localhost:" + port +
                   "\r\nSec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n\r\n");
    EXPECT_NE(client.recevoir().find("<html>Accueil</html>"), std::string::npos);
  }
  application.repond_encore();
}

// How long a client lasted sending one byte of `octets` every `pas` before the server dropped
// it (it closed the connection, or a send failed); the whole time given when it never did.
std::chrono::steady_clock::duration goutte_a_goutte(int port, const std::string& debut,
                                                    const std::string& octets,
                                                    std::chrono::milliseconds pas) {
  thelvane::test::ClientBoucleLocale client(port, 30s, 10s);
  client.envoyer(debut);
  const auto depart = std::chrono::steady_clock::now();
  for (const char octet : octets) {
    if (send(client.socket(), &octet, 1, MSG_NOSIGNAL) != 1) break;
    pollfd p{client.socket(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(pas.count())) > 0) {
      char c;
      if (recv(client.socket(), &c, 1, MSG_DONTWAIT) <= 0) break;
    }
  }
  return std::chrono::steady_clock::now() - depart;
}

// A client dribbling its request (one byte every half second) is dropped once its head is not
// whole within the deadline counted from its start, or once its body (a TCP command likewise)
// flows below the minimal rate; another client is answered meanwhile.
TEST(RequetesHostiles, a_client_dribbling_its_request_is_dropped_and_another_is_answered) {
  // Web deadline 3 s, TCP deadline 1 s.
  Application application(0, 3);
  const std::string port = std::to_string(application.port());
  const std::string gouttes(60, 'a');  // 30 s of dribbling at most
  struct Cas {
    const char* nom;
    int port;
    std::string debut;
  };
  const Cas cas[] = {
      {"HTTP head", application.port(), "GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\nX-A: "},
      {"HTTP body", application.port(),
       "PUT /writebinary?Flux=lent.bin HTTP/1.1\r\nContent-Length: 4000\r\n\r\n"},
      {"TCP command", application.tcp(), "ECHO://"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::chrono::steady_clock::duration duree{};
    std::thread goutte([&] { duree = goutte_a_goutte(c.port, c.debut, gouttes, 500ms); });
    std::this_thread::sleep_for(500ms);
    // Another client, on the same server, answered while the dribbler is there or once it is
    // dropped.
    const auto depart = std::chrono::steady_clock::now();
    if (c.port == application.port()) {
      thelvane::test::ClientBoucleLocale autre(application.port(), 30s, 20s);
      autre.envoyer("GET /x HTTP/1.1\r\n\r\n");
      EXPECT_EQ(autre.recevoir().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    } else {
      EXPECT_EQ(application.demander_tcp("ECHO://ok"), "OK/ok" + kFin);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - depart, 15s);
    goutte.join();
    EXPECT_LT(duree, 15s) << "the dribbler was never dropped";
  }
  EXPECT_FALSE(thelvane::test::existe(application.chemin("Interf/lent.bin")));
  application.repond_encore();
}

// Under a deadline setting of an hour, a client dribbling its head still holds the web server
// no longer than the head's own bound (20 s from its start, a second more for every 500 bytes):
// another client is answered then.
TEST(RequetesHostiles, a_dribbled_head_is_bounded_whatever_the_deadline_setting) {
  Application application(0, 3600);
  const std::string debut =
      "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(application.port()) + "\r\nX-A: ";
  std::chrono::steady_clock::duration duree{};
  std::thread goutte([&] {
    duree = goutte_a_goutte(application.port(), debut, std::string(100, 'a'), 500ms);
  });
  std::this_thread::sleep_for(500ms);
  const auto depart = std::chrono::steady_clock::now();
  thelvane::test::ClientBoucleLocale autre(application.port(), 30s, 40s);
  autre.envoyer("GET /x HTTP/1.1\r\n\r\n");
  EXPECT_EQ(autre.recevoir().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  const auto attente = std::chrono::steady_clock::now() - depart;
  goutte.join();
  EXPECT_GT(duree, 15s);
  EXPECT_LT(duree, 30s) << "the dribbler held the server past the head's bound";
  EXPECT_LT(attente, 30s);
}

}  // namespace
