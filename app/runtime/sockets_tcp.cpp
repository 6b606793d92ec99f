#include "sockets_tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "chaines.h"
#include "traces.h"

namespace {

// The process-wide client socket; -1 when none.
struct EtatClient {
  int socket = -1;
};

EtatClient& client() {
  static EtatClient e;
  return e;
}

// select on one descriptor for reading; 1 ready, 0 time-out, -1 failure.
int attendre_lecture(int socket, int secondes) {
  if (socket < 0 || socket >= FD_SETSIZE) return -1;
  fd_set lecture;
  FD_ZERO(&lecture);
  FD_SET(socket, &lecture);
  timeval delai{secondes < 0 ? 0 : secondes, 0};
  const int n = select(socket + 1, &lecture, nullptr, nullptr, &delai);
  if (n < 0) return -1;
  return n > 0 ? 1 : 0;
}

}  // namespace

int TcpServeur_Ouvrir(int port) { return TcpServeur_OuvrirAdresse(nullptr, port); }

int TcpServeur_OuvrirAdresse(const char* adresse, int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kTcpPasDeSocket;
  const int oui = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  const char* texte = adresse == nullptr || adresse[0] == '\0' ? kTcpAdresseBoucle : adresse;
  if (inet_pton(AF_INET, texte, &a.sin_addr) != 1 ||
      bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return kTcpEchecEcoute;
  }
  sockaddr_in lie{};
  socklen_t taille = sizeof lie;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&lie), &taille) == 0)
    Trace_Analyse("Socket TCP sur port %d\n", static_cast<int>(ntohs(lie.sin_port)));
  if (listen(s, kTcpFileEcoute) != 0) {
    close(s);
    return kTcpEchecEcoute;
  }
  return s;
}

void TcpServeur_Fermer(int socket) {
  if (socket >= 0) close(socket);
}

int TcpServeur_Valide(int socket) { return socket >= 0 ? 1 : 0; }

int TcpServeur_Accepter(int ecoute) {
  sockaddr_in pair{};
  socklen_t taille = sizeof pair;
  const int s = accept4(ecoute, reinterpret_cast<sockaddr*>(&pair), &taille, SOCK_CLOEXEC);
  return s < 0 ? -1 : s;
}

int TcpServeur_AttendreClient(int ecoute, int secondes) {
  if (ecoute < 0) return 0;
  const int n = attendre_lecture(ecoute, secondes);
  if (n < 0) Trace_Analyse("\n>>> Erreur select accepting = %s\n", std::strerror(errno));
  return n > 0 ? 1 : 0;
}

int TcpServeur_AttendreDonnees(int socket, int secondes) {
  if (socket < 0) return 0;
  return attendre_lecture(socket, secondes) > 0 ? 1 : 0;
}

int TcpServeur_Lire(int socket, void* tampon, int32_t* taille) {
  const ssize_t n = recv(socket, tampon, *taille < 0 ? 0 : static_cast<std::size_t>(*taille), 0);
  if (n < 0) {
    Trace_Analyse("\n>>> Erreur read = %s\n", std::strerror(errno));
    *taille = 0;
    return 0;
  }
  *taille = static_cast<int32_t>(n);
  return 1;
}

int TcpServeur_Ecrire(int socket, const void* octets, int64_t longueur) {
  if (longueur < 0) longueur = 0;
  if (send(socket, octets, static_cast<std::size_t>(longueur), MSG_NOSIGNAL) < 0) {
    Trace_Analyse("\n>>> Erreur write = %s\n", std::strerror(errno));
    return 0;
  }
  return 1;
}

