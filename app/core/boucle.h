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
//      is whole waits its turn; sends to every connection whose answer is not all taken yet what
//      its socket takes now;
//   2. accepts a connection waiting on each server (the bytes a new client has already sent are
//      received at once, as in step 1), one a pass;
//   3. serves exactly one of: the request that became whole first on the TCP server, else on the
//      web server, each handled by its server's handler; else the oldest pending command code,
//      taken at once: a positive code runs the command, then the posted messages are drained (a
//      negative code only drains).
// The handlers and the commands run one at a time, on this thread; the reading of requests and
// the sending of answers go on for every client at once between them, so that a request that
// has arrived whole is answered whatever the other clients do (a client dribbling its request,
// or reading its answer slowly or not at all, holds none but itself).
//
// Answers: a handler hands its answer to the loop (Boucle_Envoyer) and returns; what the
// client's socket takes at once goes at once, the rest is kept with the connection and sent as
// the client reads. A client that takes nothing of its answer for its server's deadline is
// dropped. While a connection's answer is not all taken, nothing more of it is read or served
// (its next requests wait in the socket), so that answers leave in the order of the requests.
//
// Connections: each server holds up to kBoucleConnexionsMax at once, each with its own request
// buffer and its own deadlines (kept by the same poll(), see serveur_commun). A newer
// connection past that number waits in the listening queue until one of them ends or may make
// room: one silent for the wait a client is given (nothing received nor taken since it
// connected, its time in the listening queue counted, since its last bytes or its last answer),
// or one whose request has been under way longer than that wait (a client that keeps sending
// without ever ending its request), none of them with a whole request in hand. The one whose
// silence or request began first is then closed to make room ("Already connected and new
// connection" in the analysis trace), with whatever part of a request it had begun: clients
// that keep many connections busy never keep out a client whose request arrives whole.
//
// Request reading, the same for both servers: receives of at most 4 096 bytes appended to the
// connection's buffer until the server's end test holds; a receive of 0 bytes (peer closed or
// failure) closes that client and calls no handler. The handler gets the request in one buffer
// per server kept for the thread's life (`Serveur_taille` of "Paramètres" in kilobytes, default
// 512; it grows and never shrinks). Requests may follow one another in one write: the server's
// end test cuts the length to the first request, and the bytes after it stay with the
// connection as the start of its next request, taken in a later pass, in order. A client the
// server drops (at its accept, while its request is read, or by its handler) is closed at
// once: a peer that goes on sending never keeps its descriptor.
//
// Pending command codes are kept in the order they were stored (at most kBoucleCodesEnAttente
// at once): codes typed or clicked faster than the commands run are each run, in order. A code
// stored while a command runs runs after it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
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
  // it begin the client's next request (several requests in one write); false when the end test
  // only cuts a terminator and a request takes every byte received.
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
  // The milliseconds a client is given to take some of its answer before it is dropped (null:
  // kBoucleDelaiEnvoiMs).
  int (*delai_envoi_ms)();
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
// The wait a client is given to take some of its answer, when its server names none.
inline constexpr int kBoucleDelaiEnvoiMs = 30000;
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

// What became of an answer handed to the loop.
enum class EnvoiBoucle {
  envoye,      // every byte taken by the client's socket at once
  garde,       // the rest kept, sent as the client reads
  echec,       // the client is gone or was dropped: nothing more goes to it
  hors_boucle  // the socket is no client of the running loop (or the caller is not its thread):
               // nothing was done, the caller sends as it did without the loop
};
// Hands the pieces of an answer (in order, as one stream) to the client of the loop on `socket`,
// from the loop's thread, never waiting: see the answers above. `fin_suit`: the connection
// closes right after, the bytes sent at once being held for the end of stream to leave with
// them. `apres` (may be empty) runs on the loop's thread once every byte handed for the client
// has been taken (at once when they all were), never when the client is dropped before.
EnvoiBoucle Boucle_Envoyer(int socket, std::initializer_list<std::string_view> morceaux,
                           bool fin_suit = false, std::function<void()> apres = {});
// Closes the client's connection once every byte handed for it has been taken (at once when
// none waits); nothing more of it is read or served. False (nothing done) when the socket is no
// client of the running loop, as for Boucle_Envoyer.
bool Boucle_FermerApresEnvoi(int socket);

// The client sockets the loop holds for the server (accepted and not yet closed), in the order
// they were accepted.
std::vector<int> Boucle_Clients(const ServeurBoucle* serveur);

// The head of an HTTP request for the journal: the bytes up to the first "\r\n\r\n" (the whole
// request when there is none), with the query of the request line (after '?') replaced by
// "****": URL commands carry their parameters there, a card-holder code among them.
std::string Boucle_TeteMasquee(const char* requete, int32_t longueur);
