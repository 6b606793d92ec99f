#pragma once
// Short texts of one act of an invoice zone (groups data zone): its summary for the dialogs
// that name acts (flag, code, coefficient, CCAM code) and its CCAM code alone. An act is a
// header group 1600 (field 1 numeric, field 2 the act group 1610, 1620 or 1630, field 3 its
// occurrence); its block runs from its act group to the next group 1600 and may hold a CCAM
// detail group 2100 (field 2 the CCAM code).
#include <cstdint>

// The summary of act n (occurrence n of group 1600), at most 63 characters, in a buffer
// overwritten by the next call; empty when the header has no numeric field 1.
const char* Zone_DecrireActe(int32_t n, const uint8_t* zone, uint64_t longueur);
// Field 2 of the first group 2100 of the block of act (g, o), at most 7 characters, in a buffer
// overwritten by the next call; empty when there is none.
const char* Acte_LireCodeCCAM(int32_t g, int32_t o, const uint8_t* zone, uint64_t longueur);
// 1 when act (g, o) of the invoice being built (ZoneFacture) is a CCAM act: a group 1610 whose
// code (field 4) reads "CCAM" or whose block holds a group 2100.
int32_t Acte_EstCCAM(int32_t g, int32_t o);
// The same test on a given zone.
int32_t Acte_EstCCAMZone(int32_t g, int32_t o, const uint8_t* zone, uint64_t longueur);
