#pragma once
// The command result writer. A command started by a host program gives its result back at its
// end through KOB_Retour: the result text (ResultatCommande: one or two head letters, then the
// command's text or the kept error's text) goes to key Code of section Return of "Param.par" in
// the interface directory, to the TCP client and to the web client awaiting it, and into
// "Export.html". Nothing of the result is ever cut: a long result is written whole.
//
// Interface-directory exchange, active only while "Param.par" exists there:
//   "Param.par"  [Return] Code = the result, each CR and LF written as "\", 511 characters at most
//   "Start"      one byte '1' while a command runs
//   "Stop"       one byte '0' once the result is written
//   "Exec"       one byte, the letter of the running command; removed once the result is written
// At the end of a command: key Code first, then "Stop", and "Exec" removed last.
//
// Result window lines carry display control sequences: 0xFF, a code, and bytes up to the
// sequence's length (0xFF and code included): 128, 129 -> 3; 133, 134 -> 4; 200, 202, 211,
// 213 -> 4; 201, 203, 212, 214 -> 6; any other code -> 2.
#include <cstddef>
#include <cstdint>

// The active command mode, the one shown to the user: a copy of Mode_KOB that
// DefinirModeCommande makes when the command mode takes a command; KOB_Retour reads its result
// letter and resets it. The servers name its letter when they refuse a command.
extern uint64_t ModeCommandeActif;
// Set by the TCP server when an EXEC request leaves its answer to KOB_Retour.
extern int32_t ReponseTcpEnAttente;

// Gives back the result of the command that ends (result code letter, text); `profil` is the
// application profile file (keys VersionRetour, Export_Flux of section "Paramètres"). 0.
int32_t KOB_Retour(int64_t fenetre, int32_t code, const char* texte, const char* profil);
// A host's command that fails without a report of its own (a read whose status is the configured
// simulated error, a chain that cannot take its next file) names what failed: should the command
// end without an answer, the host is answered this failure. Nothing outside command mode; the
// next answer, or the next command taken (DefinirModeCommande), forgets it.
void Retour_NoterEchec(const char* message);
// Forgets a failure noted and not answered.
void Retour_OublierEchec();
// 1 while a failure noted or a kept error waits for its answer, else 0.
int32_t Retour_EchecEnAttente();
// The answer of a host's command that has ended without one, given now through KOB_Retour: the
// kept error, else the failure noted ('E' and its text), else the command's letter (the
// sub-command letter, or the letter of `drapeaux`, the flags it was started with) with an empty
// text. Every caller waiting is answered once: TCP, the web client, "Param.par".
void Retour_RepondreCommandeSansReponse(int64_t fenetre, uint64_t drapeaux, const char* profil);
// The last result formed (empty before the first); valid until the next KOB_Retour.
const char* Retour_DernierResultat();
// FOR TESTS ONLY: forgets the last result.
void Retour_ReinitialiserPourTests();

// When "Param.par" exists: "Start" and "Stop" removed, "Start" = '1', "Exec" = the letter;
// what writing "Exec" answered. 0 without "Param.par".
int32_t SignalerDebutExecution(int32_t lettre);
// When "Param.par" exists: key Code emptied; 1, or 0 without "Param.par".
int32_t EffacerCodeRetour();
// When "Param.par" exists: key Code written (511 characters at most, CR and LF as "\"); 1, or 0.
int32_t EcrireCodeRetour(const char* texte);
// When "Param.par" exists: "Stop" = '0', "Exec" removed; 1, or 0.
int32_t SignalerFinExecution();
// Creates or truncates the file of the interface directory and writes the byte; 1, or 0.
int32_t EcrireFichierSignal(const char* nom, int32_t octet);

// Copies the line without its control sequences into `sortie` (kept zero-terminated within
// `taille`); the number of bytes written. A sequence cut short ends the output there.
int32_t Resultat_FiltrerLigne(char* sortie, std::size_t taille, const char* ligne,
                              std::size_t longueur);
