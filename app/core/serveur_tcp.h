#pragma once
// The TCP command server. Host programs (practice-management software) drive the application
// over one TCP connection: a request is "<VERB>://<argument>" followed by "\r\n.\r\n"; the answer
// starts with "OK/" ("OK" for DELETEFILE and RENAMEFILE) or "KO/" + message and ends with the
// same terminator. The worker loop accepts the client, reads a whole request and calls
// Tcp_TraiterRequete on the worker thread, one request at a time.
//
// Verbs: TEST, ECHO, EXEC / EXECSHOW / EXECHIDE (letter + parameter), WRITESTRING, READSTRING,
// WRITEFILESTRING, READFILESTRING, WRITE, READ, WRITEFILE, READFILE, DELETEFILE, RENAMEFILE,
// BACKUPFILE, LISTFILE, WRITELISTFILES, READLISTFILES, READBACKUPLISTFILES.
//
// Names from a request never choose a path freely: a dir field is the key of a working directory
// of "Répertoires" (a bare key name), a file field a bare file name (no "/", "\", "..", NUL),
// and a name that does not fit the 1 024-byte path is refused rather than cut.
//
// The listening socket is bound to 127.0.0.1 unless `Serveur_adresse` of "Paramètres" names
// another IPv4 address; then `Serveur_clients` lists the peer addresses allowed (separated by
// ";", "," or blanks), others being closed as soon as they are accepted. A request holds at most
// 256 MB when it carries a file, 1 MB otherwise; a client silent for `Serveur_delai` seconds
// (default 30), whose request takes more than 20 s (the deadline when shorter) plus a second for
// every 500 bytes, or more than 60 s in all from its first byte, or that overflows, is dropped,
// so that no peer can hold the worker, while a request that flows is taken whole. An answer
// goes out as the client reads it; one that takes nothing of it for `Serveur_delai` is dropped.
// Nor does the server write a setting that names a folder, a file or a program, nor its own
// transport settings (ecriture_profil_pair.h).
#include <cstddef>
#include <cstdint>

#include "boucle.h"

inline constexpr const char* kFinMessageTcp = "\r\n.\r\n";
inline constexpr int32_t kServeurPortParDefaut = 8050;
inline constexpr int32_t kServeurDelaiParDefaut = 30;  // seconds
inline constexpr uint64_t kServeurTailleMaxRequete = 256ULL << 20;

// 1 while a command started by EXECHIDE (or its web equivalents) runs: dialogs bring the
// application forward when one opens while it is set.
extern int32_t ExecutionMasquee;

// Client socket -1, server on.
void Tcp_Demarrer();
int32_t Tcp_ServeurActif();
// 1 when a client is connected.
int32_t Tcp_ClientConnecte();
// Sends the text (without its zero) / the bytes to the client when the server is on and a client
// is connected; nothing otherwise. 0.
int32_t Tcp_EnvoyerTexte(const char* texte);
int32_t Tcp_Envoyer(const void* octets, int64_t nombre);

// 1 when the last five bytes received are "\r\n.\r\n": the length is then lowered by 5 and a
// zero byte written where the terminator began. 0 otherwise (fewer than five bytes: never).
int32_t MessageTermine(char* tampon, int32_t* longueur);

// Where the first whole request of the bytes received ends: the length up to and with its
// terminator, 0 while none is whole. A request ends at a terminator that ends the bytes
// received, or at one followed by the head of another request (a verb, or "READER", then "://":
// several requests in one write, each taken in turn); a terminator followed by anything else is
// data of the request (a file's text may hold a line "." then a line "https://..."). `examine` (0 for a new request) keeps how far the
// bytes were searched, so that a long request is searched once as it comes.
int32_t Tcp_FinRequete(const char* tampon, int32_t longueur, int32_t* examine);
// The bytes a request of the verb at the start of the bytes may hold: the server's size cap for
// the verbs that carry a file (WRITE, WRITEFILE, WRITELISTFILES), kTcpTailleRequeteCourte for the
// others, which carry a name, a key or a command's parameter.
uint64_t Tcp_TailleMaxRequete(const char* tampon, int32_t longueur, uint64_t taille_max);
inline constexpr uint64_t kTcpTailleRequeteCourte = 1ULL << 20;

// Handles one request (the terminator already cut off) and sends its answer; the window handle
// goes to the command calls. 1 when the answer was "OK", 0 when it was "KO" (or the answer is
// left to the command's result).
int32_t Tcp_TraiterRequete(int64_t fenetre, char* tampon, uint64_t capacite, int32_t longueur);

// Start-up: when `Serveur_TCP` of "Paramètres" of the profile is "O", opens the listening
// socket (port `Serveur_port`, default 8050, address and peers as above), then Tcp_Demarrer
// either way, and installs the server into the worker loop and the result writer's pending TCP
// answer. The listening descriptor, or -1 when the server is off or could not listen.
int Tcp_OuvrirServeur(const char* profil);
// Closes the listening socket and the client; the server is off.
void Tcp_FermerServeur();
// The server as the worker loop serves it.
const ServeurBoucle* Tcp_ServeurBoucle();
// The listening socket's port (0 when none).
int Tcp_PortEcoute();

// FOR TESTS: serves the listening socket `ecoute` (opened by the test), with the read delay in
// milliseconds and the size cap of one request.
void Tcp_ServirPourTests(int ecoute, int delai_ms, uint64_t taille_max);
