#pragma once
// Paper duplicates of the invoice held in the main workspace: its FSE part (command 84), its DRE
// part (85), and its care sheet (985). The pages are the invoice prints' (PDF into the prints
// directory, prefixes "FSE", "DRE" and "Fact"); here is checked that there is something to
// print, and a printed duplicate is recorded in the invoice's index "File<id>.hif" (invoice
// directory, else its back-up directory, the same path followed by "bak"; section <id>):
//   Info             "Duplicata FSE imprimé" / "Duplicata DRE imprimé" appended, after " - " when
//                    it held a text (the scrambled form, as the invoice writer keeps it); at most
//                    255 characters: the oldest texts go first so that the last print shows
//   ErreurFSE / ErreurDRE  "0" when it held something: a paper copy closes the part's error
// then, when switched on in section "Paramètres" (`Export_FSE`, `Marque_acquitte`, O/N, default
// N), the export line "<date>,<id>,A" (FSE) or "B" (DRE) into FSE.par and the part acknowledged
// (.fs_ to .f__, .dr_ to .d__): for the FSE only when its error key held something, for the DRE
// whatever it held. The invoice's history-cache entry is then replaced.
#include <cstdint>

// 1 when nothing was printed (no valid invoice in the main workspace, or the part never formed),
// else 0.
int32_t ImprimerDuplicataFSE(int64_t fenetre);
int32_t ImprimerDuplicataDRE(int64_t fenetre);
// The care sheet of the current invoice; nothing is written. 1 without a valid invoice, else 0.
int32_t ImprimerFeuilleSoins(int64_t fenetre);

// Wires commands 84, 85 and 985.
void Duplicatas_Installer();
