#pragma once
// The command dispatcher: every numbered user command (menu items, background zones and user
// buttons, the key monitor, the card watch, host programs through the servers, and commands
// posted by other commands) runs through KOB_Command on the worker thread.
//
// Frame of every command:
//   start  ">> KOB_Command <name> : id=.., hwndReturn=.., Mode_KOB=.., Param=.., Interact_en_cours=.."
//          to the trace window after "\n\n", and to the dated journal with the marker "#";
//   work   the handler of the code (none for a code without a case);
//   end    main window redrawn, Interact_en_cours = 0, ">> KOB_Command fin : ..." to the trace
//          window followed by "-->0" when no caller window waits, and to the journal with the
//          marker "*"; a kept error goes back to the caller through KOB_Retour; the file-card
//          flag is cleared; the trace window's lines go to standard output and it is emptied.
//
// The global command state has no lock: the worker thread alone runs commands, and the servers'
// handlers set it on that thread before they post a command.
#include <cstddef>
#include <cstdint>

#include "zone_groupes.h"

// Number of a user command.
using CodeCommande = int32_t;

// Window of a caller awaiting the result; 0 throughout (KOB_Retour resets it).
extern int64_t hwndReturn;
// Command-mode flags: bit 0 the command came from an outside caller, the other bits the
// interaction flags (mode_commande.h).
extern uint64_t Mode_KOB;
inline constexpr std::size_t kTailleParamKOB = 1024;
// The command parameter (at most 1023 characters and the terminator).
extern char szParam_KOB[kTailleParamKOB];
// 1 while an interactive command runs; the dispatcher sets it to 0 at the end of every command.
extern uint32_t Interact_en_cours;
// Set when the practitioner or patient card was taken from a file named in the parameter;
// cleared at the end of every command.
extern int32_t CarteDepuisFichier;

// Global card zones: the practitioner card output, the patient data as the compact patient
// record, the patient rights in the card group format. A zone is present when its used length
// is not 0; a patient is present when both patient zones are.
extern ZoneGroupes ZonePS;
extern ZoneGroupes ZoneCartePatient;
extern ZoneGroupes ZoneDroitsPatient;

inline constexpr uint64_t kModeCommandeHote = 0x1;

// Frees a card zone (Appel_KOB_LibererZoneMem) and empties it.
void Commande_LibererZone(ZoneGroupes& zone);

// Runs one command through the whole frame. The main loop passes the window handle 0.
void KOB_Command(int64_t fenetre, CodeCommande code);

// The trace name of a code ("IDM_..."), "IDM inconnu" for a code without a name.
const char* NomCommande(CodeCommande code);

// Handler of a command: runs between the start and end traces. A guard failure reports and
// returns; the frame's end follows in every case.
using GestionnaireCommande = void (*)(int64_t fenetre, CodeCommande code);

// Wires the handler of a code (the subsystem that owns the work installs it); a null handler
// puts the code back on its default path. 0 when the code has no case in the command table.
int Commande_DefinirGestionnaire(CodeCommande code, GestionnaireCommande gestionnaire);

// The handler that runs for a code: the one wired in, else the table's default path; null for
// a code that runs nothing but the frame.
GestionnaireCommande Commande_Gestionnaire(CodeCommande code);
// The "not yet available" path: the command fails, named in the trace and in its report
// ("<libelle> non disponible dans cette version", an error answer in command mode). The
// handler of the table's codes on that path, and the same failure for a part of a command.
GestionnaireCommande Commande_GestionnaireNonDisponible();
void Commande_NonDisponible(int64_t fenetre, const char* libelle);

// A host's command that posts the command doing its work answers once that command has run:
// the frame's end of the next run of `code` answers `lettre` with an empty text, unless an
// error was kept (the frame answers it) or the command already answered.
void Commande_RepondreApres(CodeCommande code, char lettre);

// Shared guards: 1 when the condition holds, else the report is made (status line, state light,
// KOB_Err_Message with flags 8 under `titre`) and 0 is answered.
int Garde_CartePS(int64_t fenetre, const char* titre);         // form A, with the state light
int Garde_CartePS_B(int64_t fenetre, const char* titre);       // form B, without it
int Garde_Patient(int64_t fenetre, const char* titre);
int Garde_DeuxCartes(int64_t fenetre, const char* titre);
// Invoice required for a print: the message names the kind ("FSE", "DRE", "simulation FSE").
int Garde_Facture(int64_t fenetre, const char* titre, const char* sorte);

// FOR TESTS ONLY: the command state, zones and handlers back to their start values.
void Commande_ReinitialiserPourTests();
