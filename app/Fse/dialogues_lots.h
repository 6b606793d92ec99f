#pragma once
// Small dialogs and checks that the claim reports, the complementary insurer's care acceptance,
// the attachments, the electronic patient-card requests and the history dialogs call.
//
// Main profile keys: "Standard" holds the claim sender (`NomPS`, `PrenomPS`, `TelephonePS`,
// `EmailPS`, `ObjetReclamation`, texts of at most 255 characters) and the parts claimed (`AMO`,
// `AMC`, "O" or "N"); "AMC" holds `PEC`, the care-acceptance reference (16 characters typed).
#include <cstdint>
#include <string>

// The claim sender dialog "Rapport de réclamation": the practitioner's name copied in first,
// five fields and the two parts; confirmation needs at least one part ticked. On confirmation
// each field is written (an empty one deletes its key) with `AMO`/`AMC`. 1 confirmed, 0 not.
int32_t Reclamation_DialogueDemandeur();
// The care-acceptance reference dialog "Prise en charge AMC": `PEC` receives the field, or is
// deleted when it is empty. 1 confirmed, 0 not.
int32_t AMC_DialoguePEC(int64_t fenetre);

// Command 57 runs the care-acceptance reference dialog, then ends the invoice in progress;
// command 934 (the claim reports' settings of the menu) runs the claim sender dialog.
void DialoguesLots_Installer();

// Removes "P-<id>.pdf", then "D-<id>.xml" and "P-<id>.his" when present, from `repertoire`.
// 1 removed (or no such directory), 0 when the PDF is not there (nothing removed).
int32_t PJ_Supprimer(int64_t fenetre, const char* identifiant, const char* repertoire);

// Whether the last electronic patient-card request ended in error: the request resets the flag
// at its start (0) and sets it (1) when it fails.
int32_t ECV_EchecDernierAppel();
void ECV_DefinirEchec(int32_t echec);

// The maintenance access code of the history dialogs: 4 digits built from the date, never
// stored. 1 when the first four characters of `texte` are the code of today.
int32_t VerifierCodeMaintenance(const char* texte);
// The code of the day AAAAMMJJ.
std::string CodeMaintenance(uint32_t aaaammjj);
