#pragma once
// The CCAMbis complement table: what the act-coding framework does not price or exonerate, the
// practice gives for a CCAM act in the table "CCAMbis" of the tables directory (tables_tab.h),
// one line an entry, several lines per code tried in file order:
//
//   key  CCAM code (7 characters, '?' any character)
//   1    activity and phase, two characters ("1" is completed to "10")
//   2    replacement act code (the grouping code)
//   3    unit price in cents
//   4    exoneration justification code (one character)
//   5    AMO rate in percent (a decimal number)
//   6, 7 first and last day of validity, JJ/MM/AA or JJ/MM/AAAA (years below 50 are 20xx)
//
// The line of an act is the first of its code whose activity-phase matches and whose validity
// contains the act's date; a period whose bounds are not both dates (8 characters or more, not
// 0) holds on every date. An act of an invoice is read from its first 2100 (2 code, 4 activity,
// 5 phase) and the date of its act group.
//
// These routines do not test the CCAM_bis switch: their callers do.
#include <cstdint>

// Column `colonne` of the act's line into `sortie` (emptied when there is none). 1 when the act
// has a line.
int32_t CCAMbis_LireColonneActe(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                uint64_t utilise, int32_t colonne, char* sortie,
                                uint64_t taille);
// The act's unit-price field (11) receives column 3, or "0" without a line. The change of the
// used length.
int64_t CCAMbis_NoterPrixActe(int32_t groupe, int32_t occurrence, uint8_t* zone,
                              uint64_t capacite, uint64_t utilise);
// The act's code field (4) receives column 2. The change of the used length (0 without a line).
int64_t CCAMbis_RemplacerCodeActe(int32_t groupe, int32_t occurrence, uint8_t* zone,
                                  uint64_t capacite, uint64_t utilise);
// The first character of column 4 into *justification. 1 when the act has a line.
int32_t CCAMbis_LireJustificationActe(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                      uint64_t utilise, char* justification);
// The act's line's rate (column 5, rounded halves up) and justification (column 4) when that
// rate is not below the act's current rate (field 13): the code noted with the justification
// priority rule, the rate written. The change of the used length.
int64_t CCAMbis_AppliquerExoneration(int32_t groupe, int32_t occurrence, uint8_t* zone,
                                     uint64_t capacite, uint64_t utilise);
// 1 when the act has a line.
int32_t CCAMbis_ActeConnu(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                          uint64_t utilise);
// Column 3 of the line of `code` for the activity, phase and date (AAAAMMJJ) into `prix`
// (emptied when there is none). 1 when a line exists.
int32_t CCAMbis_LirePrix(const char* code, const char* activite, const char* phase,
                         const char* date, char* prix, uint64_t taille);
