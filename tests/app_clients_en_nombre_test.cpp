// End to end: the headless application with both local servers on, among many clients that
// never end their requests (each sending a little every tenth of a second, fast enough for any
// minimal rate) and clients that never read their answers: a request that arrives whole is
// answered whatever they do. The checks are on the order of things (answered while the others
// still send or still hold unread answers), never on a time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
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
constexpr std::size_t kHuitMo = 8u << 20;
constexpr std::size_t kSeizeMo = 16u << 20;

// Both servers on with their default deadlines but a long answer deadline (a client that never
// reads is dropped only after it: here none is, so that each still holds its unread answer when
// the others are answered; or the one given, in seconds), and a request buffer room enough for
// READ:// of 8 MB.
class Application : public thelvane::test::ApplicationEnService {
 public:
  explicit Application(int delai_s = 600)
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Pages"}),
        tcp_(thelvane::test::port_libre()) {
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_taille=20480\r\n"
        "Serveur_Web=O\r\nWeb_serveur_port=" + std::to_string(port()) + "\r\n"
        "Web_serveur_delai=" + std::to_string(delai_s) + "\r\n"
        "Serveur_TCP=O\r\nServeur_port=" + std::to_string(tcp_) + "\r\nServeur_delai=" +
        std::to_string(delai_s) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFichiers=" + chemin("B2") +
        "\r\nPages=" + chemin("Pages") + "\r\n");
    thelvane::test::ecrire_fichier(chemin("Interf/huit.bin"), std::string(kHuitMo, 'h'));
    thelvane::test::ecrire_fichier(chemin("Interf/seize.bin"), std::string(kSeizeMo, 's'));
    thelvane::test::ecrire_fichier(chemin("Interf/h.par"), "[S]\r\nK=valeur\r\n");
    demarrer();
    for (int p : {port(), tcp_}) {
      const ClientBoucleLocale essai(p, 30s, 1s);
    }
  }
  int tcp() const { return tcp_; }

  // The honest requests, each on a connection of its own, each answered whole: an ECHO, a GET
  // of the fallback page and a SOAP read of a key (its return read by xmllint).
  void honnetes_repondues() const {
    {
      ClientBoucleLocale hote(tcp_, 60s, 120s);
      EXPECT_EQ(hote.demander("ECHO://honnete"), "OK/honnete" + kFin);
    }
    {
      ClientBoucleLocale navigateur(port(), 60s, 120s);
      navigateur.envoyer("GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                         "\r\n\r\n");
      const std::string page = navigateur.recevoir("</html>");
      EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page.substr(0, 200);
    }
    EXPECT_EQ(soap_lire_cle(), "valeur");
  }

 private:
  std::string soap_lire_cle() const {
    const std::string corps =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
        "<NS1:KOB_ReadFileString xmlns:NS1=\"urn:Thelvane-IThelvane\"><szDir>Interface</szDir>"
        "<szFile>h.par</szFile><szSection>S</szSection><szEntry>K</szEntry>"
        "</NS1:KOB_ReadFileString></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    ClientBoucleLocale client(port(), 60s, 120s);
    client.envoyer("POST /THELVANE.EXE/SOAP/ HTTP/1.1\r\nConnection: close\r\n"
                   "Content-Type: text/xml\r\nContent-Length: " + std::to_string(corps.size()) +
                   "\r\n\r\n" + corps);
    const std::string reponse = client.recevoir("</SOAP-ENV:Envelope>");
    const std::size_t debut = reponse.find("\r\n\r\n");
    if (debut == std::string::npos) return "<sans reponse>";
    const std::string fichier = chemin("reponse.xml");
    thelvane::test::ecrire_fichier(fichier, reponse.substr(debut + 4));
    std::string texte;
    if (thelvane::test::executer_commande(
            "xmllint --xpath \"string(//*[local-name()='return'])\" " +
                thelvane::test::entre_apostrophes(fichier),
            &texte) != 0)
      return "<invalide>";
    if (!texte.empty() && texte.back() == '\n') texte.pop_back();
    return texte;
  }

  int tcp_;
};

