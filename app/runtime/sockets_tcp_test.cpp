#include "sockets_tcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

int port_de(int socket) {
  sockaddr_in a{};
  socklen_t taille = sizeof a;
  EXPECT_EQ(getsockname(socket, reinterpret_cast<sockaddr*>(&a), &taille), 0);
  return ntohs(a.sin_port);
}

uint32_t adresse_de(int socket) {
  sockaddr_in a{};
  socklen_t taille = sizeof a;
  EXPECT_EQ(getsockname(socket, reinterpret_cast<sockaddr*>(&a), &taille), 0);
  return ntohl(a.sin_addr.s_addr);
}

// Whether the peer acknowledged every byte sent on `socket` within a minute: its kernel then
// holds them all in its receive queue, however late its network processing ran.
bool tout_acquitte(int socket) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    int non_acquittes = 0;
    if (::ioctl(socket, SIOCOUTQ, &non_acquittes) != 0) return false;
    if (non_acquittes == 0) return true;
    if (std::chrono::steady_clock::now() >= fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The client transport's own descriptor: the socket whose local end is the server side's peer.
int socket_client_de(int serveur) {
  sockaddr_in pair{};
  socklen_t taille = sizeof pair;
  if (getpeername(serveur, reinterpret_cast<sockaddr*>(&pair), &taille) != 0) return -1;
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in a{};
    taille = sizeof a;
    if (fd != serveur && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &taille) == 0 &&
        a.sin_family == AF_INET && a.sin_port == pair.sin_port &&
        a.sin_addr.s_addr == pair.sin_addr.s_addr)
      return fd;
  }
  return -1;
}

// A listening socket with one client connected through the client transport, and the server's
// side of that connection.
struct Connexion {
  int ecoute = TcpServeur_Ouvrir(0);
  int serveur = -1;
  Connexion() {
    EXPECT_GE(ecoute, 0);
    EXPECT_EQ(TcpClient_Connecter("localhost", port_de(ecoute)), kTcpClientOk);
    EXPECT_EQ(TcpServeur_AttendreClient(ecoute, 5), 1);
    serveur = TcpServeur_Accepter(ecoute);
    EXPECT_GE(serveur, 0);
  }
  ~Connexion() {
    TcpClient_Fermer();
    TcpServeur_Fermer(serveur);
    TcpServeur_Fermer(ecoute);
  }
};

TEST(TcpServeur, listens_on_the_loopback_and_reopens_the_same_port_after_a_close) {
  const int premier = TcpServeur_Ouvrir(0);
  ASSERT_GE(premier, 0);
  EXPECT_EQ(adresse_de(premier), INADDR_LOOPBACK);
  const int port = port_de(premier);
  TcpServeur_Fermer(premier);
  const int second = TcpServeur_Ouvrir(port);
  EXPECT_GE(second, 0);
  EXPECT_EQ(TcpServeur_OuvrirAdresse("127.0.0.1", port), kTcpEchecEcoute);  // port in use
  TcpServeur_Fermer(second);
  EXPECT_EQ(TcpServeur_OuvrirAdresse("pas une adresse", 0), kTcpEchecEcoute);
  EXPECT_EQ(TcpServeur_Valide(-1), 0);
  EXPECT_EQ(TcpServeur_Valide(0), 1);
  EXPECT_EQ(TcpServeur_AttendreDonnees(-1, 0), 0);
  EXPECT_EQ(TcpServeur_AttendreClient(-1, 0), 0);
}

TEST(TcpServeur, reads_and_writes_a_connection_and_sees_the_peer_close) {
  Connexion c;
  EXPECT_EQ(TcpServeur_AttendreDonnees(c.serveur, 0), 0);
  EXPECT_EQ(TcpClient_Envoyer("bonjour", 7), kTcpClientOk);
  EXPECT_EQ(TcpServeur_AttendreDonnees(c.serveur, 5), 1);
  char tampon[16];
  int32_t taille = sizeof tampon;
  EXPECT_EQ(TcpServeur_Lire(c.serveur, tampon, &taille), 1);
  EXPECT_EQ(std::string(tampon, static_cast<std::size_t>(taille)), "bonjour");

  EXPECT_EQ(TcpServeur_Ecrire(c.serveur, "retour", 6), 1);
  EXPECT_EQ(TcpClient_Attendre(5), 1);
  int32_t nombre = -1;
  EXPECT_EQ(TcpClient_RecevoirBloc(tampon, sizeof tampon, &nombre), kTcpClientOk);
  EXPECT_EQ(std::string(tampon, static_cast<std::size_t>(nombre)), "retour");

  TcpClient_Fermer();
  taille = sizeof tampon;
  EXPECT_EQ(TcpServeur_Lire(c.serveur, tampon, &taille), 1);
  EXPECT_EQ(taille, 0);
  EXPECT_EQ(TcpServeur_Lire(-1, tampon, &taille), 0);
}

