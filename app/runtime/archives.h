#pragma once
// Archives: dated tar archives gathering purged invoices and batches, tar.gz packing of folders
// through a temporary file, zip archives, and the dialog choosing the date range of an archive
// export. Entries are in the tar layout of tar.h; gzip and deflate are zlib's, the zip container
// minizip's.
//
// Dated archives, in the folder being compacted: "Fact" + AAAAMMJJ + ".tar" (invoices) and
// "Lot" + AAAAMMJJ + ".tar" (batches), the date being the first 8 characters of the `Date` key of
// the file's index (an index without date goes to "Fact.tar" / "Lot.tar"). Entries are appended
// after the archive's last whole entry (a torn entry left by an interrupted append, or zero
// blocks another writer ended it with, are cut first); a file is deleted only once it has been
// appended whole.
//
// Extraction (tar.gz and zip) checks the whole archive before writing anything: regular files
// (and folders) only, names relative without ".." or "\", no links, at most
// kPlafondExtraction bytes in all; an archive that fails is refused whole. No entry is written
// out of its folder through a link already there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kTailleLigneArchive = 1024;
inline constexpr uint64_t kPlafondExtraction = 1ULL << 30;

// Compacts the purged invoices ("*.hif" indexes) / batches ("*.hil") of a folder; 1.
int ArchiverFactures(int64_t proprietaire, const char* dossier);
int ArchiverLots(int64_t proprietaire, const char* dossier);

// tar.gz packing, one archive at a time: the temporary tar is "<dossier>/targz.tmp".
// 1 when the temporary tar could be created.
int ArchiveTgz_Ouvrir(const char* dossier);
// Appends "<dossier>/<nom>"; the tar append's result, 0 without an open archive or for a name
// that would leave the folder (absolute, "..").
int ArchiveTgz_AjouterFichier(const char* nom);
// The same, answering 0.
int ArchiveTgz_AjouterFichierSansRetour(const char* nom);
// Appends "<dossier>/<nom>" as `filtre` gives its text (the file read whole, its date kept):
// a file whose text a peer may not have whole. 0 as ArchiveTgz_AjouterFichier.
int ArchiveTgz_AjouterFichierFiltre(const char* nom, std::string (*filtre)(std::string_view));
// Starts an uncompressed tar at `chemin` (its folder becomes the base folder); 1 when created.
int ArchiveTar_Ouvrir(const char* chemin);
// Appends a file given by its full path; the tar append's result, 0 without an open archive.
int ArchiveTar_AjouterChemin(const char* chemin);
// Closes the temporary tar and replaces it by its gzip form; the compressed size, 0 for an empty
// tar or any failure.
int64_t ArchiveTgz_Compresser();
// Reads `taille` compressed bytes into the buffer, then closes and deletes the temporary file;
// 1 when they were read, else 0.
int ArchiveTgz_Lire(void* tampon, int64_t taille);

// Unpacks received tar.gz bytes (or plain tar bytes) into the folder, through the temporary
// "<dossier>/<nom or tmp>.tar"; the name must be a bare name. The decompression is streamed.
// Each entry is written to a temporary file renamed over its target. 1 when the archive was
// accepted and every entry written; 0 when an entry could not be written (the others are, and
// the file it would have replaced is left as it was), and 0, nothing being extracted, when the
// bytes do not decompress whole, the archive is refused or the name is not bare.
int ArchiveTgz_Extraire(const char* dossier, const char* nom, const void* octets,
                        int64_t nombre);
// The same for an archive a peer sends: an archive with an entry whose name holds a pattern
// character ("*", "?", "[", "]") is refused whole, nothing extracted, as one with a ".." entry
// is; and no entry is written whose target path `refuser` refuses (it counts as not written):
// the files a peer may not replace.
int ArchiveTgz_ExtraireSauf(const char* dossier, const char* nom, const void* octets,
                            int64_t nombre, bool (*refuser)(const std::string& chemin));
