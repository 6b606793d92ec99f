#pragma once
// Routing of a checked tariff request to its module, and the zone that module receives.
//
// Routing reads group 3700 field 1 ("Top CMU"), group 107 field 6 and group 109 fields 1 and 10
// (routing characters, complementary number). Identifiers: 1 universal coverage (STSU),
// 2 insurance companies (ZUV4), 3 provident institutions (ZUV8), 4 mutual insurers (STSM),
// 5 professional families (STSR); 17 to 20 ask for diagnostic 0 to 3 of TDIAGI instead
// (107 and 109 together, neither, complementary number under 3 characters, routing character
// not recognised).
//
// The filtered zone holds, in the input's order, each group that TCHPZIN describes with its
// number and field count; a field whose description carries 0x08 stays empty, as does a field
// the walk does not reach.
#include <cstdint>

#include "package_zuv.h"
#include "zone_tarif.h"

namespace thelvane::tarif {

inline constexpr uint8_t MODULE_UNIVERSEL = 1;
inline constexpr uint8_t MODULE_ASSUREURS = 2;
inline constexpr uint8_t MODULE_PREVOYANCE = 3;
inline constexpr uint8_t MODULE_MUTUELLE = 4;
inline constexpr uint8_t MODULE_FAMILLES = 5;
inline constexpr uint8_t DIAGNOSTIC_107_ET_109 = 17;
inline constexpr uint8_t DIAGNOSTIC_NI_107_NI_109 = 18;
inline constexpr uint8_t DIAGNOSTIC_NUMERO_COURT = 19;
inline constexpr uint8_t DIAGNOSTIC_AIGUILLAGE_INCONNU = 20;

uint16_t usSTSI_Aiguillage(ContexteZone* zin, uint8_t* identifiant);
uint16_t usSTSI_Filtrage(ContexteZone* zin, ContexteZone* filtre, TableOuverte* tchpzin,
                         uint8_t** tampon, uint64_t* capacite);

}  // namespace thelvane::tarif