TEST(TcpClient, works_without_a_socket_and_reports_unknown_hosts) {
  TcpClient_Fermer();
  // Nothing can leave without a socket: the send says so.
  EXPECT_EQ(TcpClient_Envoyer("x", 1), kTcpClientErreurEnvoi);
  EXPECT_EQ(TcpClient_Attendre(0), 0);
  int32_t nombre = 42;
  char tampon[4];
  EXPECT_EQ(TcpClient_RecevoirBloc(tampon, sizeof tampon, &nombre), kTcpClientOk);
  EXPECT_EQ(nombre, 42);
  EXPECT_EQ(TcpClient_Connecter("hote.invalid", 80), kTcpClientHoteInconnu);
  EXPECT_EQ(TcpClient_Envoyer("x", 1), kTcpClientErreurEnvoi);  // still no socket

  const int ecoute = TcpServeur_Ouvrir(0);
  const int port = port_de(ecoute);
  TcpServeur_Fermer(ecoute);
  EXPECT_EQ(TcpClient_Connecter("127.0.0.1", port), kTcpClientConnexionImpossible);
  EXPECT_EQ(TcpClient_Attendre(0), 0);
}

TEST(TcpClient, receives_everything_pending_in_chunks_of_at_most_4096_bytes) {
  Connexion c;
  std::string envoi(10000, '\0');
  for (std::size_t i = 0; i < envoi.size(); ++i) envoi[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(TcpServeur_Ecrire(c.serveur, envoi.data(), static_cast<int64_t>(envoi.size())), 1);
  // The whole block sits in the client's socket before the receive.
  ASSERT_TRUE(tout_acquitte(c.serveur));
  ASSERT_EQ(TcpClient_Attendre(5), 1);
  void* bloc = nullptr;
  uint64_t capacite = 0;
  uint64_t utilise = 0;
  EXPECT_EQ(TcpClient_Recevoir(&bloc, &capacite, &utilise), kTcpClientOk);
  EXPECT_EQ(utilise, envoi.size());
  EXPECT_EQ(std::string(static_cast<char*>(bloc), utilise), envoi);
  // The peer closed: a receive adds nothing.
  TcpServeur_Fermer(c.serveur);
  c.serveur = -1;
  EXPECT_EQ(TcpClient_Recevoir(&bloc, &capacite, &utilise), kTcpClientOk);
  EXPECT_EQ(utilise, envoi.size());
  std::free(bloc);
}

// A peer that keeps sending must not hold one receive (and grow its block) for as long as it
// sends: a receive takes a bounded amount and returns; what it leaves stays pending for the
// caller's next wait and receive, and the pieces put back together are what was sent.
TEST(TcpClient, a_receive_takes_a_bounded_amount_and_leaves_the_rest_pending) {
  Connexion c;
  const int client = socket_client_de(c.serveur);
  ASSERT_GE(client, 0);
  // Room for more than one receive's worth in the client's socket.
  const int place = 4 << 20;
  ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVBUF, &place, sizeof place), 0);
  constexpr auto kMax = static_cast<uint64_t>(kTcpReceptionMaxParAppel);
  std::string envoi(kMax + 1000, '\0');
  for (std::size_t i = 0; i < envoi.size(); ++i) envoi[i] = static_cast<char>('a' + i % 23);
  ASSERT_EQ(TcpServeur_Ecrire(c.serveur, envoi.data(), static_cast<int64_t>(envoi.size())), 1);
  ASSERT_TRUE(tout_acquitte(c.serveur));
  int en_attente = 0;
  ASSERT_EQ(::ioctl(client, FIONREAD, &en_attente), 0);
  ASSERT_EQ(static_cast<std::size_t>(en_attente), envoi.size());

  void* bloc = nullptr;
  uint64_t capacite = 0;
  uint64_t utilise = 0;
  for (const uint64_t attendu : {kMax, kMax + 1000}) {
    SCOPED_TRACE(attendu);
    ASSERT_EQ(TcpClient_Attendre(5), 1);
    EXPECT_EQ(TcpClient_Recevoir(&bloc, &capacite, &utilise), kTcpClientOk);
    EXPECT_EQ(utilise, attendu);
  }
  EXPECT_EQ(std::string(static_cast<char*>(bloc), utilise), envoi);
  EXPECT_EQ(TcpClient_Attendre(0), 0);
  std::free(bloc);
}

