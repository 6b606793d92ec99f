#pragma once
// TCP over BSD sockets (IPv4, stream sockets).
//
// Server side: plain descriptors kept by the caller (negative: none). The command server and the
// local HTTP server open their listening sockets with them and serve their clients with them.
// A listening socket is bound to the loopback address unless the caller names another address.
//
// Client transport: one client socket for the whole process (-1: none), used by one exchange at
// a time; the transport tables let a caller swap the plain operations for TLS ones of the same
// shapes. Client results are 16-bit codes, 0 being success.
//
// Delays are whole seconds; 0 polls without waiting. Failures are logged to the analysis trace
// with the system's error text where the operations say so; nothing is retried.
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Server side.

inline constexpr int kTcpPasDeSocket = -1;    // no socket could be created
inline constexpr int kTcpEchecEcoute = -2;    // bind or listen failed
inline constexpr int kTcpFileEcoute = 128;    // listen backlog
inline constexpr const char* kTcpAdresseBoucle = "127.0.0.1";

// Opens a listening socket on the port of the loopback address (address reuse on, backlog 128),
// logging "Socket TCP sur port %d\n". The descriptor, -1 or -2.
int TcpServeur_Ouvrir(int port);
// The same on the IPv4 address given in dotted form (null or empty: loopback); -2 as well when
// the address is not a dotted IPv4 address.
int TcpServeur_OuvrirAdresse(const char* adresse, int port);
// Closes the descriptor when it is not negative.
void TcpServeur_Fermer(int socket);
// 1 when the descriptor is not negative, else 0.
int TcpServeur_Valide(int socket);
// The accepted client's descriptor, or -1.
int TcpServeur_Accepter(int ecoute);
// 1 when a connection is waiting within the delay; 0 on time-out, failed wait ("\n>>> Erreur
// select accepting = %s\n" logged) or negative descriptor.
int TcpServeur_AttendreClient(int ecoute, int secondes);
// 1 when data can be read within the delay; 0 on time-out, failed wait or negative descriptor.
int TcpServeur_AttendreDonnees(int socket, int secondes);
// One receive of at most *taille bytes: 1 with *taille the count (0 when the peer closed); 0 on
// failure with *taille 0 ("\n>>> Erreur read = %s\n" logged).
int TcpServeur_Lire(int socket, void* tampon, int32_t* taille);
// Sends the whole length, going on after a partial send and an interrupted one (a full buffer of
// a non-blocking socket waited on), never raising SIGPIPE: 1 when every byte was sent, 0 when
// the socket failed, the descriptor is negative or the socket's own send time-out passed with
// nothing taken ("\n>>> Erreur write = %s\n" logged).
int TcpServeur_Ecrire(int socket, const void* octets, int64_t longueur);

// ---------------------------------------------------------------------------------------------
// Client transport.

inline constexpr uint16_t kTcpClientOk = 0;
inline constexpr uint16_t kTcpClientHoteInconnu = 2;
inline constexpr uint16_t kTcpClientPasDeSocket = 3;
inline constexpr uint16_t kTcpClientConnexionImpossible = 4;
inline constexpr uint16_t kTcpClientErreurReception = 5;
inline constexpr uint16_t kTcpClientErreurEnvoi = 6;
// Receive chunks: look ahead up to 4097 bytes, read up to 4096 at a time.
inline constexpr int32_t kTcpMorceauReception = 4096;
// At most this many bytes are taken by one receive-all: a peer that keeps sending cannot hold
// it (and grow its block) without end; what is left stays pending for the next receive.
inline constexpr int64_t kTcpReceptionMaxParAppel = 64 * kTcpMorceauReception;

// The longest a client wait (a connection, a send to a peer that does not read, a wait for data)
// goes without looking at the end of the run.
inline constexpr int64_t kTcpTrancheMs = 1000;

// The end of the application's run (a quit request, SIGTERM), as the shell that keeps it
// answers. Once it answers true, a client wait ends, failed, within kTcpTrancheMs: whatever a
// peer does, a program asked to end is not held until an exchange's deadline. The waits go on
// as long as it answers false, and their deadlines keep their meaning.
using TcpClient_FinDemandee = bool (*)();
// Installs the end of the run's question (null: none, the waits end only as their peers and
// deadlines say); answers the previous one.
TcpClient_FinDemandee TcpClient_DefinirFinDemandee(TcpClient_FinDemandee fin);
// Waits on a client descriptor for `evenement` until `echeance_ms` (TcpClient_HorlogeMs; 0: no
// deadline), by slices of kTcpTrancheMs, the end of the run looked at between them. 1 ready (or in
// error); 0 the deadline passed or the run ended; -1 failure.
int TcpClient_AttendrePret(int fd, short evenement, int64_t echeance_ms);

// Closes any open client socket, resolves the host (IPv4) and connects to its first address:
// 0 ("OK connect" on standard output); 2 host not resolved; 3 no socket; 4 connection failed
// or the run ended while it was made ("KO connect:%s\n" logged, the socket closed).
uint16_t TcpClient_Connecter(const char* hote, int port);
// Sends the whole length as TcpServeur_Ecrire does: 0 when every byte was sent; 6 when the send
// failed, the deadline below passed first, the run ended while the peer took nothing, or there
// is no socket.
uint16_t TcpClient_Envoyer(const void* octets, int64_t longueur);
// The time by which the client socket's sends must end, in milliseconds of TcpClient_HorlogeMs
// (0: none, a send then waits as long as the peer takes bytes). An exchange that must end by a
// deadline sets it, so that a peer that stops reading cannot hold a send.
void TcpClient_DefinirEcheanceEnvoi(int64_t echeance_ms);
// The steady clock in milliseconds (not the time of day).
int64_t TcpClient_HorlogeMs();
// 1 when data can be read within the delay; 0 on time-out, failed wait, the end of the run (see
// below) or without socket.
uint16_t TcpClient_Attendre(int secondes);
// One receive of at most `taille` bytes: 0 with *nombre the count (0 when the peer closed);
// 5 on failure with *nombre 0; 0 without socket, *nombre untouched.
uint16_t TcpClient_RecevoirBloc(void* tampon, int32_t taille, int32_t* nombre);
// Appends everything pending to the growable block (malloc family, grown by Memoire_Ajouter),
// at most kTcpReceptionMaxParAppel bytes a call (the rest stays pending for the next call):
// 0 done (also without socket); 5 on failure (a connection reset by the peer included),
// *utilise reset to 0.
uint16_t TcpClient_Recevoir(void** bloc, uint64_t* capacite, uint64_t* utilise);
// Closes the client socket when there is one; 0.
uint16_t TcpClient_Fermer();

// Transport tables: operation slots of the client shapes, starting with the plain operations.
struct TcpClient_OperationsBloc {
  uint16_t (*connecter)(const char* hote, int port);
  uint16_t (*envoyer)(const void* octets, int64_t longueur);
  uint16_t (*recevoir_bloc)(void* tampon, int32_t taille, int32_t* nombre);
  uint16_t (*fermer)();
};
struct TcpClient_OperationsFlux {
  uint16_t (*connecter)(const char* hote, int port);
  uint16_t (*envoyer)(const void* octets, int64_t longueur);
  uint16_t (*attendre)(int secondes);
  uint16_t (*recevoir)(void** bloc, uint64_t* capacite, uint64_t* utilise);
  uint16_t (*fermer)();
};
extern TcpClient_OperationsBloc TcpClient_TableBloc;
extern TcpClient_OperationsFlux TcpClient_TableFlux;
