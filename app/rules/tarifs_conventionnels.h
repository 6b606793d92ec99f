#pragma once
// The reimbursement tariff of an act code, with its night and Sunday or public-holiday
// surcharges, from the tariff tables of the tables directory (.tab, tables_tab.h):
//
//   Tarifcv / Tarifcv_NNN (fund NNN)   practitioners under convention
//     key act code | 1 speciality selector | then blocks of 5 columns, block k:
//     2+5k first day, 3+5k last day ("JJ/MM/AA"), 4+5k tariff, 5+5k night, 6+5k Sunday/holiday
//   Tarifncv                           practitioners not under convention
//     key act code | 1 speciality selector | then blocks of 14 columns, block k:
//     2+14k first day, 3+14k last day, then for zone groups 4 to 7 (tariff zone codes 40 to 79)
//     three prices each (tariff, night, Sunday/holiday): column 14k + 3 * (zone / 10 - 3) + kind
//
// Speciality selector: a list of 2-digit speciality codes; or a text holding "Néant"/"néant"/
// "Tout"/"tout" (any speciality, first row of the code only); or "Autre"/"autre" (any
// speciality, on a following row of the code). In Tarifcv it may end with "&<" and an age limit
// in years: a patient of at least that age takes the next row of the code instead.
//
// Validity blocks are scanned from the first; the scan stops on the first block whose last-day
// column is absent or empty, whose bounds do not read as dates, or whose period holds the date.
// Prices are hundredths of a euro; a cell that does not read as a number is 0.
//
// Surcharge category (percentage form of the night and Sunday surcharges):
//   categspe  rows "01", "02"...: column 1 a category name; row <name>: column 1 its
//             specialities (2 characters each)
//   TableB6   key category name | 1 act codes | 2 "Néant" or a coefficient interval (hundredths)
//             | 3 the category, first character '1' or '2'
//
// Failures (no row, no row for the speciality: "Tarif non connu"; no tariff column in the block
// chosen, or a tariff zone outside 40 to 79: "Plage de dates de tarifs ou d'acte non reconnue")
// are reported when messages are on, clear the tariff-known flag and give 0.
//
// Everything runs on the worker thread, on the invoice being built (ZoneFacture): the tariff
// zone (1120/7), the speciality (1120/6) and the patient's birth date (1130/4).
#include <cstdint>

// The kind of amount asked of a tariff table.
inline constexpr int32_t kTarifActe = 1;
inline constexpr int32_t kTarifMajorationNuit = 2;
inline constexpr int32_t kTarifMajorationFerie = 3;

// The process-wide tariff-known flag: set before an act is priced, cleared by a lookup that
// found no tariff, read right after so that closing stops on an act without tariff.
void Tarif_MarquerConnu();
int32_t Tarif_EstConnu();
// Puts back a flag read before with Tarif_EstConnu (a lookup whose failure must not stop the
// closing: save, look up, restore).
void Tarif_RetablirConnu(int32_t connu);

// The tariff of `code` (its first `longueur` characters) at `date` (AAAAMMJJ) for the
// speciality and the fund (0: none; else table Tarifcv_NNN when it exists), of kind 1, 2 or 3
// (any other kind reads as 1). `messages` 0 keeps a failure silent. The amount in hundredths,
// 0 when not found (the flag then reads 0).
int64_t Tarif_Conventionnel(const char* code, uint64_t longueur, uint32_t date, int32_t specialite,
                            int32_t caisse, int32_t nature, int32_t messages);
// The same from Tarifncv, for the invoice's tariff zone (1120/7), without age limit.
int64_t Tarif_NonConventionnel(const char* code, uint64_t longueur, uint32_t date,
                               int32_t specialite, int32_t nature, int32_t messages);

// The surcharge category of the act for the invoice's speciality and the coefficient in
// hundredths: 1 for a speciality of class LB or AM; else by categspe and TableB6: 0, 1 or 2
// (2: the night and Sunday surcharges take their percentage form).
int32_t Acte_CategorieMajoration(const char* code, uint64_t longueur, int32_t coefficient);

// The patient's age in whole years (birth date 1130/4, an invalid day or month read as 1 January
// of its year) at the working date; 0 when the birth date is after it or does not read.
int32_t Beneficiaire_AgeAnnees(const uint8_t* zone, uint64_t utilise);
