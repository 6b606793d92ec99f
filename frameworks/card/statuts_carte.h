#pragma once
// Status codes of the card layer: the card access layer (TORVAL) answers unsigned 16-bit
// statuses whose own codes lie below 0x100, card warnings in the high byte (callers test the low
// byte for failure); the card-management module (MGC) answers the family 0xA000..0xA2FF, where
// 0xA2xx are warnings: results whose outputs stay valid.
#include <cstdint>

namespace carte {

using Statut = uint16_t;

inline constexpr Statut TORVAL_OK = 0;
// The layer's own failure of a reader of the reader-access manager that cannot be reached.
inline constexpr Statut TORVAL_ERR_TRELM = 0xC0;
inline constexpr Statut TORVAL_PAS_DE_LECTEUR = 0xB0;

inline constexpr Statut MGC_OK = 0;
inline constexpr Statut MGC_ERR_DEJA_INITIALISE = 0xA00E;  // also: memory at initialisation
inline constexpr Statut MGC_ERR_TRACES = 0xA015;           // trace configuration refused
inline constexpr Statut MGC_AUCUN_LECTEUR = 0xA021;
inline constexpr Statut MGC_ERR_NON_INITIALISE = 0xA022;
inline constexpr Statut MGC_ERR_RESSOURCE = 0xA025;        // handle unknown or null
inline constexpr Statut MGC_ERR_RETOUR_NUL = 0xA102;
inline constexpr Statut MGC_ERR_MEMOIRE_SORTIE = 0xA107;
inline constexpr Statut MGC_ERR_NOMBRE_CONFIG = 0xA10A;
inline constexpr Statut MGC_ERR_TEMPO_OT = 0xA121;
inline constexpr Statut MGC_ERR_REPETITION_OT = 0xA122;
inline constexpr Statut MGC_NON_DISPONIBLE = 0xA1FE;       // a service not built yet
inline constexpr Statut MGC_PKCS11_ABSENT = 0xA20E;        // warning
inline constexpr Statut MGC_CARTE_VIRTUELLE_INACTIVE = 0xA20F;  // warning

constexpr bool est_avertissement_mgc(Statut s) { return (s & 0xFF00) == 0xA200; }

}  // namespace carte
