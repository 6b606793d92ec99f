#pragma once
// Status codes of the script host (kobscriptosx). The host passes the common services'
// statuses through (statuts.h); those of the file and life-cycle range 0xF600 to 0xF680 that
// come from opening the common scripts file or loading a common script are returned increased
// by one, so that a caller tells the host's refusal from the common services' own.
#include <cstdint>

#include "statuts.h"

namespace ms {

using mc::Statut;

inline constexpr Statut MS_OK = 0x0000;
inline constexpr Statut MS_ERR_NON_INITIALISE = 0xF600;     // environment or termination first
inline constexpr Statut MS_ERR_VERSION_HOTE = 0xF620;       // scripts file needs a newer host
inline constexpr Statut MS_ERR_SCRIPT = 0xF650;             // no such script table, or unreadable
inline constexpr Statut MS_ERR_EXECUTION = 0xF680;          // the script failed while running
inline constexpr Statut MS_ERR_REPERTOIRE_TABLE = 0xF690;   // no RepertoireTable in commun
inline constexpr Statut MS_ERR_LIAISON_COMMUN = 0xF6F6;     // kobcommonosx missing or lacking a name
inline constexpr Statut MS_ERR_LIAISON_MOTEUR = 0xF6F7;     // kobjsosx missing or lacking a name
inline constexpr Statut MS_ERR_PARAMETRE = mc::MC_ERR_PARAMETRE;  // 0xF802: a null argument
inline constexpr Statut MS_ERR_MOTEUR = 0xFFFD;             // the engine refused (or bad arg count)

// Result of the library loader: 0, or 255 when the library cannot be opened or lacks a name.
inline constexpr uint16_t MS_ERR_BIBLIOTHEQUE = 255;

// First and last status of the range that the host shifts by one.
inline constexpr Statut MS_PLAGE_DEBUT = 0xF600;
inline constexpr Statut MS_PLAGE_FIN = 0xF680;

// 0xF610 -> 0xF611 ... 0xF680 -> 0xF681; any other status unchanged.
constexpr Statut statut_decale(Statut st) {
  return st >= MS_PLAGE_DEBUT && st <= MS_PLAGE_FIN ? static_cast<Statut>(st + 1) : st;
}

}  // namespace ms
