#pragma once
// Restoring one file from the backup folder's tar archives: the caller names the folder and
// the wanted file (an invoice index "File<n>.hif"), then walks the folder's "*.tar" archives
// with ParcourirRepertoire and Archive_RestaurerFichier; the first archive that holds the file
// gives it back into the folder and its entry is marked deleted, which ends the walk.
#include <cstdint>

void Archive_DefinirRestauration(const char* dossier, const char* fichier);
// The number of archives opened since the last definition.
int32_t Archive_CompteurRestauration();
// The walk's callback: 1 when the wanted file was found in that archive, else 0. Its entry is
// marked deleted only once the file is restored whole (a failed extraction leaves the archive
// as it was).
int Archive_RestaurerFichier(const char* archive);
