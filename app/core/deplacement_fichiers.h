#pragma once
// The file mover: copy, move and delete operations between a source folder and a destination
// folder, taking a bare file name, used as callbacks of a folder walk (ParcourirRepertoire) by
// the installers of received files, the TCP server and the cloud operations.
//
// Process-wide state (worker thread, no lock): the source folder, the destination folder (at
// most 1 023 characters each; an empty folder means the name alone) and the confirmation owner
// (a window; 0 replaces without asking). Every user sets all three before walking a folder.
//
// Safety: a name is taken only when it is a bare name (no "/", "\", "..", nothing absolute), so
// no received name leads out of its folder, and a source is taken only when it is a regular
// file (never through a symbolic link). A file is never copied in place: the destination is
// written whole to a temporary file beside it, synced, given mode 0644 under the process mask,
// then renamed over the old one; a failure leaves the old destination as it was.
#include <cstdint>
#include <string>

// Sets the confirmation owner (0: replace without asking).
void MAJ_DefinirConfirmation(int64_t fenetre);
void MAJ_DefinirRepSource(const char* dossier);
void MAJ_DefinirRepDestination(const char* dossier);
const char* MAJ_RepSource();
const char* MAJ_RepDestination();
int64_t MAJ_Confirmation();

// Results of the copy operations.
inline constexpr int kMAJCopie = 0;                   // copied, moved or skipped
inline constexpr int kMAJSourceAbsente = 1;           // source not opened (or not a bare name)
inline constexpr int kMAJDestinationImpossible = 2;   // destination not created

// Copies the source over the destination, the source kept. With an owner and an existing
// destination: the same version text and the same modification date and time skip silently;
// otherwise the user is asked "Remplacer la version ..." and "Non" skips. The destination
// gets the source's modification time.
int MAJ_InstallerFichier(const char* nom);
// The same copy without question and without keeping the time, then the source removed.
int MAJ_DeplacerFichier(const char* nom);
// Removes the source file; the result of the removal (0, or -1).
int MAJ_SupprimerFichier(const char* nom);

namespace thelvane::deplacement {

// "<folder>/<name>", or the name alone with an empty folder; empty when `nom` is not a bare
// name.
std::string chemin(const std::string& dossier, const char* nom);
// Writes the whole source over the destination through a synced temporary file (mode 0644);
// with `garder_date` the destination gets the source's modification time. kMAJCopie,
// kMAJSourceAbsente or kMAJDestinationImpossible; the source is never touched.
int copier(const std::string& source, const std::string& destination, bool garder_date);
// The copy from the source folder to the destination folder, then the source removed.
int deplacer(const char* nom, bool garder_date);

}  // namespace thelvane::deplacement
