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

}  // namespace kob
