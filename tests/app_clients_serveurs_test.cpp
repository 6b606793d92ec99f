// End to end: the headless application's local servers driven by clients nobody here wrote
// (ab, curl, python's http.client, nc) and by several clients at once. Concurrent and keep-alive
// clients get every answer, pipelined requests are answered in order, an answer after which the
// server closes says so, HEAD gets the head and a method the server does not serve gets 501; the
// TCP command server answers a newer client while an older one's request is under way, losing
// neither.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "application_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::ClientBoucleLocale;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kAccueil = "<html><body>Accueil</body></html>";
const std::string kStyle = "body { color: red; }";

// Both servers on free loopback ports, web keep-alive as asked, the Pages directory holding a
// home page and a style sheet. Ready once both servers take connections.
class Application : public thelvane::test::ApplicationEnService {
 public:
  explicit Application(bool keep_alive)
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Pages"}),
        tcp_(thelvane::test::port_libre()) {
    ecrire_fichier(chemin("Pages/Index.htm"), kAccueil);
    ecrire_fichier(chemin("Pages/ABC.CSS"), kStyle);
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_Web=O\r\n"
        "Web_serveur_port=" + std::to_string(port()) + "\r\n"
        "Web_serveur_keep_alive=" + (keep_alive ? "O" : "N") + "\r\n"
        "Serveur_TCP=O\r\nServeur_port=" + std::to_string(tcp_) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFichiers=" + chemin("B2") +
        "\r\nPages=" + chemin("Pages") + "\r\n[Terminal]\r\nAnalyse=O\r\n");
    demarrer();
    // A connection made and closed at once: each server listens.
    for (int p : {port(), tcp_}) {
      const ClientBoucleLocale essai(p, 30s, 1s);
    }
  }
  int tcp() const { return tcp_; }
  std::string url(const std::string& cible = "/") const {
    return "http://127.0.0.1:" + std::to_string(port()) + cible;
  }

 private:
  int tcp_;
};

// Runs a command line of the test; its output (standard output and error).
std::string sortie_de(const std::string& commande, int* etat = nullptr) {
  std::string sortie;
  const int e = executer_commande(commande, &sortie);
  if (etat != nullptr) *etat = e;
  return sortie;
}

// The value of a line "<name>   <value>" of ab's report.
std::string valeur_ab(const std::string& rapport, const std::string& nom) {
  const std::size_t debut = rapport.find("\n" + nom);
  if (debut == std::string::npos) return {};
  const std::size_t valeur = rapport.find_first_not_of(' ', debut + 1 + nom.size());
  return rapport.substr(valeur, rapport.find('\n', valeur) - valeur);
}

TEST(ClientsServeurs, ab_gets_every_answer_from_eight_clients_at_once) {
  for (bool keep_alive : {false, true}) {
    SCOPED_TRACE(keep_alive ? "keep-alive on" : "keep-alive off");
    Application application(keep_alive);
    for (const char* options : {"", "-k "}) {
      SCOPED_TRACE(options);
      int etat = -1;
      const std::string rapport = sortie_de(
          std::string("ab -q -s 20 -n 2000 -c 8 ") + options + application.url(), &etat);
      EXPECT_EQ(etat, 0) << rapport;
      EXPECT_EQ(valeur_ab(rapport, "Complete requests:"), "2000") << rapport;
      EXPECT_EQ(valeur_ab(rapport, "Failed requests:"), "0") << rapport;
      EXPECT_EQ(rapport.find("Non-2xx responses"), std::string::npos) << rapport;
    }
  }
}

// Six threads, each one http.client connection making four requests and reading each answer;
// prints the number of answers whole and right, and what went wrong.
constexpr const char* kClientsPython = R"(
import http.client, sys, threading
port, attendu = int(sys.argv[1]), sys.argv[2].encode()
bonnes, verrou = [], threading.Lock()
def client(n):
    c = http.client.HTTPConnection('127.0.0.1', port, timeout=20)
    for k in range(4):
        try:
            c.request('GET', '/')
            r = c.getresponse()
            corps = r.read()
            with verrou:
                bonnes.append(r.status == 200 and corps == attendu)
        except Exception as e:
            print('client', n, 'request', k, repr(e))
    c.close()
fils = [threading.Thread(target=client, args=(n,)) for n in range(6)]
for f in fils: f.start()
for f in fils: f.join()
print('answers', sum(bonnes))
)";

