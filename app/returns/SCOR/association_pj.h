#pragma once
// Association of a scanned supporting document (PJ) with the current invoice, commands 601 and
// 602, and the small SCOR dialogs (604 mode, 605 configuration, the type and number dialogs).
//
// A scan is picked automatically ("<type code>_<invoice>.pdf" of the interface directory, the
// types tried in the order of table Pjtypes) or chosen by the user, shown with the display
// command and its type asked; it then gets the next attachment number, is checked (type allowed
// for the practitioner's specialty by table Pjspec, visual control, size, PDF version), copied
// to "P-<n>.pdf", described by its history "P-<n>.his" and its SCANORDO document, and left
// waiting for the next batch. A scan refused for electronic sending becomes a paper attachment.
// An attachment already sent and accepted can serve another invoice through an external link,
// which gets a number of its own and an empty placeholder scan.
//
// Safe forms:
//   - the viewer is started by fork/exec with the command's words and the scan's path as one last
//     argument, never through a shell: a path holding quotes, ";" or "$(...)" is only a path;
//   - the attachment number of an external link, from the command parameter or the number dialog,
//     names files only once it is exactly 9 digits (the dialog writes what the user typed on 9
//     digits); any other text is refused before a file is touched.
//
// Tables (".tab" of the tables directory): Pjtypes (label, type code), Pjspec (type code, label,
// then "O" per group of specialties in columns 2 to 6), Codesreg (region label, region code).
#include <cstdint>
#include <string>

// Specialty group column of table Pjspec for `Code_spécialité` of section "PS": 24 -> 4; 25 to
// 29 -> 3; 30, 39, 40 -> 2; 60 to 69 -> 5; any other -> 6.
int32_t PJ_ColonneSpecialite(int32_t specialite);
// 1 when the type's row of Pjspec, at the practitioner's specialty column, begins with "O" (a type
// without a row is not allowed).
int32_t PJ_TypeAutorise(const char* type);
// The SCOR identification of attachment `numero` of type `type` for the current invoice: six
// fields joined by '.': the prescriber (for a type beginning with 'O' when the invoice has one)
// or the practitioner, the type, the practitioner, scheme fund and centre, the prescription date
// (same case) or the invoice date as AAAAMMJJ followed by "000000", the number.
std::string PJ_Identification(const char* type, const char* numero);

// Command 601: 0 associated (the number becomes the command's parameter), 1 failed (reported).
// A parameter beginning with 'P' makes the attachment a paper one.
int32_t PJ_AssocierScan(int64_t fenetre, const char* parametre);
// Command 602: the attachment `numero` (9 digits; empty: asked) linked to the current invoice.
// 0 linked, 1 failed (reported).
int32_t PJ_AssocierLienExterne(int64_t fenetre, const char* numero);
// "Définir un numéro de PJ à relire": 1 with a positive number written on 9 digits into `numero`
// (10 bytes), else 0 with it empty.
int32_t PJ_DialogueNumero(int64_t fenetre, char* numero);
// The attachment type dialog: 1 when a label of Pjtypes was chosen (its code stored as `TypePJ`
// of section "SCOR"), else 0 (`TypePJ` deleted).
int32_t PJ_DialogueType(int64_t fenetre);
// Command 604 (`Automatique`) and 605 (`Region` of "PS", `TailleMaxPJ`): 1 confirmed, 0 cancelled.
int32_t SCOR_DialogueModeAutomatique(int64_t fenetre);
int32_t SCOR_DialogueConfiguration(int64_t fenetre);

// Wires commands 601, 602 (behind the practitioner card check, titled "SCOR"), 604 and 605, and
// the SCANORDO writer into the dissolution of attachment batches.
void AssociationPJ_Installer();
