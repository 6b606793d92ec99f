#pragma once
// The worker thread and its main loop. All the application's work runs on this one thread:
// the TCP command client, the local HTTP client and the pending command code that the user
// interface sets, each numbered command going to the dispatcher.
//
// Each pass of the loop serves exactly one of these, tried in this order:
//   1. TCP client data        one receive appended to the client's request (or the next request
//                             a client already sent, see below); once the request is whole, the
//                             TCP request handler;
//   2. TCP connection         taken only once the current client has been silent a while (see
//                             below); a newer connection then closes the older client; the bytes
//                             the new client has already sent are received at once, as in step
//                             1, and nothing waits for those still to come;
//   3. HTTP client data       the same with the HTTP completeness check and handler;
//   4. HTTP connection;
//   5. pending command code   taken (and cleared) at once; a positive code runs the command,
//                             then the posted messages are drained (a negative code only drains).
// Between passes the thread sleeps in one poll() over the servers' sockets and a wake-up
// descriptor written whenever a command code is stored: idle, it uses no processor time, and a
// stored code is picked up at once. A code stored while a command runs stays pending and runs
// on the next pass; a code stored over a pending one replaces it.
//
// One client per server, and no request that was sent is lost to a newer connection: the
// newer one waits in the listening socket's queue while the current client's request is being
// received or answered, and until the client has been silent for the one-second wait it is
// given: nothing received since it connected (its time in the listening queue counted), since
// its last bytes or since its last answer, so that a client sending its next request at once
// keeps the server. Only a client silent for that long is replaced ("Already connected and new
// connection" in the analysis trace), with whatever part of a request it had begun.
//
// Request reading, the same for both servers: one request buffer per server for the thread's
// life (`Serveur_taille` of "Paramètres" in kilobytes, default 512; it grows by doubling and
// never shrinks); receives of at most 4 096 bytes appended until the server's end test holds; a
// receive of 0 bytes (peer closed or failure) closes that client and calls no handler. A server
// whose requests may follow one another in one write (HTTP pipelining) has its end test cut the
// length to the first request: the bytes after it stay in the buffer as the start of the
// client's next request, handled in the next pass, in order. No pass ever waits for one
// client's bytes: a silent or slow client costs nothing to the other server or to the pending
// command code, and its request deadline is kept by the one poll() that waits for everything. A
// client the server drops (at its accept, while its request is read, or by its handler) is
// closed at once: a peer that goes on sending never keeps its descriptor.
#include <atomic>
#include <cstdint>
#include <string>

// The pending command code: 0 none; stored by the main thread (menu items, zones, key monitor,
// card watch), taken by the worker. Store it through DefinirCommandeEnAttente, which wakes the
// worker.
extern std::atomic<int32_t> CommandeEnAttente;
void DefinirCommandeEnAttente(int32_t code);
// The same with the command's parameter, as a caller sets it before it posts a command: the
// worker makes it the command parameter (DefinirParametreCommande) just before it runs that
// code. A code stored without one (above) leaves the parameter as it is and drops a pending one.
void DefinirCommandeEnAttente(int32_t code, const std::string& parametre);

// The command runner of step 5 (the dispatcher, installed at start-up); null: none (codes are
// taken and dropped). Answers the previous one.
using ExecutantCommande = void (*)(int64_t fenetre, int32_t code);
ExecutantCommande Boucle_DefinirExecutant(ExecutantCommande executant);

// A server as the loop serves it. The server keeps its listening socket and its one client
// socket (-1: none); the loop accepts, reads and hands whole requests to `traiter`.
struct ServeurBoucle {
  const char* nom;                   // "TCP" or "Web": names the read traces
  int32_t (*actif)();                // the server is on
  int (*socket_ecoute)();            // -1 when not listening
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
};

// The wait a client is given to send (its first bytes once connected, the rest of a request,
// its next request after an answer) before a newer connection may replace it.
inline constexpr int kBoucleAttenteClientMs = 1000;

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

// The head of an HTTP request for the journal: the bytes up to the first "\r\n\r\n" (the whole
// request when there is none), with the query of the request line (after '?') replaced by
// "****": URL commands carry their parameters there, a card-holder code among them.
std::string Boucle_TeteMasquee(const char* requete, int32_t longueur);
