#pragma once
// Checks of a tariff request's input zone (the "ZIN") against the front's tables of tablesi.zuv,
// in the order the dispatcher runs them, stopping at the first non-zero status:
//   1. usSTSI_ControlerC5_8_C14_15 with TCHPZIN: mandatory groups, then each group's fields
//      (count, type, sizes, repeated blocks);
//   2. usSTSI_ChargerTableExclusionMemoire: TEXC copied into the request's exclusion zone, one
//      group per set (numbered 1, 2, ... in table order), one 2-byte field (host order) per member;
//   3. usSTSI_ControlerC9_A_C12 with TCHPZIN, TGRP and the exclusion zone: the hierarchy.
//
// Positions in statuses: p the 1-based rank of the group in the zone (every group counts); c a
// running field count (a group TCHPZIN does not describe adds its field count, each field read
// adds one); a the number of act lines (1610, 1620, 1630) met so far, the current one included.
//
// TCHPZIN   U2 group | B1 descriptor | U2 minimum | U2 maximum (0 = none)
//   descriptor 0x80 simple field (else member of a repeated block), (d >> 4) & 7 content type
//   (0 upper-case alphanumeric and space, 1 printable, 2 digits, 3 date, 4 free, 5-7 refused),
//   0x08 not passed to the module, 0x04 mandatory (group present, field checked even empty)
// TGRP      U2 parent | U2 child | B1 flags: 0x80 not twice in a row under one parent,
//           0x60 = 0x20 same service number (field 1), 0x60 = 0x40 same execution date (field 2)
// TEXC      U1 set | U2 group: groups that exclude one another as children of one parent
#include <cstdint>

#include "package_zuv.h"
#include "zone_tarif.h"

namespace thelvane::tarif {

// Fixed work tables of the hierarchy check.
inline constexpr std::size_t NIVEAUX_MAX = 8;           // level 0 is the request itself
inline constexpr std::size_t ENSEMBLES_PAR_NIVEAU = 10;  // exclusion sets recorded under a parent
inline constexpr std::size_t GROUPES_PAR_ENSEMBLE = 10;  // groups of one TEXC set
inline constexpr std::size_t TAMPON_INITIAL = 1024;

uint16_t usSTSI_ControlerC5_8_C14_15(TableOuverte* tchpzin, ContexteZone* zin, uint8_t** tampon,
                                     uint64_t* capacite);
uint16_t usSTSI_ChargerTableExclusionMemoire(ContexteZone* zone_exclu);
uint16_t usSTSI_ControlerC9_A_C12(ContexteZone* zone_exclu, TableOuverte* tchpzin,
                                  TableOuverte* tgrp, ContexteZone* zin);

bool bSTSI_FaireControle6_7_8_15(uint16_t minimum, uint16_t maximum, uint8_t descripteur,
                                 const uint8_t* valeur, uint64_t longueur);
bool bSTSI_TesterDate(const uint8_t* valeur, uint64_t longueur);
// A 16-bit decimal number; false for a byte that is not a digit, a null result or a value above
// 0xFFFF (a larger value is never cut to its low bits).
bool bSTSI_ConvertirEntier(uint16_t* resultat, const uint8_t* texte, uint8_t longueur);
// Reads field n of the zone's current group into the scratch buffer, allocating it (1024 bytes,
// counted) when its capacity is 0 and growing it once to the field's length when it is short.
bool bSTSI_LireChampZone(ContexteZone* zone, uint8_t numero, uint8_t** tampon, uint64_t* capacite,
                         uint64_t* longueur);

bool bSTSI_ValiderDate(uint16_t annee, uint8_t mois, uint8_t jour, uint8_t heure, uint8_t minute);
bool bSTSI_TesterTypeChamp(uint8_t type, const uint8_t* valeur, uint64_t longueur);
void vSTSI_ConvertirChaine(char* tampon, uint64_t* longueur, uint32_t valeur);

}  // namespace thelvane::tarif
