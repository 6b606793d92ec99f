#pragma once
// The local HTTP server: pages of the Pages directory, commands of the dispatcher by URL, reads
// and writes of files and profile keys by URL verbs, SOAP calls and the WSDL. The worker loop
// accepts the clients, reads each until Web_RequeteComplete reports a whole request and calls
// Web_TraiterRequete; everything runs on the worker thread, apart from Web_Demarrer.
//
// Listening: 127.0.0.1 unless `Web_serveur_adresse` of "Paramètres" names another address;
// with another address, only the peers listed in `Web_serveur_clients` (addresses separated by
// ";" or ",") are kept at accept. A request is capped in size (`Web_serveur_taille_max` in
// kilobytes, default 16 384); a client is dropped when it overflows it, when it stays silent
// `Web_serveur_delai` seconds (default 30), when its head is not whole 20 s after its first
// bytes (a second more for every 500 bytes, 40 s at most; however steadily it dribbles them), or
// when its body then takes more than 20 s plus a second for every 500 bytes (after Apache's
// mod_reqtimeout; a shorter `Web_serveur_delai` shortens both 20 s), or 60 s after its first byte
// whatever its rate (a head holds 64 KB at most): an upload that flows is taken whole. An answer
// is handed to the worker loop, which sends it as the client reads; a client that takes nothing
// of its answer for `Web_serveur_delai` seconds is dropped.
//
// Only requests meant for this server are served: a Host header must name the address it
// listens on (or "localhost", or "[::1]" on the loopback, or the host name of its address
// setting) with its port (none: 80); an Origin must be the server's own ("http://" and such a
// host) or one "Entete_HTTP.par" grants; a Sec-Fetch-Site must be "same-origin" or "none";
// without either of these two, a Referer must be a page of that same origin. Any other gets
// "403 Forbidden" before any of it acts, and the connection closes. Host programs, which send
// no Host nor Origin nor Referer (or the right Host), are served as before.
//
// Requests of many clients read at once and handled one at a time (see boucle.h), each client's
// answered in the order sent, several sent in one write included. The connection stays open
// after an answer when the client asked for it (HTTP/1.1 without "Connection: close", HTTP/1.0
// with "Connection: keep-alive") and either has already sent its next request or
// `Web_serveur_keep_alive` of "Paramètres" is "O" and no newer connection waits for a place
// (see boucle.h); otherwise the answer says "Connection: close" and the server closes. HEAD
// gets the head GET would get; a method other than GET, HEAD, POST, PUT and
// OPTIONS gets "501 Not Implemented", then the close.
//
// Names from a URL never choose a path freely: a page is a relative path without ".." under the
// Pages directory (each component matched ignoring case, as on the system's file system); a
// verb's `Dir` is the key of a working directory and its `Flux`, `flux` or `config` a bare file
// name. READ? of a key gives its plain value only: a setting stored scrambled is never answered.
// Answers carry no Access-Control-Allow-Origin unless "Entete_HTTP.par" sets one.
#include <cstdint>

#include "boucle.h"
#include "conteneurs.h"

inline constexpr int32_t kWebPortParDefaut = 8080;
inline constexpr int32_t kWebDelaiParDefaut = 30;                   // seconds
inline constexpr uint64_t kWebTailleMaxParDefaut = 16384ULL << 10;  // bytes

// Server on, no client.
void Web_Demarrer();
int32_t Web_ServeurActif();
// 1 when a client is connected (and its connection not closed by an answer).
int32_t Web_ClientConnecte();

// Sends the text (up to its zero) to the client / to the socket when the server is on.
void Web_EnvoyerTexte(const char* texte);
void Web_EnvoyerTexteSocket(int socket, const char* texte);
// Unless the connection stays open after the answer of the request in hand (above): ends the
// client's connection / that socket's (the worker loop then closes the descriptor).
void Web_FermerClient();
void Web_FermerSocket(int socket);
// Sends the whole answer, frees it, closes the socket unless it stays open. -1 when the send
// failed, else 0.
int32_t Web_EnvoyerReponse(int socket, Tampon* reponse);

// 1 when the bytes received begin with a whole request: a GET, HEAD, OPTIONS, POST or PUT
// whose headers have ended and whose body reached its Content-Length (none: 0), the bytes after
// it being the next request; any other method at once. A POST or PUT announcing "Expect" with
// no body yet gets "HTTP/1.1 100 Continue\r\n\r\n" (for "100...") or
// "HTTP/1.1 400 Bad Request\r\n\r\n".
int32_t Web_RequeteComplete(int socket, const char* tampon, int32_t longueur);
// Handles one request: a page of the Pages directory, a command by URL, a file or profile
// verb, a SOAP call, the WSDL, the fallback page. 0.
int32_t Web_TraiterRequete(int64_t fenetre, int socket, char* tampon, uint64_t capacite,
                           int32_t longueur);

// Start-up: when `Serveur_Web` of "Paramètres" of the profile is "O", opens the listening
// socket (port `Web_serveur_port`, default 8080, address, peers and limits as above); then
// Web_Demarrer either way, and installs the pending web answer of the result writer and the
// SOAP front's services. The listening descriptor, or -1.
int Web_OuvrirServeur(const char* profil);
// The server as the worker loop serves it.
const ServeurBoucle* Web_ServeurBoucle();
// Closes the listening socket; the server is off.
void Web_Arreter();
// FOR TESTS ONLY: serves an already listening socket with the given limits.
void Web_ServirPourTests(int ecoute, int delai_ms, uint64_t taille_max);
