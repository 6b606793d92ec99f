#pragma once
// The folder index "ListDoss.ind" of the invoice directory: for each written invoice that has a
// patient folder number given by the host program, one record
//
//   offset  size  content
//        0   n    folder number, left-aligned, blank-padded to n = 15 when shorter
//        n    1   ","
//      n+1    9   invoice identifier
//     n+10    2   CR LF                          (27 bytes for a folder of up to 15 characters)
//
// Other stations sharing the folder read and append the same records; a folder of up to 15
// characters keeps the fixed 27-byte record every list was written with, a longer one (up to
// 127, as a host may key its folders) is kept whole on a longer line, so that it is found
// again whole (never padded, nor with a trailing blank). A line of any other shape is a
// damaged stretch: reported, skipped, and the records after it still found; a line whose folder
// field is longer than 15 characters and ends in a blank is one (a record cut before its comma,
// run into the next record). Folder numbers and identifiers are compared literally: "?" and
// every other character stand for themselves. The file holds patients' folder numbers: it is created 0600
// and a wider mode found on it is narrowed to 0600 at the next append. A folder number holding
// CR, LF, NUL or "," (which would forge or break records) or longer than 127 characters, and an
// identifier that is not 9 characters of that kind, are refused: nothing is written or looked
// up.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Appends the record of invoice `identifiant` for folder `dossier` to <repertoire>/ListDoss.ind
// (created when missing). 0 when written or when the folder number is empty (nothing to
// record); 1 when the file cannot be opened or written, or the folder or identifier is refused.
int32_t ListeDossiers_Ajouter(const char* repertoire, const char* identifiant, const char* dossier);

// The invoice identifier of the first record of folder `dossier` (its `longueur` characters,
// trailing blanks aside) into `identifiant` (cut to taille - 1, terminated). 1 when found, 0
// otherwise (no file, no record, or a refused folder number).
int32_t ListeDossiers_ChercherFacture(const char* repertoire, const char* dossier,
                                      int32_t longueur, char* identifiant, std::size_t taille);

// 1 when a record holds invoice `identifiant`, else 0.
int32_t ListeDossiers_ContientFacture(const char* repertoire, const char* identifiant);

// 1 when the list holds a stretch that is no record, or exists and cannot be read; else 0.
int32_t ListeDossiers_Endommagee(const char* repertoire);

// Removes the first record whose invoice field is `identifiant`: the file is written whole
// beside the list and renamed over it (synced, keeping its mode), every other byte unchanged.
// 1 when a record was removed, else 0 (the list untouched).
int32_t ListeDossiers_Retirer(const char* repertoire, const char* identifiant);

namespace thelvane::fse {
// True for a folder number the index can hold: 1 to 127 characters, none of CR, LF, NUL or ",".
bool dossier_valide(std::string_view dossier);
}  // namespace thelvane::fse