// A client whose socket takes almost nothing unread: its answer stays with the server.
int connecter_sans_lire(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int petit = 4096;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &petit, sizeof petit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return s;
}

// A client with the socket's usual buffers.
int connecter(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return s;
}

void envoyer_tout(int s, const std::string& octets) {
  EXPECT_EQ(send(s, octets.data(), octets.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(octets.size()));
}

// Reads what the server sends until it closes, `attendu` bytes came or nothing comes for 30 s.
std::string lire_jusqu_a(int s, std::size_t attendu) {
  std::string texte;
  std::vector<char> morceau(1 << 16);
  while (texte.size() < attendu) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = recv(s, morceau.data(), std::min(morceau.size(), attendu - texte.size()), 0);
    if (n <= 0) break;
    texte.append(morceau.data(), static_cast<std::size_t>(n));
  }
  return texte;
}

// Bytes waiting unread on the socket, and whether the server has ended it.
bool encore_ouverte(int s) {
  char octet;
  const ssize_t n = recv(s, &octet, 1, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// Clients that each begin a request that never ends, then send 64 more bytes of it every tenth
// of a second; one the server drops connects again and begins anew, so that `nombre` of them
// keep sending all along. Counts the drops.
class Ruisseaux {
 public:
  Ruisseaux(int port, std::string debut, int nombre) : port_(port), debut_(std::move(debut)) {
    flots_.resize(static_cast<std::size_t>(nombre));
    fil_ = std::thread([this] {
      const std::string goutte(64, 'r');
      while (!arret_) {
        for (Flot& f : flots_) servir(f, goutte);
        ++tours_;
        for (int i = 0; i < 4 && !arret_; ++i) std::this_thread::sleep_for(25ms);
      }
    });
  }
  ~Ruisseaux() {
    arret_ = true;
    fil_.join();
    for (Flot& f : flots_)
      if (f.socket >= 0) close(f.socket);
  }
  int tours() const { return tours_; }
  int coupes() const { return coupes_; }
  // The clients sending now (connected, their request begun).
  int en_cours() const { return en_cours_; }

 private:
  struct Flot {
    int socket = -1;
    bool commence = false;
  };
  void servir(Flot& f, const std::string& goutte) {
    if (f.socket < 0) {
      // Not waiting for the connection: the listening queue may be full for a while.
      f.socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port_));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      connect(f.socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
      f.commence = false;
      return;
    }
    const std::string& octets = f.commence ? goutte : debut_;
    const ssize_t n = send(f.socket, octets.data(), octets.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      if (!f.commence) ++en_cours_;
      f.commence = true;
      return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN || errno == EINPROGRESS)
      return;  // still connecting, or its socket full
    // Dropped by the server: it begins anew.
    if (f.commence) {
      --en_cours_;
      ++coupes_;
    }
    close(f.socket);
    f.socket = -1;
  }

  int port_;
  std::string debut_;
  std::vector<Flot> flots_;
  std::atomic<bool> arret_{false};
  std::atomic<int> tours_{0};
  std::atomic<int> coupes_{0};
  std::atomic<int> en_cours_{0};
  std::thread fil_;
};

// Ten TCP clients ask READ:// of an 8 MB file and a web client READBINARY? of a 16 MB one, none
// reading: an ECHO, a GET and a SOAP call are answered while every one of them still holds its
// unread answer; each then reads its answer whole, as it reads.
TEST(ClientsEnNombre, clients_that_never_read_hold_no_other_request_and_get_their_answer_as_they_read) {
  Application application;
  std::vector<int> lecteurs;
  for (int i = 0; i < 10; ++i) {
    lecteurs.push_back(connecter_sans_lire(application.tcp()));
    envoyer_tout(lecteurs.back(), "READ://huit.bin" + kFin);
  }
  const int navigateur = connecter_sans_lire(application.port());
  envoyer_tout(navigateur, "GET /readbinary?Flux=seize.bin HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(application.port()) + "\r\n\r\n");
  // Each has begun to get its answer: the server is sending to all of them.
  for (int s : lecteurs) EXPECT_EQ(lire_jusqu_a(s, 3), "OK/");
  EXPECT_EQ(lire_jusqu_a(navigateur, 12), "HTTP/1.1 200");

  application.honnetes_repondues();

  // Answered while every client that does not read still holds its unread answer.
  for (int s : lecteurs) EXPECT_TRUE(encore_ouverte(s));
  EXPECT_TRUE(encore_ouverte(navigateur));
  // Read now, each answer comes whole.
  for (int s : lecteurs) {
    const std::string reste = lire_jusqu_a(s, kHuitMo + kFin.size());
    EXPECT_EQ(reste.size(), kHuitMo + kFin.size());
    EXPECT_EQ(reste.find_first_not_of('h'), kHuitMo);
    EXPECT_EQ(reste.substr(kHuitMo), kFin);
    close(s);
  }
  const std::string page = lire_jusqu_a(navigateur, SIZE_MAX);
  const std::size_t corps = page.find("\r\n\r\n");
  ASSERT_NE(corps, std::string::npos);
  EXPECT_EQ(page.size() - corps - 4, kSeizeMo);
  close(navigateur);
}

// Reads what the server sends, `debit` bytes a second, until it closes, `attendu` bytes came or
// nothing comes for 30 s.
std::string lire_au_debit(int s, std::size_t attendu, std::size_t debit) {
  std::string texte;
  std::vector<char> morceau(4096);
  while (texte.size() < attendu) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = recv(s, morceau.data(), std::min(morceau.size(), attendu - texte.size()), 0);
    if (n <= 0) break;
    texte.append(morceau.data(), static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / debit));
  }
  return texte;
}

