#pragma once
// Status codes of the billing-services framework (kobosx). Every exported operation returns a
// 16-bit status: 0 is success; the 0xFExx family is a success with a warning that callers keep
// and return when nothing worse happened.
#include <cstdint>

namespace kob {

using Statut = uint16_t;

inline constexpr Statut KOB_OK = 0;

// Sibling frameworks that could not be bound (the guard's cached code).
inline constexpr Statut KOB_ERR_LIAISON_SESSION = 0xF6F5;  // sessionosx
inline constexpr Statut KOB_ERR_LIAISON_COMMUN = 0xF6F6;   // kobcommonosx
inline constexpr Statut KOB_ERR_LIAISON_MOTEUR = 0xF6F7;   // kobjsosx
inline constexpr Statut KOB_ERR_LIAISON_SCRIPT = 0xF6F8;   // kobscriptosx

// Frame and zone codec.
inline constexpr Statut KOB_ERR_SORTIE = 0xF800;           // missing output argument, or no
                                                           // memory in the codec
inline constexpr Statut KOB_ERR_MEMOIRE = 0xF801;          // memory exhausted, too few blocks
inline constexpr Statut KOB_ERR_ARGUMENT = 0xF802;         // invalid input argument
inline constexpr Statut KOB_ERR_ZONE_ENTREE = 0xF803;      // invalid input zone
inline constexpr Statut KOB_ERR_LONGUEUR_CODEE = 0xF810;   // a coded length of more than 4 bytes
inline constexpr Statut KOB_ERR_ZONE = 0xFFFF;             // generic failure of the zone module
inline constexpr Statut KOB_FIN_ZONE = 1;                  // a step past the end of a zone
// An absent group answers KOB_GROUPE_ABSENT + its number; callers test the 0xB000 bits.
inline constexpr Statut KOB_GROUPE_ABSENT = 0xB000;

// Output sizing: no table rows for the function, a lookup that failed, an input volume too
// large; and a reader function whose computed size is 0 (the size 0 is still stored).
inline constexpr Statut KOB_TAILLE_SANS_LIGNE = 1;
inline constexpr Statut KOB_ERR_TAILLE_LECTEUR_NULLE = 0xF0FF;

// Initialisation state: the framework is not initialised.
inline constexpr Statut KOB_ERR_NON_INITIALISE = 0xF600;

// Files of the portability layer and of the reference tables: open, lock, position, read or
// close failed.
inline constexpr Statut KOB_ERR_FICHIER = 0xF610;

// A business script that the engine could not run (or that threw).
inline constexpr Statut KOB_ERR_EXECUTION_SCRIPT = 0xFFFF;

// A service of a part of the framework that is not built yet.
inline constexpr Statut KOB_ERR_NON_DISPONIBLE = 0xFFFE;

// Reference table files (tablebin.kob, tablebin.ssp). The loader of tablebin.kob returns the
// statuses of the common binary reader increased by 2 (0xF610 becomes 0xF612, ...).
inline constexpr Statut KOB_ERR_FICHIER_KOB = 0xF612;        // tablebin.kob: open or position
inline constexpr Statut KOB_ERR_VERSION = 0xF620;            // block file: versions out of range
inline constexpr Statut KOB_ERR_VERSION_KOB = 0xF622;        // tablebin.kob: versions out of range
inline constexpr Statut KOB_ERR_CRC = 0xF630;                // block file: CRC mismatch
inline constexpr Statut KOB_ERR_CRC_KOB = 0xF632;            // tablebin.kob: CRC mismatch
inline constexpr Statut KOB_ERR_LECTURE = 0xF640;            // a field, record or block cut short
inline constexpr Statut KOB_ERR_LECTURE_KOB = 0xF642;        // tablebin.kob: header cut short
inline constexpr Statut KOB_ERR_TABLES_SSP = 0xF650;         // tablebin.ssp: not its six tables
inline constexpr Statut KOB_ERR_LISTE_TABLES = 0xF652;       // tablebin.kob: a table id of 0, or
                                                             // an id met twice
inline constexpr Statut KOB_ERR_NOM = 0xF660;                // block file: wrong name
inline constexpr Statut KOB_ERR_NOM_KOB = 0xF662;            // tablebin.kob: wrong name
inline constexpr Statut KOB_ERR_COHERENCE_KOB = 0xF672;      // tablebin.kob: its tables do not
                                                             // hold together (a record's children
                                                             // past its child table, a derived
                                                             // index that wraps, table 613 under
                                                             // 3 records, a key text of table 610
                                                             // over 255 characters)

// Input-zone syntax control: a group not accepted for the function (0xA000 + the group's ordinal
// in the zone), a group whose field count differs from the dictionary's (0xA800 + ordinal), a
// field refused (0x9000 + the field's ordinal in the zone).
inline constexpr Statut KOB_GROUPE_REFUSE = 0xA000;
inline constexpr Statut KOB_NOMBRE_CHAMPS = 0xA800;
inline constexpr Statut KOB_CHAMP_REFUSE = 0x9000;

// Reference-table lookups: the record was not found (outputs unchanged).
inline constexpr Statut KOB_NON_TROUVE = 1;

}  // namespace kob
