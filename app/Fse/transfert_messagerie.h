#pragma once
// The mailbox transfer: each B2 file that the teletransmission listed leaves as one mail, and
// every mail waiting in the practitioner's mailbox is received, inside the teletransmission
// command itself. The transfer is a small state machine driven through the posted-message
// queue: while it runs, its own handler replaces the dispatcher's, each handled step posts the
// next, and the queue is drained here; at its end the dispatcher is put back and the follow-up
// command (93 after a sending alone, 95 after files were sent and the mailbox received, 94 for a
// reception only) runs as an outside caller's, with the parameter "E" when the transfer stopped
// on an error.
//
// A sending alone (mode 'e', command 90) sends and receives nothing: no mail is fetched and no
// file of any folder is removed. A reception works only in the reception directory (key
// `Réception` of "Répertoires", else the returns directory `ARL`), never in the application
// folder.
//
// Parameters, section "Transmission" of the main profile (written by the launch), each a list
// split at '+' or ',', walked with a current item; the four lists of the files to send advance
// together:
//   Adresse 4 095, Identifiant 127 (only the first is used), Type_fichier 2 047,
//   SMTP_Subject 8 191, Emission 2 047, Réception 2 047 (default "File*") characters;
//   Envois (the sent files, '+'-separated, 2 047): kept from an earlier transfer, appended to.
// A list longer than its room is never cut inside a name: the files whose items do not fit
// (their own, their address, type or subject, or their place in Envois) are left for a later
// transfer and keep their ".b2".
//
// Steps (command numbers; 0 ends the transfer):
//   index    0   1   2   3   4   5   6  7   8   9   10  11  12
//   command 201 202 203 204 207 206  0 201 202 205 207 206  0
// The transfer starts at index 7 (reception), loops on index 9 for each reception name, then
// on index 2 for each file to send, and ends with the disconnection; a sending alone starts at
// index 0.
//
// Transfer commands: 109 start, reception only; 110 start, emission only; 111 start, reception
// then emission; 112 end on
// an error; 201 mailbox settings; 202 server; 203 message of the current file; 204 its
// emission; 205 reception of the current name; 206 disconnection; 207 next file or name;
// 208 next step.
//
// Mailbox settings, per identifier (section named by it) of "<application folder>Internet.par"
// (the main profile when that file does not exist): SMTP_server, Mail_Addr, POP_server,
// POP_Login (63), POP_Password (31, kept scrambled under "POP_PasswordEnc"), ESMTP_Login (63),
// ESMTP_Password (31, "ESMTP_PasswordEnc"); the servers default to those of "Paramètres" of the
// main profile, then to the network's mail service. ESMTP login and password both beginning
// with "Néant" mean no SMTP authentication.
//
// Secrets: the passwords are read into buffers wiped once the client holds them; they never
// reach the trace window, the journal or a profile key in clear. File and reception items are
// bare names in their directories: any other item counts as a missing file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 1 when the transfer ran and its follow-up command was started; 0 when posted commands were
// already waiting (nothing is done) or the transfer could not be prepared. `mode` 'e' sends the
// listed files and receives nothing; any other mode receives first, then sends the files.
int32_t Messagerie_Initialiser(int64_t fenetre, int32_t mode);
// Reads the lists, clears [Error], creates the journal, posts the first command. 1, or 0 when
// the lists could not be held.
int32_t Messagerie_PreparerEnvoi(int64_t fenetre);
// The posted-message handler during a transfer.
void Messagerie_TraiterMessage(int64_t fenetre, int32_t commande);
// Frees the lists and closes the mailbox layer.
void Messagerie_Liberer(int64_t fenetre);

// The steps of the mailbox layer: 1 done, 0 failed (the raw code kept).
int32_t Messagerie_Ouvrir();
int32_t Messagerie_LireParametres(int64_t fenetre, const char* identifiant);
int32_t Messagerie_ConnecterServeur();
int32_t Messagerie_PreparerMessage(int64_t fenetre, const char* identifiant,
                                   const char* destinataire, const char* description,
                                   const char* sujet, const char* chemin);
int32_t Messagerie_EmettreMessage();
int32_t Messagerie_Deconnecter();
int32_t Messagerie_Fermer();

// The raw code of the layer's last operation, and its form for the status messages (0, 12 and
// 13 kept, 9 → 15, 10 → 16, any other 8).
int32_t Messagerie_CodeErreur();
int32_t Messagerie_CodeErreurTraduit();

// The status line: field 2 (message) or 3 (error) of the main window, the text of the code with
// `nom` in place of "%s", at most 79 characters. The progression shows the text without a name.
void Messagerie_AfficherEtat(int64_t fenetre, int32_t code, const char* nom);
void Messagerie_AfficherProgression(int64_t fenetre, int32_t code);

// The reception directory: key `Réception` of "Répertoires", else the returns directory `ARL`;
// without a trailing "/".
std::string Messagerie_RepertoireReception();
// True for the name of a part of a mail being sorted there, "File" + 4 digits + ".txt": the
// reception creates it empty before it decodes the part into it.
bool Messagerie_NomPartieEnTri(std::string_view nom);

// The message hook of the reception: does nothing. 1.
int32_t Messagerie_RappelNeutre(int64_t fenetre, const char* dossier, const char* fichier,
                                const char* texte, void* rappel);

namespace thelvane::fse {

// Rooms of the transfer's lists, in characters.
inline constexpr std::size_t kPlaceListeFichiers = 2047;
inline constexpr std::size_t kPlaceListeEnvois = 2047;
inline constexpr std::size_t kPlaceListeAdresses = 4095;
inline constexpr std::size_t kPlaceListeTypes = 2047;
inline constexpr std::size_t kPlaceListeSujets = 8191;

// The files to send and their parallel items, from the texts of `Emission`, `Adresse`,
// `Type_fichier` and `SMTP_Subject` (items split at '+' or ','; an empty text is an empty
// list) and the sent list already kept: each list holds whole items within its room, and only
// the files whose name fits in the sent list and whose items all fit are taken.
struct ListesEmission {
  std::vector<std::string> fichiers, adresses, types, sujets;
};
ListesEmission listes_emission(std::string_view envois, std::string_view fichiers,
                               std::string_view adresses, std::string_view types,
                               std::string_view sujets);

}  // namespace thelvane::fse
