#pragma once
// Status codes of the common services (kobcommonosx). Every MC_us* operation returns one of
// these as an unsigned 16-bit value; 0 is success.
#include <cstdint>

namespace mc {

using Statut = uint16_t;

inline constexpr Statut MC_OK = 0x0000;

// Library life cycle, files, versions and the dictionary file.
inline constexpr Statut MC_ERR_NON_INITIALISE = 0xF600;      // terminate without initialise
inline constexpr Statut MC_ERR_FICHIER = 0xF610;             // open, create, write, seek, close
inline constexpr Statut MC_ERR_VERSION_FICHIER = 0xF620;     // dictionary version out of range
inline constexpr Statut MC_ERR_CONTROLE_FICHIER = 0xF630;    // CRC or signature differs
inline constexpr Statut MC_ERR_LECTURE_FICHIER = 0xF640;     // end of file, bad table header
inline constexpr Statut MC_ERR_NOM_FICHIER = 0xF660;         // header name differs from file name
inline constexpr Statut MC_ERR_REPERTOIRE_TABLE = 0xF680;    // RepertoireTable missing or empty
inline constexpr Statut MC_ERR_PAS_DE_REPERTOIRE = 0xF6F1;   // no working directory (success)
inline constexpr Statut MC_ERR_VERSION_COMPOSANT = 0xF6F2;   // version file not written (success)

// Parameters, memory and zones.
inline constexpr Statut MC_ERR_SORTIE_NULLE = 0xF800;        // no place for an output
inline constexpr Statut MC_ERR_MEMOIRE = 0xF801;             // allocation, table full, shrink
inline constexpr Statut MC_ERR_PARAMETRE = 0xF802;           // null or zero argument
inline constexpr Statut MC_ERR_PLACE = 0xF804;               // would pass the capacity
inline constexpr Statut MC_ERR_FIN = 0xF805;                 // end reached, not found
inline constexpr Statut MC_ERR_OCCURRENCE = 0xF806;          // later occurrence missing
inline constexpr Statut MC_ERR_NUMERO = 0xF807;              // zone or file number unknown
inline constexpr Statut MC_ERR_PLUS_DE_FICHIER = 0xF80A;     // all 100 file numbers in use
inline constexpr Statut MC_ERR_CODAGE = 0xF810;              // invalid coded data
inline constexpr Statut MC_ERR_TYPE_ZONE = 0xF811;           // wrong kind of zone or file mode

// Component version files.
inline constexpr Statut MC_ERR_PARAMETRES_ACCES = 0xFF2A;    // unusable access settings
inline constexpr Statut MC_ERR_MEMOIRE_REPERTOIRE = 0xFFFB;  // no memory for the directory
inline constexpr Statut MC_ERR_POSITION_CHAMP = 0xFFFE;      // position beyond the field value

// Format control of a zone against the dictionary: the base plus a 1-based rank.
inline constexpr Statut MC_FORMAT_CHAMP = 0x9000;            // + global field rank
inline constexpr Statut MC_FORMAT_GROUPE_INCONNU = 0xA001;   // + group rank from 0
inline constexpr Statut MC_FORMAT_NOMBRE_CHAMPS = 0xA801;    // + group rank from 0

}  // namespace mc