uint16_t TcpClient_Connecter(const char* hote, int port) {
  TcpClient_Fermer();
  addrinfo indices{};
  indices.ai_family = AF_INET;
  indices.ai_socktype = SOCK_STREAM;
  addrinfo* adresses = nullptr;
  if (hote == nullptr || getaddrinfo(hote, nullptr, &indices, &adresses) != 0 ||
      adresses == nullptr)
    return kTcpClientHoteInconnu;
  sockaddr_in a{};
  std::memcpy(&a, adresses->ai_addr, sizeof a);
  freeaddrinfo(adresses);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kTcpClientPasDeSocket;
  if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    Trace_Analyse("KO connect:%s\n", std::strerror(errno));
    close(s);
    return kTcpClientConnexionImpossible;
  }
  client().socket = s;
  std::printf("OK connect\n");
  std::fflush(stdout);
  return kTcpClientOk;
}

uint16_t TcpClient_Envoyer(const void* octets, int64_t longueur) {
  const int s = client().socket;
  if (s < 0) return kTcpClientOk;
  if (longueur < 0) longueur = 0;
  if (send(s, octets, static_cast<std::size_t>(longueur), MSG_NOSIGNAL) < 0)
    return kTcpClientErreurEnvoi;
  return kTcpClientOk;
}

uint16_t TcpClient_Attendre(int secondes) {
  const int s = client().socket;
  if (s < 0) return 0;
  return attendre_lecture(s, secondes) > 0 ? 1 : 0;
}

uint16_t TcpClient_RecevoirBloc(void* tampon, int32_t taille, int32_t* nombre) {
  const int s = client().socket;
  if (s < 0) return kTcpClientOk;
  const ssize_t n = recv(s, tampon, taille < 0 ? 0 : static_cast<std::size_t>(taille), 0);
  if (n < 0) {
    *nombre = 0;
    return kTcpClientErreurReception;
  }
  *nombre = static_cast<int32_t>(n);
  return kTcpClientOk;
}

uint16_t TcpClient_Recevoir(void** bloc, uint64_t* capacite, uint64_t* utilise) {
  const int s = client().socket;
  if (s < 0) return kTcpClientOk;
  char apercu[kTcpMorceauReception + 1];
  const uint64_t debut = *utilise;
  for (;;) {
    // Looking ahead tells whether more than one chunk is pending; a failed look-ahead counts as
    // "more", so the loop reads again (and the read reports the failure).
    const ssize_t vu = recv(s, apercu, sizeof apercu, MSG_PEEK);
    const int erreur_apercu = vu < 0 ? errno : 0;
    const ssize_t n = recv(s, apercu, kTcpMorceauReception, 0);
    // The system reports a connection's error once: when the look-ahead took it (a reset), the
    // read that follows sees an orderly end, which is still the failure.
    const bool erreur_prise = n == 0 && vu < 0 && erreur_apercu != EINTR;
    if (n < 0 || erreur_prise ||
        (n > 0 && Memoire_Ajouter(bloc, capacite, *utilise, apercu, static_cast<uint64_t>(n)) ==
                      0)) {
      *utilise = 0;
      return kTcpClientErreurReception;
    }
    *utilise += static_cast<uint64_t>(n);
    if (n == 0 || (vu >= 0 && vu < static_cast<ssize_t>(sizeof apercu))) return kTcpClientOk;
    // A peer that keeps sending would hold the loop without end: past the bound, the rest
    // stays pending and the caller's next wait sees it at once.
    if (*utilise - debut >= static_cast<uint64_t>(kTcpReceptionMaxParAppel)) return kTcpClientOk;
  }
}

uint16_t TcpClient_Fermer() {
  if (client().socket >= 0) {
    close(client().socket);
    client().socket = -1;
  }
  return kTcpClientOk;
}

TcpClient_OperationsBloc TcpClient_TableBloc{TcpClient_Connecter, TcpClient_Envoyer,
                                             TcpClient_RecevoirBloc, TcpClient_Fermer};
TcpClient_OperationsFlux TcpClient_TableFlux{TcpClient_Connecter, TcpClient_Envoyer,
                                             TcpClient_Attendre, TcpClient_Recevoir,
                                             TcpClient_Fermer};
