#pragma once
// Status codes of the exchange session service (sessionosx). The codes it shares with the
// common services (0xF6F2, 0xF800 to 0xF810) are theirs; these are its own.
#include <cstdint>

#include "statuts.h"

namespace sgd {

using mc::Statut;

inline constexpr Statut SGD_ERR_LIAISON = 0xF6F6;            // kobcommonosx cannot be bound
inline constexpr Statut SGD_ERR_PAS_DE_GROUPE = 0xF809;      // field added without a group
inline constexpr Statut SGD_ERR_PLUS_DE_SESSION = 0xF80A;    // all 100 sessions reserved
inline constexpr Statut SGD_ERR_PAS_DE_SUIVANT = 0xF80B;     // no group after the one given
inline constexpr Statut SGD_ERR_TYPE_SIMPLE = 0xDFFC;        // a simple value gave no bytes
inline constexpr Statut SGD_ERR_LONGUEUR_CHAMP = 0xDFFF;     // modification of another length

}  // namespace sgd
