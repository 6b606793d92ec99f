#pragma once
// One member taken out of every tar archive of a folder: for each file "*.tar" of the folder,
// the member of that name, when the archive holds it, is extracted into the folder (the tar
// primitives write regular files only, under the folder). The member name must be a bare file
// name: any other is refused and nothing is extracted.
#include <cstdint>

// Always 1.
int32_t TraiterArchivesTar(const char* dossier, const char* membre);
