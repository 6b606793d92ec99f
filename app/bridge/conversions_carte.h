#pragma once
// Patient-card zones: conversions between the layouts a patient card arrives in and the
// application's patient record, and the trace dump of a groups data zone.
//
// Card layout: group 101 (holder, 14 fields), optional 103 (9 fields), then per beneficiary one
// group 104 (18 fields) followed by its period groups 105 (rights: start, end), 106 (coverage:
// start, end, code, rate), 107 (6 fields) and 108 (complementary rights: start, end); group 110
// (8 fields, coverage kind "ML", "MT" or "AT" in field 2) once per beneficiary.
// Compact layout: group 40 (holder: fields 1, 2, then 3 to 9 for 101's 7 to 13), one group 41
// per beneficiary (1 to 3 identity, 4 address, 5, 6, 7 birth date, 8, 9 = 107's 1 and 2, then
// three counted lists: field 10 = a and a pairs of rights periods, field 11 + 2a = b and b pairs
// of complementary periods, field 12 + 2a + 2b = c and c quadruples of coverage periods), one
// group 42 per beneficiary (fields 1 to 7 of 110).
// Patient record: group 4 (7 fields, holder), one group 5 (13 fields) per beneficiary, one group
// 6 (4 fields) per beneficiary when the card has coverage groups; records read back from the
// patient files add a group 7 per beneficiary.
//
// Periods are read against the reference date, key Date_référence of section Bénéficiaire of
// the main profile ("JJ/MM/AA"): a period contains it when its start (first 8 characters as a
// number, 0 when unreadable) is 0 or not after it and its end is 0 or not before it.
//
// Each conversion builds the destination from offset 0 and returns its used length: 0 when the
// source holds no beneficiary, and 0 as well when the destination's capacity cannot hold the
// whole result (callers size it: record = the source length, card layout = twice that).
#include <cstdint>

uint64_t ConvertirZoneCarteEnPatient(uint8_t* destination, uint64_t capacite, const uint8_t* source,
                                     uint64_t longueur);
uint64_t ConvertirZoneCompacteEnPatient(uint8_t* destination, uint64_t capacite,
                                        const uint8_t* source, uint64_t longueur);
uint64_t ConvertirZoneCompacteEnZoneCarte(uint8_t* destination, uint64_t capacite,
                                          const uint8_t* source, uint64_t longueur);
uint64_t ConvertirPatientEnZoneCarte(uint8_t* destination, uint64_t capacite, const uint8_t* source,
                                     uint64_t longueur);

// When the zone holds no group 106: puts one group 106 with 4 empty fields behind each
// beneficiary's group 104 (in front of the next 104, at the end for the last). The new used
// length (the old one when nothing was added or the capacity is too small).
uint64_t ZoneCarte_AjouterGroupes106(uint8_t* zone, uint64_t capacite, uint64_t utilise);

// Appends to the text window a dump of every group and field of the zone, with line numbers
// when key Detail of section Terminal of the main profile is "O"; a field shows at most its
// first 128 bytes between "<" and ">". Nothing for a window that keeps no characters.
void KOB_Trace_zone(int64_t fenetre, const uint8_t* zone, uint64_t longueur);
