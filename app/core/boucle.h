#pragma once
// The worker thread and its main loop. All the application's work runs on this one thread:
// the clients of the TCP command server and of the local HTTP server, and the pending command
// codes that the user interface sets, each numbered command going to the dispatcher.
//
// Each pass of the loop waits in one poll() (over both listening sockets, every connection,
// and a wake-up descriptor written whenever a command code is stored: idle, it uses no
// processor time), then, without ever waiting for a client:
//   1. receives once from every connection that has bytes (or has closed): the bytes are
//      appended to that connection's request, put to its server's end test, and a request that
//      is whole waits its turn;
//   2. accepts the connections waiting on each server (the bytes a new client has already sent
//      are received at once, as in step 1);
//   3. serves exactly one of: the request that became whole first on the TCP server, else on the
//      web server, each handled by its server's handler; else the oldest pending command code,
//      taken at once: a positive code runs the command, then the posted messages are drained (a
//      negative code only drains).
// The handlers and the commands run one at a time, on this thread; the reading of requests
// goes on for every client at once between them, so that a request that has arrived whole is
// answered whatever the other clients do (a client dribbling its head holds none but itself).
//
// Connections: each server holds up to kBoucleConnexionsMax at once, each with its own request
// buffer and its own deadlines (kept by the same poll(), see serveur_commun). A newer
// connection past that number waits in the listening queue until one of them ends, or until
// one has been silent for the one-second wait a client is given (nothing received since it
// connected, its time in the listening queue counted, since its last bytes or since its last
// answer) with no request of its own in hand: the longest silent is then closed to make room
// ("Already connected and new connection" in the analysis trace), with whatever part of a
// request it had begun.
//
// Request reading, the same for both servers: receives of at most 4 096 bytes appended to the
// connection's buffer until the server's end test holds; a receive of 0 bytes (peer closed or
// failure) closes that client and calls no handler. The handler gets the request in one buffer
// per server kept for the thread's life (`Serveur_taille` of "Paramètres" in kilobytes, default
// 512; it grows and never shrinks). A server whose requests may follow one another in one
// write (HTTP pipelining) has its end test cut the length to the first request: the bytes after
// it stay with the connection as the start of its next request, taken in a later pass, in
// order. A client the server drops (at its accept, while its request is read, or by its
// handler) is closed at once: a peer that goes on sending never keeps its descriptor.
//
// Pending command codes are kept in the order they were stored (at most kBoucleCodesEnAttente
// at once): codes typed or clicked faster than the commands run are each run, in order. A code
// stored while a command runs runs after it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The next pending command code: 0 none; stored by the main thread (menu items, zones, key
// monitor, card watch), taken by the worker. Store codes through DefinirCommandeEnAttente,
// which keeps them in order and wakes the worker; a plain store of 0 drops every pending code.
extern std::atomic<int32_t> CommandeEnAttente;
void DefinirCommandeEnAttente(int32_t code);
// The same with the command's parameter, as a caller sets it before it posts a command: the
// worker makes it the command parameter (DefinirParametreCommande) just before it runs that
// code (an empty one clears it). A code stored without one (above) runs with the parameter as
// it then is (callers that set it themselves before storing their code).
void DefinirCommandeEnAttente(int32_t code, const std::string& parametre);

// The command runner of step 3 (the dispatcher, installed at start-up); null: none (codes are
// taken and dropped). Answers the previous one.
using ExecutantCommande = void (*)(int64_t fenetre, int32_t code);
ExecutantCommande Boucle_DefinirExecutant(ExecutantCommande executant);

// A server as the loop serves it. The server keeps its listening socket and the state of its
// current client; the loop accepts, reads and hands whole requests to `traiter`.
struct ServeurBoucle {
  const char* nom;                   // "TCP" or "Web": names the read traces
  int32_t (*actif)();                // the server is on
  int (*socket_ecoute)();            // -1 when not listening
  // The server's current client (-1: none) and its setting: a new connection's state made
  // (deadline, peer filter: a peer not allowed is dropped at once), or -1 before its close.
  int (*client)();
  void (*definir_client)(int socket);
  // True when the received bytes hold a whole request; may cut a terminator off the length.
  bool (*requete_complete)(int client, char* tampon, int32_t* longueur);
  void (*traiter)(int client, char* tampon, uint64_t capacite, int32_t longueur);
  // When set (the HTTP server) and `Web_request` of "Paramètres" is "O": receives the head of
  // each request (up to the first empty line) for the dated journal, parameters masked.
  void (*journaliser_tete)(const char* tete);
  // True once the server dropped its current client (a peer not allowed, a request over the
  // size cap or past its deadline, a handler that failed): the loop closes it at once.
  bool (*client_abandonne)();
  // The milliseconds left before the deadline of the request the client has begun (-1: none
  // under way); 0 once it has passed, the client then dropped. Null: no deadline.
  int (*delai_restant_ms)(int client);
  // True when `requete_complete` cuts the length to the first whole request and the bytes past
  // it begin the client's next request (HTTP pipelining); false when the end test only cuts a
  // terminator and a request takes every byte received.
  bool requetes_a_la_suite;
  // The server's state of one client (its socket as the current client, its request's
  // deadlines, what it has read of the request), one for each connection the loop holds:
  // made blank (no client) at the accept, freed after the close. The server works on one at a
  // time: the loop swaps a connection's state with the server's current one before it hands
  // the server anything of that connection, and swaps it back after, so that between two
  // operations the server has no current client.
  void* (*creer_etat)();
  void (*detruire_etat)(void* etat);
  void (*permuter_etat)(void* etat);
};

// The wait a client is given to send (its first bytes once connected, the rest of a request,
// its next request after an answer) before a newer connection may take its place when the
// server holds all the connections it may.
inline constexpr int kBoucleAttenteClientMs = 1000;
// The connections one server holds at once.
inline constexpr std::size_t kBoucleConnexionsMax = 128;
// The bytes the request buffers of all the connections of both servers may hold together: twice
// the largest request a server takes (the TCP server's 256 MB, its buffer grown by doubling) and
// no more, whatever the number of clients sending at once.
inline constexpr uint64_t kBoucleOctetsTenusMax = 1ULL << 30;
// The command codes kept pending at once; one stored past them is dropped (traced).
inline constexpr std::size_t kBoucleCodesEnAttente = 64;

// FOR TESTS: the bound of the bytes held together in place of kBoucleOctetsTenusMax (0: that
// constant again).
void Boucle_DefinirOctetsTenusMaxPourTests(uint64_t octets);

// Installs the two servers (null: that server is off). Call before LaunchThread.
void Boucle_DefinirServeurs(const ServeurBoucle* tcp, const ServeurBoucle* web);

// Starts the worker thread running BoucleCommandes. 1 started, 0 when it could not be.
int32_t LaunchThread();
// The thread body; returns once ArreterBoucle has asked it to (after the work in hand).
void BoucleCommandes();
// Asks the loop to stop after the command or request in hand and waits for the thread to end.
// Nothing when it is not running.
void ArreterBoucle();
bool Boucle_EnCours();

// The client sockets the loop holds for the server (accepted and not yet closed), in the order
// they were accepted.
std::vector<int> Boucle_Clients(const ServeurBoucle* serveur);

// The head of an HTTP request for the journal: the bytes up to the first "\r\n\r\n" (the whole
// request when there is none), with the query of the request line (after '?') replaced by
// "****": URL commands carry their parameters there, a card-holder code among them.
std::string Boucle_TeteMasquee(const char* requete, int32_t longueur);