// A connection that the peer resets is lost, not closed in order: both receives report the
// failure (the receive-all also forgets what it had gathered), never a quiet end.
TEST(TcpClient, a_connection_reset_by_the_peer_is_a_receive_failure) {
  const struct {
    const char* nom;
    uint16_t (*recevoir)(uint64_t* utilise);
  } cas[] = {
      {"bloc",
       [](uint64_t* utilise) {
         char tampon[64];
         int32_t nombre = 7;
         const uint16_t r = TcpClient_RecevoirBloc(tampon, sizeof tampon, &nombre);
         *utilise = static_cast<uint64_t>(nombre);
         return r;
       }},
      {"tout",
       [](uint64_t* utilise) {
         void* bloc = std::malloc(16);
         uint64_t capacite = 16;
         *utilise = 5;  // bytes of an earlier receive
         const uint16_t r = TcpClient_Recevoir(&bloc, &capacite, utilise);
         std::free(bloc);
         return r;
       }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Connexion connexion;
    const linger coupure{1, 0};  // closing sends a reset
    ASSERT_EQ(setsockopt(connexion.serveur, SOL_SOCKET, SO_LINGER, &coupure, sizeof coupure), 0);
    TcpServeur_Fermer(connexion.serveur);
    connexion.serveur = -1;
    ASSERT_EQ(TcpClient_Attendre(5), 1);
    uint64_t utilise = 0;
    EXPECT_EQ(c.recevoir(&utilise), kTcpClientErreurReception);
    EXPECT_EQ(utilise, 0u);
  }
}

// A peer with a tiny receive buffer that reads slowly: the kernel takes each send in part (the
// writer's send time-out, as the servers set it, returns what was taken so far). Every byte must
// still arrive, in order; a peer that stops reading makes the write fail instead of hanging or
// reporting a success, and a peer gone makes it fail without the signal that would end the
// process.
std::string motif(std::size_t taille) {
  std::string s(taille, '\0');
  for (std::size_t i = 0; i < taille; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

// Small segments and a small receive buffer, set before the connection is made so that the
// window and the segment size agree: the peer's window holds a few segments and refills as the
// reader takes bytes (a window smaller than one loopback segment would stall on probes).
void petite_reception(int s) {
  const int petit = 8192, segment = 1024;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVBUF, &petit, sizeof petit), 0);
  ASSERT_EQ(setsockopt(s, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment), 0);
}

void petit_envoi(int s) {
  const int petit = 8192;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_SNDBUF, &petit, sizeof petit), 0);
}

