#include "sockets_tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "chaines.h"
#include "traces.h"

namespace {

using Horloge = std::chrono::steady_clock;

// The process-wide client socket; -1 when none. Sends on it end by the deadline when one is set
// (milliseconds of the steady clock; 0: none).
struct EtatClient {
  int socket = -1;
  int64_t echeance_envoi_ms = 0;
};

EtatClient& client() {
  static EtatClient e;
  return e;
}

int64_t maintenant_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now().time_since_epoch())
      .count();
}

// Waits on one descriptor (poll: any descriptor number, however many the process holds);
// 1 ready, 0 time-out, -1 failure. A negative delay waits without end.
int attendre(int socket, short evenement, int delai_ms) {
  if (socket < 0) return -1;
  pollfd p{socket, evenement, 0};
  for (;;) {
    const int n = poll(&p, 1, delai_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    return n > 0 ? 1 : 0;
  }
}

int attendre_lecture(int socket, int secondes) {
  const int delai = secondes < 0 ? 0 : std::min(secondes, INT_MAX / 1000) * 1000;
  return attendre(socket, POLLIN, delai);
}

// The end of the run as the shell tells it; null until installed.
std::atomic<TcpClient_FinDemandee> fin_demandee{nullptr};

bool execution_finie() {
  const TcpClient_FinDemandee f = fin_demandee.load();
  return f != nullptr && f();
}

// Waits on one descriptor until `echeance_ms` (0: none). With `regarder_fin` the wait goes by
// slices of at most kTcpTrancheMs and the end of the run is looked at between them: a peer that
// stalls cannot hold a program asked to end. 1 ready; 0 the deadline passed (errno ETIMEDOUT)
// or the run ended (errno ECANCELED); -1 failure. Past the deadline nothing more is waited
// for, ready or not: a peer that takes a few bytes now and then cannot stretch it.
int attendre_borne(int socket, short evenement, int64_t echeance_ms, bool regarder_fin) {
  for (;;) {
    if (echeance_ms > 0 && maintenant_ms() >= echeance_ms) {
      errno = ETIMEDOUT;
      return 0;
    }
    int64_t delai = -1;
    if (echeance_ms > 0) delai = std::max<int64_t>(echeance_ms - maintenant_ms(), 0);
    if (regarder_fin) delai = delai < 0 ? kTcpTrancheMs : std::min(delai, kTcpTrancheMs);
    const int n = attendre(socket, evenement, static_cast<int>(std::min<int64_t>(delai, INT_MAX)));
    if (n != 0) return n;
    if (regarder_fin && execution_finie()) {
      errno = ECANCELED;
      return 0;
    }
  }
}

// Sends every byte: a send the kernel takes in part goes on with the rest, an interrupted one is
// made again, and a socket whose buffer is full is waited on until it takes more. The wait ends
// at `echeance_ms` (0: no deadline); a blocking socket whose own send time-out passed without a
// byte taken has failed too. With `regarder_fin` (the client's sends) the socket is waited on by
// slices and the wait also ends with the run: a peer that stops reading cannot hold a program
// asked to end. True when all was sent; errno tells a failure.
bool envoyer_tout(int socket, const void* octets, int64_t longueur, int64_t echeance_ms,
                  bool regarder_fin) {
  const char* p = static_cast<const char*>(octets);
  std::size_t reste = longueur < 0 ? 0 : static_cast<std::size_t>(longueur);
  const int drapeaux = fcntl(socket, F_GETFL);
  const bool bloquante = drapeaux >= 0 && (drapeaux & O_NONBLOCK) == 0;
  // With a deadline, or the end of the run to look at, the send never blocks: the socket is
  // waited on with poll.
  const int sans_attente = echeance_ms > 0 || regarder_fin ? MSG_DONTWAIT : 0;
  while (reste > 0) {
    const ssize_t n = send(socket, p, reste, MSG_NOSIGNAL | sans_attente);
    if (n > 0) {
      p += n;
      reste -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A blocking socket without deadline reports this only when its own send time-out passed
      // without progress: the peer does not read.
      if (bloquante && sans_attente == 0) return false;
      if (attendre_borne(socket, POLLOUT, echeance_ms, regarder_fin) <= 0) return false;
      continue;
    }
    if (n == 0) errno = EPIPE;
    return false;
  }
  return true;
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
  if (socket < 0 || !envoyer_tout(socket, octets, longueur, 0, false)) {
    Trace_Analyse("\n>>> Erreur write = %s\n", std::strerror(socket < 0 ? EBADF : errno));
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
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return kTcpClientPasDeSocket;
  // The connection is waited on by slices, the end of the run looked at between them (a host
  // that never answers holds it until the system gives up, a program asked to end no longer);
  // the socket then blocks again, as the exchanges expect.
  int erreur = 0;
  if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    erreur = errno;
    if (erreur == EINPROGRESS) {
      socklen_t taille = sizeof erreur;
      if (attendre_borne(s, POLLOUT, 0, true) <= 0 ||
          getsockopt(s, SOL_SOCKET, SO_ERROR, &erreur, &taille) != 0)
        erreur = errno;
    }
  }
  const int drapeaux = erreur == 0 ? fcntl(s, F_GETFL) : -1;
  if (erreur == 0 && (drapeaux < 0 || fcntl(s, F_SETFL, drapeaux & ~O_NONBLOCK) != 0))
    erreur = errno;
  if (erreur != 0) {
    Trace_Analyse("KO connect:%s\n", std::strerror(erreur));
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
  // Without a socket nothing left: a failure, never a success.
  if (s < 0) return kTcpClientErreurEnvoi;
  return envoyer_tout(s, octets, longueur, client().echeance_envoi_ms, true)
             ? kTcpClientOk
             : kTcpClientErreurEnvoi;
}

void TcpClient_DefinirEcheanceEnvoi(int64_t echeance_ms) {
  client().echeance_envoi_ms = echeance_ms < 0 ? 0 : echeance_ms;
}

int64_t TcpClient_HorlogeMs() { return maintenant_ms(); }

uint16_t TcpClient_Attendre(int secondes) {
  const int s = client().socket;
  if (s < 0) return 0;
  // A delay of 0 looks without waiting.
  if (secondes <= 0) return attendre(s, POLLIN, 0) > 0 ? 1 : 0;
  const int64_t delai = static_cast<int64_t>(secondes) * 1000;
  return attendre_borne(s, POLLIN, maintenant_ms() + delai, true) > 0 ? 1 : 0;
}

int TcpClient_AttendrePret(int fd, short evenement, int64_t echeance_ms) {
  return attendre_borne(fd, evenement, echeance_ms, true);
}

TcpClient_FinDemandee TcpClient_DefinirFinDemandee(TcpClient_FinDemandee fin) {
  return fin_demandee.exchange(fin);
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