TEST(ClientsServeurs, six_keep_alive_clients_of_four_requests_each_get_every_answer) {
  for (bool keep_alive : {false, true}) {
    SCOPED_TRACE(keep_alive ? "keep-alive on" : "keep-alive off");
    Application application(keep_alive);
    const std::string sortie =
        sortie_de("python3 -c " + entre_apostrophes(kClientsPython) + " " +
                  std::to_string(application.port()) + " " + entre_apostrophes(kAccueil));
    EXPECT_EQ(sortie, "answers 24\n");
  }
}

TEST(ClientsServeurs, two_requests_pipelined_in_one_write_get_two_answers_in_order) {
  Application application(false);
  const std::string sortie = sortie_de(
      "printf 'GET / HTTP/1.1\\r\\n\\r\\nGET /abc.css HTTP/1.1\\r\\n\\r\\n' | "
      "nc -q5 127.0.0.1 " + std::to_string(application.port()));
  const std::size_t premiere = sortie.find("HTTP/1.1 200 OK\r\n");
  const std::size_t deuxieme = sortie.find("HTTP/1.1 200 OK\r\n", premiere + 1);
  ASSERT_NE(deuxieme, std::string::npos) << sortie;
  const std::size_t accueil = sortie.find(kAccueil);
  EXPECT_LT(premiere, accueil);
  EXPECT_LT(accueil, deuxieme);
  EXPECT_TRUE(sortie.ends_with("\r\n\r\n" + kStyle)) << sortie;
  // The first answer leaves the connection to the second; the second says it ends it.
  EXPECT_EQ(sortie.substr(0, deuxieme).find("Connection: close"), std::string::npos) << sortie;
  EXPECT_NE(sortie.find("Connection: close", deuxieme), std::string::npos) << sortie;
}

TEST(ClientsServeurs, the_server_closes_when_its_answer_says_so_and_serves_head_but_not_foo) {
  Application application(true);
  // Keep-alive is on, yet an HTTP/1.0 request and a request asking to close end the connection
  // with their answer, which says so.
  for (const char* requete : {"GET / HTTP/1.0\r\n\r\n",
                              "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"}) {
    SCOPED_TRACE(requete);
    ClientBoucleLocale client(application.port(), 30s, 5s);
    client.envoyer(requete);
    const std::string reponse = client.recevoir();
    EXPECT_TRUE(client.ferme()) << reponse;
    EXPECT_NE(reponse.find("\r\nConnection: close\r\n"), std::string::npos) << reponse;
    EXPECT_TRUE(reponse.ends_with(kAccueil)) << reponse;
  }
  const std::string url = entre_apostrophes(application.url());
  for (const char* options : {"--http1.0", "-H 'Connection: close'"}) {
    SCOPED_TRACE(options);
    const std::string trace = sortie_de("curl -sv -m 10 -o /dev/null " + std::string(options) +
                                        " " + url);
    EXPECT_NE(trace.find("< Connection: close"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("left intact"), std::string::npos) << trace;
  }
  // HEAD: the GET's head, its length included, and no body.
  int etat = -1;
  const std::string tete = sortie_de("curl -sS -m 10 -I " + url, &etat);
  EXPECT_EQ(etat, 0) << tete;
  EXPECT_EQ(tete.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << tete;
  EXPECT_NE(tete.find("Content-Length: " + std::to_string(kAccueil.size()) + "\r\n"),
            std::string::npos)
      << tete;
  EXPECT_TRUE(tete.ends_with("\r\n\r\n")) << tete;
  EXPECT_EQ(sortie_de("curl -s -m 10 -o /dev/null -w '%{http_code}' -X FOO " + url), "501");
}

TEST(ClientsServeurs, a_second_tcp_client_is_answered_while_the_first_ones_request_is_under_way) {
  Application application(false);
  ClientBoucleLocale premier(application.tcp(), 30s, 10s);
  premier.envoyer("ECHO://un");  // a request under way
  std::this_thread::sleep_for(100ms);
  ClientBoucleLocale second(application.tcp(), 30s, 10s);
  EXPECT_EQ(second.demander("ECHO://deux"), "OK/deux\r\n.\r\n");
  premier.envoyer("\r\n.\r\n");
  EXPECT_EQ(premier.recevoir("\r\n.\r\n"), "OK/un\r\n.\r\n");
  // Both stay connected for their next requests.
  EXPECT_EQ(second.demander("ECHO://trois"), "OK/trois\r\n.\r\n");
  EXPECT_EQ(premier.demander("ECHO://quatre"), "OK/quatre\r\n.\r\n");
  EXPECT_FALSE(premier.ferme());
  EXPECT_EQ(thelvane::test::contenu_ou_vide(application.chemin("Analyse.txt"))
                .find("Already connected and new connection"),
            std::string::npos);
}

}  // namespace
