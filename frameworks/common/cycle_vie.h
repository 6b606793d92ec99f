#pragma once
// Life cycle of the common services, shared by every framework of a process: each initialises
// the library when it starts (after MC_usSetFichierKorum) and terminates it when it stops.
//
// The first initialisation reads tablebin.smc of the directory RepertoireTable (section
// commun), a binary table file of kind 1 whose szVersion must be at least 0100 and whose
// szVersionMinimale at most the library's version "0304", loads its first three tables
// (TGROUPE, TCHAMP, TVALEUR in any order) as the data dictionary, and records the versions as
// component 92 ("0304") and 93 (szVersion) in the working directory; later ones only count.
// The termination that brings the count to 0 unloads the dictionary and forgets the korum.ini
// path; every termination stops the library's traces.
//
// 0xF6F1 (no working directory) and 0xF6F2 (a version file not written) come back from an
// initialisation that succeeded; so may 0xFF2A and 0xFFFB from the version files.
#include <cstdint>

#include "export.h"

// On the first initialisation each output given receives a new 5-byte string (MC_Allouer,
// freed by the caller with MC_Liberer): "0304" and the dictionary file's szVersion; later
// initialisations leave the outputs untouched.
THELVANE_EXPORT uint16_t MC_usInitLIB(char** ppcVersionLib, char** ppcVersionFichier);
THELVANE_EXPORT uint16_t MC_usIAInitialisation(char** ppcVersionLib, char** ppcVersionFichier);
// 0, or 0xF600 when the library was not initialised.
THELVANE_EXPORT uint16_t MC_usTermLIB(void);
// Frees the dictionary; 0.
THELVANE_EXPORT uint16_t usIADecharger(void);
