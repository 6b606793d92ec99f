#pragma once
// Status codes of the act-coding reference data, and the trace modules its classes write under.
#include <cstdint>

namespace vod {

inline constexpr uint16_t VOD_OK = 0x0000;
inline constexpr uint16_t VOD_ERR_ABSENT = 0xD002;      // code not in the list searched
inline constexpr uint16_t VOD_ERR_HISTORIQUE = 0xD003;  // nothing in force at the date
inline constexpr uint16_t VOD_ERR_OUVERTURE_REFERENTIEL = 0xD610;    // reference file: open, close
inline constexpr uint16_t VOD_ERR_OUVERTURE_MODIFICATIONS = 0xD611;  // modifications file: open, close
inline constexpr uint16_t VOD_ERR_VERSION = 0xD620;  // referential or software version too low
inline constexpr uint16_t VOD_ERR_VERSION_MODIFICATIONS = 0xD621;  // modifications of another version
inline constexpr uint16_t VOD_ERR_CRC_REFERENTIEL = 0xD630;
inline constexpr uint16_t VOD_ERR_CRC_MODIFICATIONS = 0xD631;
inline constexpr uint16_t VOD_ERR_LECTURE = 0xD640;          // read or format error in a file
inline constexpr uint16_t VOD_ERR_ENTETE_MODIFICATIONS = 0xD641;  // bad modifications-file header
inline constexpr uint16_t VOD_ERR_NOMBRE_TABLES = 0xD650;               // reference file: tables missing
inline constexpr uint16_t VOD_ERR_NOMBRE_TABLES_MODIFICATIONS = 0xD651; // modifications: tables missing
inline constexpr uint16_t VOD_ERR_ECRITURE = 0xD700;         // write error, double too large
inline constexpr uint16_t VOD_ERR_MEMOIRE = 0xF801;          // no memory, list at its largest
inline constexpr uint16_t VOD_ERR_CREATION_LIGNE = 0xDFFC;  // a row cannot be created
inline constexpr uint16_t VOD_REFERENTIEL_ABSENT = 0xDF00;  // no referential to read
inline constexpr uint16_t VOD_REFERENTIEL_OCCUPE = 0xDF01;  // a writer holds it, or the act is loading
inline constexpr uint16_t VOD_ERR_TABLE = 0xDFFE;  // no row class, or data out of reach
inline constexpr uint16_t VOD_FIN_FICHIER = 0xFFFF;          // end of file at a boundary

// Trace modules (Trace::debut and the like).
inline constexpr uint16_t MODULE_CHARGEMENT = 0;   // loading and controls
inline constexpr uint16_t MODULE_LECTURE = 1;      // read queries
inline constexpr uint16_t MODULE_MODIFICATION = 2; // user modifications
inline constexpr uint16_t MODULE_ECRITURE = 3;     // writing the reference files
inline constexpr uint16_t MODULE_REGLES = 4;       // rules engine

}  // namespace vod
