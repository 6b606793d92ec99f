#pragma once
// The folder index "ListDoss.ind" of the invoice directory: for each written invoice that has a
// patient folder number given by the host program, one fixed-width record
//
//   offset  size  content
//        0    15  folder number, left-aligned, blank-padded
//       15     1  ","
//       16     9  invoice identifier
//       25     2  CR LF                                   (27 bytes)
//
// read and edited through the fixed-width record files of the runtime (enregistrements.h) by
// other stations sharing the folder. The file holds patients' folder numbers: it is created 0600
// and a wider mode found on it is narrowed to 0600 at the next append. A folder number holding
// CR, LF, NUL or "," (which would forge or break records) or longer than 15 characters (which
// would break the fixed width), and an identifier that is not 9 characters of that kind, are
// refused: nothing is written or looked up.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Appends the record of invoice `identifiant` for folder `dossier` to <repertoire>/ListDoss.ind
// (created when missing). 0 when written or when the folder number is empty (nothing to
// record); 1 when the file cannot be opened or written, or the folder or identifier is refused.
int32_t ListeDossiers_Ajouter(const char* repertoire, const char* identifiant, const char* dossier);

// The invoice identifier of the first record of folder `dossier` (its `longueur` characters;
// '?' matches any character) into `identifiant` (cut to taille - 1, terminated). 1 when found,
// 0 otherwise (no file, no record, or a refused folder number).
int32_t ListeDossiers_ChercherFacture(const char* repertoire, const char* dossier,
                                      int32_t longueur, char* identifiant, std::size_t taille);

// Removes the first record whose invoice field is `identifiant` (the file rewritten whole,
// keeping its mode). 1 when a record was removed, else 0.
int32_t ListeDossiers_Retirer(const char* repertoire, const char* identifiant);

namespace thelvane::fse {
// True for a folder number the index can hold: 1 to 15 characters, none of CR, LF, NUL or ",".
bool dossier_valide(std::string_view dossier);
}  // namespace thelvane::fse
