#pragma once
// Output tops: the caller's answer is each group of the normalised answer followed by its group
// 3790, field 1 the group's field count n in decimal, field k + 1 the two-character top of field
// k (display marker then modification marker) or empty when the field has none.
//
// TCHPZOUT  U2 group | B1 descriptor: 0x80 simple field (else member of a repeated block, laid
//           out as in a request: count, v x m fields, the fields after the block), (d >> 5) & 3
//           display " ", "O", "F", "N" (with 0 or 3 the module must leave the field empty),
//           (d >> 3) & 3 modification " ", "F", "N", " "; no top when (d >> 3) & 0x0F is 0.
#include <cstdint>

#include "package_zuv.h"
#include "zone_tarif.h"

namespace thelvane::tarif {

inline constexpr uint16_t GROUPE_TOPS = 3790;

// The number of output fields TCHPZOUT declares for a group (the dispatcher pads a shorter
// answer group to it): false for a group it does not describe, and for a group with a repeated
// block, whose field count is the answer's own.
bool bSTSI_RechercherNombreChamps(uint16_t groupe, uint8_t* nombre);

uint16_t usSTSI_EcrireTops(ContexteZone* normalisee, ContexteZone* sortie, TableOuverte* tchpzout,
                           uint8_t** tampon, uint64_t* capacite);

}  // namespace thelvane::tarif
