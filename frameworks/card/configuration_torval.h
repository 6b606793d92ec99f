#pragma once
// The card access layer's start: ConfigTORVAL, once, either without readers (they are then
// initialised one by one with L_Init) or from the reader list of torval.ini, every reader listed
// there initialised in turn. FinTORVAL (etat_carte.h) ends it and makes ConfigTORVAL callable again.
//
// torval.ini, in the dialect of lecteur_config.h, looked for as the folder followed directly by
// "torval.ini" ("/Library/Preferences/" for an empty folder):
//   [CONFIG]     NbLecteur            1 to 10
//   [LECTEUR01]  TypeLecteur          "TORTRVRM" (reader-access manager) or "TORPCSC"
//   ...          NumCoupleur          1 to 256, reader-access manager only
//   [LECTEUR10]  NomRessource         reader-access manager only
//                TempoExclusivite     at most 999 (default 100); 0 only with 0 repetitions
//                RepetionExclusivite  at most 99 (default 10)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "statuts_carte.h"

namespace carte {

// Detail codes of a refused configuration.
inline constexpr uint16_t DETAIL_AUCUN = 0;
inline constexpr uint16_t DETAIL_FICHIER_ABSENT = 1;
inline constexpr uint16_t DETAIL_NBLECTEUR_ABSENT = 3;
inline constexpr uint16_t DETAIL_NBLECTEUR_INCORRECT = 4;
inline constexpr uint16_t DETAIL_TEMPO = 5;
inline constexpr uint16_t DETAIL_REPETITION = 6;
inline constexpr uint16_t DETAIL_TYPE_INCONNU = 7;
inline constexpr uint16_t DETAIL_TYPE_ABSENT = 8;
inline constexpr uint16_t DETAIL_COUPLEUR_ABSENT = 9;
inline constexpr uint16_t DETAIL_RESSOURCE_ABSENT = 10;
inline constexpr uint16_t DETAIL_COUPLEUR_HORS_BORNES = 11;

// Results of ConfigTORVAL besides 0 and the statuses of L_Init.
inline constexpr Statut CONFIG_ERREUR = 1;
inline constexpr Statut CONFIG_FICHIER_ABSENT = 2;
inline constexpr Statut CONFIG_DEJA_FAITE = 3;

inline constexpr const char* VERSION_TORVAL = "5.24.03";
inline constexpr const char* VERSION_UTILCARTE = "2.00.23";

// One reader of torval.ini, kept while the configuration runs; absent values stay empty.
struct ConfigLecteur {
  std::optional<std::string> transport;  // "4" reader-access manager, "7" PC/SC
  std::optional<std::string> coupleur;
  std::optional<std::string> ressource;
  std::optional<std::string> tempo;
  std::optional<std::string> repetitions;
};

// 0 read; 1 an error in the file (detail set, one error line traced; the readers read before it
// stay in the list); 2 file absent, path too long or unreadable.
Statut LectureFichier(std::vector<ConfigLecteur>& entrees, uint16_t* pusDetail, const char* pcDossier);

// Writes the operating system's version into the trace.
Statut GetSystemVersion();

// A decimal text as an unsigned 16-bit count; a value beyond the range reads as 0xFFFF, so that
// it is refused by every bound rather than wrapped into one.
uint16_t valeur_decimale(const std::string& texte);

// pcDossier null: without configuration file; otherwise torval.ini of that folder. *pusDetail
// (when given) receives the detail of a refused file. 0; 1 file error (see the detail); 2 file
// absent or unreadable; 3 the layer was configured already; 0x99; or a status of L_Init.
uint16_t ConfigTORVAL(uint16_t* pusDetail, const char* pcDossier);

}  // namespace carte
