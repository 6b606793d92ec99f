#pragma once
// Component version files: each card-system component records its version in "<n>.adm" of the
// card system's working directory (RepertoireTravail of section commun of korum.ini), n being
// the component number 0 to 255 in decimal. The file holds the version text's bytes alone: no
// terminator, no line end.
//
// Several processes may initialise frameworks at once, so every access opens the file (created
// 0644 when absent, never emptied by the opening) and takes an exclusive advisory lock (flock)
// without waiting, retried after `tempoaccesfichier` milliseconds (section kob, 1 to 999,
// default 500) up to `repetitionaccesfichier` more times (1 to 99, default 10). A writer empties
// the file only once it holds the lock.
//
// Statuses: 0; 0xF6F1 no working directory (nothing touched); 0xFF2A unusable access settings;
// 0xF6F2 the path cannot be formed, the file cannot be opened and locked in time, written or
// read; 0xFFFB no memory for the working directory.
#include <cstdint>

#include "export.h"

// Writes the text up to its NUL (usLongueur is not used) as the whole content of the file.
THELVANE_EXPORT uint16_t MC_usEcrireVersionComposant(uint8_t ucNumeroComposant,
                                                     const char* pcVersion, uint16_t usLongueur);
// Gives a new buffer (MC_Allouer, freed by the caller with MC_Liberer) holding the file's bytes,
// not NUL-terminated, and their number. A component never written reads as an empty content,
// status 0, and its empty file is left behind.
THELVANE_EXPORT uint16_t MC_usLireVersionComposant(uint8_t ucNumeroComposant, char** ppcVersion,
                                                   uint64_t* pulLongueur);