// Reads `attendu` bytes from `s` in small pieces with pauses, or until the peer ends.
std::string lire_lentement(int s, std::size_t attendu, int octets_par_lecture, int pause_ms) {
  std::string recu;
  const timeval limite{10, 0};  // a writer that gave up does not leave the reader waiting
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
  std::vector<char> b(static_cast<std::size_t>(octets_par_lecture));
  while (recu.size() < attendu) {
    const ssize_t n = ::recv(s, b.data(), b.size(), 0);
    if (n <= 0) break;
    recu.append(b.data(), static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
  return recu;
}

TEST(TcpServeur, a_write_to_a_slow_reader_goes_on_after_each_partial_send) {
  struct Paire {
    int ecoute = TcpServeur_Ouvrir(0), client = ::socket(AF_INET, SOCK_STREAM, 0), serveur = -1;
    ~Paire() {
      TcpServeur_Fermer(serveur);
      TcpServeur_Fermer(ecoute);
      ::close(client);
    }
  } c;
  ASSERT_GE(c.ecoute, 0);
  const int client = c.client;
  ASSERT_NO_FATAL_FAILURE(petite_reception(client));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_de(c.ecoute)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  c.serveur = TcpServeur_Accepter(c.ecoute);
  ASSERT_GE(c.serveur, 0);
  ASSERT_NO_FATAL_FAILURE(petit_envoi(c.serveur));
  // Longer than the small window's stalls (delayed acknowledgements, window probes), shorter
  // than the whole transfer at the reader's pace: the kernel returns partial sends.
  const timeval delai{0, 500 * 1000};
  ASSERT_EQ(setsockopt(c.serveur, SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof delai), 0);
  const std::string envoi = motif(384 * 1024);
  std::string recu;
  std::thread lecteur([&] { recu = lire_lentement(client, envoi.size(), 512, 2); });
  const int r = TcpServeur_Ecrire(c.serveur, envoi.data(), static_cast<int64_t>(envoi.size()));
  lecteur.join();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(recu.size(), envoi.size());
  EXPECT_TRUE(recu == envoi);

  // The reader stops: the write ends in failure once the socket's send time-out passes idle.
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(TcpServeur_Ecrire(c.serveur, envoi.data(), static_cast<int64_t>(envoi.size())), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(30));
  EXPECT_EQ(TcpServeur_Ecrire(-1, "x", 1), 0);
}

TEST(TcpClient, a_send_goes_on_after_partial_sends_and_fails_at_its_deadline_or_a_closed_peer) {
  {
    const int ecoute = TcpServeur_Ouvrir(0);
    ASSERT_GE(ecoute, 0);
    // The listening socket's options pass to the connection it accepts.
    ASSERT_NO_FATAL_FAILURE(petite_reception(ecoute));
    ASSERT_EQ(TcpClient_Connecter("127.0.0.1", port_de(ecoute)), kTcpClientOk);
    struct Serveur {
      int ecoute, s;
      ~Serveur() {
        TcpClient_Fermer();
        TcpServeur_Fermer(s);
        TcpServeur_Fermer(ecoute);
      }
    } c{ecoute, TcpServeur_Accepter(ecoute)};
    ASSERT_GE(c.s, 0);
    const int client = socket_client_de(c.s);
    ASSERT_GE(client, 0);
    ASSERT_NO_FATAL_FAILURE(petit_envoi(client));
    const std::string envoi = motif(256 * 1024);
    // A deadline far enough: the slow reader takes everything before it.
    TcpClient_DefinirEcheanceEnvoi(TcpClient_HorlogeMs() + 60 * 1000);
    std::string recu;
    std::thread lecteur([&] { recu = lire_lentement(c.s, envoi.size(), 512, 2); });
    EXPECT_EQ(TcpClient_Envoyer(envoi.data(), static_cast<int64_t>(envoi.size())), kTcpClientOk);
    lecteur.join();
    EXPECT_TRUE(recu == envoi) << recu.size();

    // The reader stops: the send fails at its deadline.
    TcpClient_DefinirEcheanceEnvoi(TcpClient_HorlogeMs() + 300);
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_EQ(TcpClient_Envoyer(envoi.data(), static_cast<int64_t>(envoi.size())),
              kTcpClientErreurEnvoi);
    const auto duree = std::chrono::steady_clock::now() - debut;
    EXPECT_GE(duree, std::chrono::milliseconds(250));
    EXPECT_LT(duree, std::chrono::seconds(10));
    TcpClient_DefinirEcheanceEnvoi(0);
  }
  // The peer gone: a failure, and no SIGPIPE (the test program would end with it).
  Connexion c;
  TcpServeur_Fermer(c.serveur);
  c.serveur = -1;
  const std::string envoi = motif(64 * 1024);
  uint16_t r = kTcpClientOk;
  for (int i = 0; i < 50 && r == kTcpClientOk; ++i) {
    r = TcpClient_Envoyer(envoi.data(), static_cast<int64_t>(envoi.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(r, kTcpClientErreurEnvoi);
}

TEST(TcpClient, transport_tables_start_with_the_plain_operations) {
  EXPECT_EQ(TcpClient_TableBloc.connecter, TcpClient_Connecter);
  EXPECT_EQ(TcpClient_TableBloc.recevoir_bloc, TcpClient_RecevoirBloc);
  EXPECT_EQ(TcpClient_TableFlux.attendre, TcpClient_Attendre);
  EXPECT_EQ(TcpClient_TableFlux.recevoir, TcpClient_Recevoir);
  EXPECT_EQ(TcpClient_TableFlux.fermer, TcpClient_Fermer);
}

}  // namespace
