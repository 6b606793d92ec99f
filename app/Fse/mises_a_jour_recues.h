#pragma once
// Installation of the update files a reception left in the reception directory (key `ARL` of
// "Répertoires"): tables and conventions go to the updates folder (`Mises_a_jour`), update
// packages ".qez" (gzip-compressed tar archives) are unpacked into the patient-card folder
// (`OB`, "OB_*.qez"), the invoice folder (`FSE`, "FSE_*.qez") or the updates folder (the other
// ".qez"). Each handled file is then removed from the reception directory.
//
// A package is read once, as a regular file of the reception directory (never through a link),
// at most kPlafondPaquet bytes, and unpacked into a fresh temporary folder beside its
// destination; its entries move into the destination only once the whole archive was accepted
// (regular files and folders only, relative names without "..", no links, a size cap) and
// written. A refused package leaves the destination as it was.
#include <cstdint>

inline constexpr int64_t kPlafondPaquet = 64LL << 20;

// Unpacks the package `nom` (a bare name) of the installation source folder into the
// installation destination folder (MAJ_DefinirRepSource / MAJ_DefinirRepDestination). 0, so
// that a folder walk goes on; a refused package is traced and installs nothing.
int MAJ_DeballerPaquet(const char* nom);
// 1 when the last MAJ_DeballerPaquet installed its package.
int MAJ_DernierPaquetInstalle();

// Moves the received tables, conventions and packages to where they are used (see above);
// `confirmer` non-zero asks before replacing an existing table or convention. Then, while the
// updates folder holds a "*.csv", tells the user that conventions can be imported. 0.
int32_t MAJ_InstallerFichiersRecus(int32_t confirmer);

// The follow-up of a reception's service: MAJ_InstallerFichiersRecus(0).
int32_t MisesAJour_Traiter(int64_t fenetre);