// The same, calling `fonction` with each extracted entry's name until it answers non-zero.
using ArchiveTgz_Fonction = int (*)(const char* nom);
int ArchiveTgz_Parcourir(const char* dossier, const char* nom, const void* octets,
                         int64_t nombre, ArchiveTgz_Fonction fonction);

// Zip creation: adds each row that is not "-" (a file path) under its last path component,
// deflated, dated with the file's local modification time; an existing zip is added to. The
// zip is written to a temporary file renamed over it (an existing zip keeps its permission
// bits). 0, -1 when an entry, the last one deciding, or the close failed, -104 without memory
// for the copy buffer.
int Zip_CreerArchive(const char* zip, const char (*chemins)[kTailleLigneArchive], int32_t nombre);
// Extracts every entry under the destination prefix ("<prefixe><nom>"), each written to a
// temporary file renamed over its target once whole (an entry that fails leaves the file it
// would replace as it was, and ends the extraction); 1 when the archive cannot be opened or is
// refused, else 0.
int Zip_ExtraireTout(const char* zip, const char* prefixe);
// The same, listing "<prefixe><nom>" of each extracted entry (up to `maximum`); the number
// listed (1 when the archive cannot be opened or is refused).
int Zip_ExtraireListe(const char* zip, const char* prefixe, char (*liste)[kTailleLigneArchive],
                      int32_t maximum);

// ---------------------------------------------------------------------------------------------
// Archive filter dialog "Critères de filtrage de l'archivage".

// Start and end dates AAAAMMJJ; both 0 when no criterion was chosen.
struct FiltreArchivage {
  uint32_t debut;
  uint32_t fin;
};

inline constexpr int32_t kLargeurDialogueFiltre = 260;  // dialog units
inline constexpr int32_t kHauteurDialogueFiltre = 70;
inline constexpr const char* kCaseDatesFiltre = " Date entre le";
inline constexpr const char* kLibelleEtFiltre = "et le";
inline constexpr const char* kCaseDepuisFiltre = " Depuis";
inline constexpr const char* kChoixPeriodesFiltre =
    "Une semaine+Deux semaines+Le mois dernier+Les deux derniers mois+Les trois derniers mois";
inline constexpr const char* kPeriodeInitialeFiltre = "Deux semaines";

// The dialog's controls as the shell shows and edits them: box 0 " Date entre le" with the two
// date fields (AAAAMMJJ, 0 empty), box 1 " Depuis" with the period list.
struct DialogueFiltre {
  int32_t case_cochee[2];
  int32_t dates_obligatoires;  // the two date fields are mandatory
  int32_t periode_obligatoire;  // the period list is mandatory
  uint32_t dates[2];
  char periode[64];
};

// Shows the dialog (the title, size, labels and period list above; the date fields checked as
// calendar dates), calling DialogueFiltre_SurChangement at each box change; 1 when the user
// confirmed, 0 when cancelled.
// The shell installs it; without one the dialog answers 0.
using ExecuterDialogueFiltre = int (*)(int64_t proprietaire, const char* titre,
                                       DialogueFiltre* dialogue);
ExecuterDialogueFiltre DialogueFiltre_DefinirExecuteur(ExecuterDialogueFiltre executeur);
// The title "Critères de filtrage de l'archivage", Windows-1252.
const char* DialogueFiltre_Titre();
const char* DialogueFiltre_Choix();  // the period list, items separated by "+"
// Change callback: ticking box `case_touchee` unticks the other, makes the ticked choice's fields
// mandatory and the other's optional, and puts today's date in the date fields.
void DialogueFiltre_SurChangement(DialogueFiltre* dialogue, int32_t case_touchee);

// Runs the dialog; 1 when confirmed (the filter then holds the range), 0 when cancelled.
int DialogueFiltreArchivage(int64_t proprietaire, FiltreArchivage* filtre);

// FOR TESTS ONLY: the extraction cap (0 restores kPlafondExtraction); answers the previous one.
uint64_t Archives_DefinirPlafondPourTests(uint64_t plafond);
