#pragma once
// The purge of old files: finished invoices, lots and attachments leave their working directory
// for its back-up directory "<directory>bak" (0700), and the back-up directories are cleaned of
// what is older still; acknowledged invoices and lots move at once when the station asks it
// (`Epure_acquitte`). The history caches of both directories follow each move.
//
// Retention, in days: `Garder_pendant` of "KORUM-Orbile" (default 91), never below 91 when
// deleting from a back-up directory; `Garder_pendant` of "SCOR" for attachments (the former as
// its default, taken as it stands). Ages are minutes between the entry's `Date` (AAAAMMJJHHMM)
// and now (the working day `Date_du_jour` at 00:00 when set); an entry is purged when its age
// exceeds the period × 1440 minutes. Entries without `Date` stay.
//
// A file leaves its directory only once it is whole in the back-up directory: renamed when both
// are on one file system, else copied through the file mover's synced copy and then removed. A
// station killed in the middle leaves each file in one directory or in both, never in neither.
#include <cstdint>
#include <string>
#include <vector>

// Purge by age of the entries of one kind ("hif" invoices, "hil" lots, "his" attachments) of
// `repertoire`: moved to the back-up directory, or deleted when `definitif` (the clean-up of a
// back-up directory). 1 when the kind has more than 3 characters, or the directory or its
// back-up directory is a link or cannot be opened, else 0 (a missing directory has nothing to
// purge). An entry's files are the names made of its index's name without the extension and an
// extension of their own, compared byte for byte: a name is never a pattern.
int32_t Historique_Epurer(int64_t fenetre, const char* repertoire, const char* sorte,
                          int32_t definitif);
// Moves every acknowledged invoice (File<id>.f__ or .d__, the other part finished too) of the
// invoice directory to its back-up directory. 0.
int32_t Historique_EpurerFacturesAcquittees();
// Moves every acknowledged lot (File0<lot>.l__ with its .hil) of the lot directory. 0.
int32_t Historique_EpurerLotsAcquittes();

// Installs the purge into the batch commands (103, 107, 108 and the purges after a reception).
void Purge_Installer();

namespace thelvane::fse {
// The full paths "<dossier>/<name>" of the entries matching `motif`, in ascending byte order,
// at most `maximum`; temporary files left out. Empty for a missing directory.
std::vector<std::string> lister_noms(const std::string& dossier, const char* motif,
                                     std::size_t maximum = 20000);
// Moves `nom` from `source` to `destination` (both directories, neither reached through a link
// in its place), the source removed only once the destination is whole. True when the file is
// now in `destination` alone.
bool deplacer_fichier(const std::string& source, const std::string& destination,
                      const std::string& nom);
}  // namespace thelvane::fse
