#pragma once
// Statuses of the shared base of the tariff frameworks (zones, table packages, sibling binding).
#include <cstdint>

namespace thelvane::tarif {

inline constexpr uint16_t ZUV_OK = 0;

// Zones.
inline constexpr uint16_t ZUV_ERR_MEMOIRE_ZONE = 0xF801;  // the growth function found no memory
inline constexpr uint16_t ZUV_ERR_ZONE_ABSENTE = 0xF803;  // a zone with no buffer
inline constexpr uint16_t ZUV_ERR_FORMAT_ZONE = 0xF810;   // malformed zone

// Table packages.
inline constexpr uint16_t ZUV_ERR_FICHIER_PACKAGE = 0xD610;  // cannot open, or a read fails
inline constexpr uint16_t ZUV_ERR_CRC_PACKAGE = 0xD630;      // CRC field malformed, zero or wrong
inline constexpr uint16_t ZUV_ERR_FORMAT_PACKAGE = 0xD640;   // header, table or data malformed
inline constexpr uint16_t ZUV_ERR_TABLE_INCONNUE = 0xD650;   // no table of that name
inline constexpr uint16_t ZUV_ERR_NOM_PACKAGE = 0xD660;      // name does not begin with the file's

// Shared by both.
inline constexpr uint16_t ZUV_ERR_ARGUMENT = 0xDFE0;  // missing or empty argument
inline constexpr uint16_t ZUV_ERR_MEMOIRE = 0xDFEF;   // memory exhausted

// Sibling binding: the failure of each sibling library.
inline constexpr uint16_t ZUV_ERR_LIAISON_SESSION = 0xF6F5;     // sessionosx
inline constexpr uint16_t ZUV_ERR_LIAISON_COMMUN = 0xF6F6;      // kobcommonosx
inline constexpr uint16_t ZUV_ERR_LIAISON_MOTEUR = 0xF6F7;      // kobjsosx
inline constexpr uint16_t ZUV_ERR_LIAISON_SCRIPT = 0xF6F8;      // kobscriptosx
inline constexpr uint16_t ZUV_ERR_LIAISON_UNIVERSEL = 0xF6F9;   // tarifuosx
inline constexpr uint16_t ZUV_ERR_LIAISON_ASSUREURS = 0xF6FA;   // tarif4osx
inline constexpr uint16_t ZUV_ERR_LIAISON_PREVOYANCE = 0xF6FB;  // tarif8osx
inline constexpr uint16_t ZUV_ERR_LIAISON_MUTUELLE = 0xF6FC;    // tarifmosx
inline constexpr uint16_t ZUV_ERR_LIAISON_FAMILLES = 0xF6FD;    // tarifrosx

}  // namespace thelvane::tarif