// With answer deadlines of one second, a TCP client and a web client that read their 8 MB
// answers steadily, but slower than the socket takes them from the server (which may then wait
// seconds before it can send more), are never taken for clients that read nothing: each gets its
// answer whole.
TEST(ClientsEnNombre, clients_that_read_slowly_but_steadily_get_their_whole_answer) {
  Application application(1);
  const int hote = connecter(application.tcp());
  envoyer_tout(hote, "READ://huit.bin" + kFin);
  const int navigateur = connecter(application.port());
  envoyer_tout(navigateur, "GET /readbinary?Flux=huit.bin HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(application.port()) + "\r\n\r\n");
  std::string page;
  std::thread web([&] { page = lire_au_debit(navigateur, SIZE_MAX, 700000); });
  const std::string reponse = lire_au_debit(hote, kHuitMo + 3 + kFin.size(), 700000);
  web.join();
  EXPECT_EQ(reponse.size(), 3 + kHuitMo + kFin.size());
  EXPECT_EQ(reponse.rfind("OK/", 0), 0u);
  EXPECT_EQ(reponse.find_first_not_of('h', 3), 3 + kHuitMo);
  const std::size_t corps = page.find("\r\n\r\n");
  ASSERT_NE(corps, std::string::npos);
  EXPECT_EQ(page.size() - corps - 4, kHuitMo);
  close(hote);
  close(navigateur);
}

// Two hundred clients a server keep sending requests that never end (a POST /writebinary of
// 16 MB on the web server, a WRITE:// on the TCP server): the connections past what a server
// holds are each taken in turn, the longest under way making room, and a whole request is
// answered meanwhile; nothing of theirs is written.
TEST(ClientsEnNombre, two_hundred_flowing_clients_a_server_never_keep_out_a_whole_request) {
  Application application;
  const std::string hote = "Host: 127.0.0.1:" + std::to_string(application.port()) + "\r\n";
  Ruisseaux web(application.port(),
                "POST /writebinary?Flux=ruisseau.bin HTTP/1.1\r\n" + hote +
                    "Content-Length: " + std::to_string(kSeizeMo) + "\r\n\r\n",
                200);
  Ruisseaux tcp(application.tcp(), "WRITE://ruisseau.bin/", 200);
  // Both servers hold all the connections they may, the others waiting to be taken.
  for (int i = 0; i < 600 && (web.en_cours() < 200 || tcp.en_cours() < 200); ++i)
    std::this_thread::sleep_for(50ms);
  const int tours = std::min(web.tours(), tcp.tours());
  for (int i = 0; i < 600 && std::min(web.tours(), tcp.tours()) < tours + 20; ++i)
    std::this_thread::sleep_for(50ms);
  // Also clients that never read their answers.
  std::vector<int> lecteurs;
  for (int i = 0; i < 10; ++i) {
    lecteurs.push_back(connecter_sans_lire(application.tcp()));
    envoyer_tout(lecteurs.back(), "READ://huit.bin" + kFin);
  }

  application.honnetes_repondues();

  // Answered while the flowing clients still flow: over a hundred of them a server are sending
  // (held by it or waiting in its listening queue).
  EXPECT_GT(web.en_cours(), 100);
  EXPECT_GT(tcp.en_cours(), 100);
  // Past what a server holds, connections were taken in turn: some of the flowing were dropped.
  EXPECT_GT(web.coupes(), 0);
  EXPECT_GT(tcp.coupes(), 0);
  for (int s : lecteurs) close(s);
  EXPECT_FALSE(thelvane::test::existe(application.chemin("Interf/ruisseau.bin")));
}

// The reader device's verbs by URL, which the server does not serve, are answered at once
// instead of being left without an answer on an open connection; two TCP requests sent in one
// write are each answered, in order, the second never written into the first one's file.
TEST(ClientsEnNombre, device_verbs_by_url_are_answered_and_two_requests_in_one_write_are_two) {
  Application application;
  const std::string hote = "Host: 127.0.0.1:" + std::to_string(application.port()) + "\r\n";
  for (const char* verbe : {"EXEC", "KILL", "READER_READ", "READER_WRITE", "exec"}) {
    SCOPED_TRACE(verbe);
    ClientBoucleLocale client(application.port(), 30s, 30s);
    client.envoyer(std::string("GET /") + verbe + "?x HTTP/1.1\r\n" + hote + "\r\n");
    const std::string reponse = client.recevoir();
    EXPECT_EQ(reponse.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << reponse;
    EXPECT_TRUE(client.ferme());
  }
  struct Cas {
    const char* nom;
    std::string ecriture;          // one write
    std::string reponses;          // everything answered, in order
    std::string p, q;              // p.txt and q.txt afterwards (empty: absent)
  };
  const std::string p = application.chemin("Interf/p.txt");
  const std::string q = application.chemin("Interf/q.txt");
  const Cas cas[] = {
      {"two writes", "WRITE://p.txt/un" + kFin + "WRITE://q.txt/deux" + kFin,
       "OK/" + p + kFin + "OK/" + q + kFin, "un", "deux"},
      {"a write and an echo", "WRITE://p.txt/trois" + kFin + "ECHO://quatre" + kFin,
       "OK/" + p + kFin + "OK/quatre" + kFin, "trois", ""},
      {"a terminator inside a file's bytes", "WRITE://p.txt/a" + kFin + "b c" + kFin,
       "OK/" + p + kFin, "a" + kFin + "b c", ""},
      {"a line holding a dot then a link in a file's text",
       "WRITE://p.txt/voir" + kFin + "https://www.ameli.fr/\r\nfin" + kFin, "OK/" + p + kFin,
       "voir" + kFin + "https://www.ameli.fr/\r\nfin", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::remove(p.c_str());
    std::remove(q.c_str());
    ClientBoucleLocale client(application.tcp(), 30s, 30s);
    client.envoyer(c.ecriture);
    std::string recu;
    while (recu.size() < c.reponses.size()) {
      const std::string morceau = client.recevoir(kFin);
      if (morceau.empty()) break;
      recu += morceau;
    }
    EXPECT_EQ(recu, c.reponses);
    EXPECT_EQ(thelvane::test::contenu_ou_vide(p), c.p);
    EXPECT_EQ(thelvane::test::contenu_ou_vide(q), c.q);
  }
}

}  // namespace
