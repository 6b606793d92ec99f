#pragma once
// The mail client of the mailbox transfer: one file sent as a single-part MIME mail over SMTP,
// the mails of a POP3 mailbox fetched into files. One connection at a time, plain TCP or TLS
// (key `SSL` of "Paramètres", O or o), through one command dialogue: a command line sent, its
// reply read, a checking function deciding to go on, read more or stop.
//
// Replies are read to their end, whatever the segments they arrive in: an SMTP reply to its
// final "ddd " line, a POP3 status to its line feed, a RETR or LIST answer to its "\r\n.\r\n".
//
// What a server sends is bounded before it is kept (settings of "Paramètres"):
//   - a reply line (SMTP reply line, POP3 status line) holds at most 512 bytes, as the protocols
//     say; an SMTP reply at most 64 KB of continuation lines;
//   - each exchange (the greeting, a command and its whole reply) ends within `Delai_messagerie`
//     seconds (default 60) counted from its start, however the bytes come, plus one second for
//     each 8 KB it carries (the mail sent, the mail fetched by its LIST size); the client
//     socket's sends end by the same deadline;
//   - a mail holds at most `Taille_max_courrier` kilobytes (default 32 768, that is 32 MB): a mail
//     whose LIST size is larger is left on the server and not fetched, a RETR that brings more
//     fails.
// Past a bound the exchange fails (code 6), the connection is closed at once (nothing more is
// said on it), and nothing of the reply is kept.
//
// The end of the application's run (a quit request, SIGTERM) ends an exchange the same way
// within a second of a wait for the server's reply: no exchange starts once it is asked, and
// every wait for a reply (over TLS, inside a record too) looks at it at least once a second. A
// mail the server has not taken with its answer to the data is then not sent. A send to a
// server that stops reading, and the TLS handshake, still end by their deadline only.
//
// TLS verifies the server's chain against the roots named by `Rootcert_messagerie` of
// "Paramètres" (a bare name in the certificates folder; empty: RootcertC.pem beside the profile)
// and its name against the host; anything else fails the connection (code 7), and nothing is
// sent.
//
// The trace window gets every command and reply, except the secrets: "PASS ****" and "****" in
// place of the SMTP credentials (also in `Message_SMTP` of [Error]).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Result codes of the client.
inline constexpr int32_t kCourrierOk = 0;
inline constexpr int32_t kCourrierParametres = 2;       // settings incomplete, or a text refused
inline constexpr int32_t kCourrierPasDeSocket = 4;
inline constexpr int32_t kCourrierReception = 6;        // a reception failed or timed out
inline constexpr int32_t kCourrierEnvoi = 7;            // a send, the TLS handshake, the file
inline constexpr int32_t kCourrierRefus = 8;            // SMTP 4xx/5xx, POP -ERR
inline constexpr int32_t kCourrierLoginRefuse = 9;      // POP -ERR after USER
inline constexpr int32_t kCourrierMotDePasseRefuse = 10;  // POP -ERR after PASS
inline constexpr int32_t kCourrierSmtpInjoignable = 12;
inline constexpr int32_t kCourrierPopInjoignable = 13;

// Answers of the checking functions.
inline constexpr int32_t kVerifSuivante = 0;
inline constexpr int32_t kVerifLireEncore = 1;
inline constexpr int32_t kVerifRefus = 2;
inline constexpr int32_t kVerifLoginRefuse = 3;
inline constexpr int32_t kVerifMotDePasseRefuse = 4;
inline constexpr int32_t kVerifDepassement = 5;  // the reply went past its bounds

// 0, or 2 when the SMTP server, the sender, the POP server, the POP login or the POP password is
// empty (nothing stored then). Longer texts are cut to their room (63, passwords 31).
int32_t Courrier_Configurer(int64_t fenetre, const char* serveur_smtp, const char* expediteur,
                            const char* serveur_pop, const char* login_pop,
                            const char* mot_de_passe_pop, const char* login_esmtp,
                            const char* mot_de_passe_esmtp);
// Closes the connection when it is open; 0.
int32_t Courrier_Deconnecter();

// Sends the file as one mail. 2 when the recipient, subject or file name holds CR, LF or NUL,
// or nothing is configured; 7 when the file cannot be read. The server takes the mail with its
// answer to the data: from then on the file is sent (0), whatever the session's end (QUIT) gives,
// and the function set by Smtp_DefinirSurAcceptation is called before that end.
int32_t Smtp_EnvoyerFichier(const char* destinataire, const char* sujet, const char* chemin,
                            const char* type_contenu, const char* description);
// The function called once the server has taken a mail, before the session ends (nullptr: none).
void Smtp_DefinirSurAcceptation(void (*sur_acceptation)());
// Fetches every mail into "<dossier><prefixe><nnnnn>.txt"; the count of the mailbox in *nombre.
// Each mail's size is asked first (LIST n): a mail larger than `Taille_max_courrier` is left on
// the server and gets no file. A mail's file (0600) is written under a temporary name beside it
// ("<name>.txt.XXXXXX") and takes its name only once the mail is whole; a failed RETR leaves no
// file, and after a failure no further mail is asked for nor any file created.
// The connection stays open for Pop_SupprimerMessage and Pop_Quitter.
int32_t Pop_RecupererMessages(const char* dossier, const char* prefixe, int64_t inutilise,
                              int32_t* nombre);
// DELE of one mail on the open connection; 0 when none is open.
int32_t Pop_SupprimerMessage(int64_t inutilise, int32_t numero);
// QUIT when a connection is open, then closes it.
int32_t Pop_Quitter();

// Connection codes: 0 connected; 3 unknown host, 4 no socket, 5 connection refused or failed,
// 7 TLS handshake failed (chain or name not verified).
int32_t Courrier_ConnecterSmtp(const char* hote, int32_t* connexion);
int32_t Courrier_ConnecterPop(const char* hote, int32_t* connexion);
void Courrier_FermerConnexion(int32_t connexion);

using Courrier_Verification = int32_t (*)(const char* commande, int32_t index, const char* reponse,
                                          int32_t longueur);
// Runs the command list (ended by a null entry) on the connection: 0, or the code of the first
// failing step.
int32_t Courrier_Dialoguer(int32_t connexion, const char* const* commandes,
                           Courrier_Verification verification);
int32_t Smtp_VerifierReponse(const char* commande, int32_t index, const char* reponse,
                             int32_t longueur);
int32_t Pop_VerifierReponse(const char* commande, int32_t index, const char* reponse,
                            int32_t longueur);

// The size of a one-mail LIST answer "+OK <number> <size>"; UINT64_MAX when unreadable.
uint64_t Pop_TailleListe(std::string_view ligne);

// Starts reading the reply of a new command: the reply read so far forgotten; a RETR answer goes
// to `fichier` (none: only read).
void Courrier_DebutReponse(FILE* fichier);

// The length of the complete SMTP reply at the head of `texte` (through the line feed of its
// final "ddd " or "ddd" line), 0 while it is not complete.
std::size_t Smtp_LongueurReponse(std::string_view texte);
// The text of a command as the trace shows it: the POP password as "PASS ****", the SMTP
// credentials (the lines after AUTH LOGIN, the argument of AUTH PLAIN) as "****".
std::string Courrier_CommandeTracee(std::string_view commande);
