#pragma once
// The mail client of the mailbox transfer: one file sent as a single-part MIME mail over SMTP,
// the mails of a POP3 mailbox fetched into files. One connection at a time, plain TCP or TLS
// (key `SSL` of "Paramètres", O or o), through one command dialogue: a command line sent, its
// reply read, a checking function deciding to go on, read more or stop.
//
// Replies are read to their end, whatever the segments they arrive in: an SMTP reply to its
// final "ddd " line, a POP3 status to its line feed, a RETR or LIST answer to its "\r\n.\r\n".
// Each reception waits at most `Delai_messagerie` seconds of "Paramètres" (default 60); a
// reception that times out or gets no byte fails (code 6).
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

// Starts reading the reply of a new command: the reply read so far forgotten; a RETR answer goes
// to `fichier` (none: only read).
void Courrier_DebutReponse(FILE* fichier);

// The length of the complete SMTP reply at the head of `texte` (through the line feed of its
// final "ddd " or "ddd" line), 0 while it is not complete.
std::size_t Smtp_LongueurReponse(std::string_view texte);
// The text of a command as the trace shows it: the POP password as "PASS ****", the SMTP
// credentials (the lines after AUTH LOGIN, the argument of AUTH PLAIN) as "****".
std::string Courrier_CommandeTracee(std::string_view commande);
