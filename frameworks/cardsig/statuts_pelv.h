#pragma once
// Statuses of libpelv. The library answers the card-management family (0xA0xx-0xA2xx) for its
// own checks as for what the card management answers, which it passes on unchanged.
#include <cstdint>

namespace pelv {

using Statut = uint16_t;

inline constexpr Statut PELV_OK = 0;
inline constexpr Statut PELV_ERR_CARTE_ABSENTE = 0xA007;       // no patient card in the reader
inline constexpr Statut PELV_ERR_INFOS_CARTE = 0xA008;         // card information not available
inline constexpr Statut PELV_ERR_DEJA_INITIALISE = 0xA00E;     // already initialised
inline constexpr Statut PELV_ERR_MEMOIRE = 0xA00E;             // the same code: memory short
inline constexpr Statut PELV_ERR_SORTIE_NULLE = 0xA00E;        // the same code: a list with nowhere to go
inline constexpr Statut PELV_ERR_CODE_4 = 0xA00F;              // the card layer's code 4
inline constexpr Statut PELV_ERR_TRACES = 0xA015;              // the trace library did not start
inline constexpr Statut PELV_ERR_FORMAT_VERSION = 0xA016;      // version text of the wrong length
inline constexpr Statut PELV_ERR_CLE_INCONNUE = 0xA01A;        // key outside the accepted three
inline constexpr Statut PELV_ERR_MEMOIRE_SORTIE = 0xA107;      // no memory for a new list
inline constexpr Statut PELV_ERR_ID_SIGNATURE = 0xA109;        // signature identifier not 1 or 2
inline constexpr Statut PELV_ERR_TAILLE_DONNEES = 0xA10A;      // data or cryptogram out of room
inline constexpr Statut PELV_ERR_VERSION_NULLE = 0xA123;       // null version pointer
inline constexpr Statut PELV_AVERT_PKCS11_ABSENT = 0xA20E;     // card management without PKCS#11
inline constexpr Statut PELV_ERR_CARTE_VIRTUELLE = 0xA20F;     // virtual-card file name not built

// The card layer's code that both the presence check and the cryptogram turn into 0xA00F.
inline constexpr Statut CODE_CARTE_4 = 4;

}  // namespace pelv
