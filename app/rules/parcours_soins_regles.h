#pragma once
// The care-pathway tests on the invoice zone that decide whether the treating doctor must be
// declared: the emergency act, and the exclusions by date, by executing practitioner, by act
// and by organism, each read from the PdS tables (.tab):
//   PdS15_1     speciality on two digits        1: '1' excluded
//   PdS15_3     act code + integer part of its coefficient, "XXXX" or "?*"
//               1 CCAM code, "XXXXXXX", "?*" or "so"; 2 exoneration code; 3 "AT", "Maladie",
//               "Maternité"
//   PdS15_4t/a/m/g  régime                       1: '1' excluded, '0' not (accident at work,
//               sickness, maternity, free medical care)
//   Table5b     act code (7)                    1 surcharge letter or a blank, 2 CCAM code or
//               "so", 3 CCAM modifier or "so"
// Overrides of [PdS] (main profile, then the act flux over it): Retrait_spécialité and
// Ajout_spécialité, Retrait_code and Ajout_code, Retrait_CCAM and Ajout_CCAM; each override that
// takes effect records the invoice forcing letter 'T'.
//
// The rules' state word: while the final rules check an invoice (bit 0x02) an exclusion that
// changes from one act to the next warns that the invoice must be split, and sets 0x08 (by the
// executing practitioner) or 0x10 (by act).
#include <cstdint>

inline constexpr int32_t kEtatReglesControle = 0x02;
inline constexpr int32_t kEtatReglesFractionPatient = 0x04;
inline constexpr int32_t kEtatReglesFractionPS = 0x08;
inline constexpr int32_t kEtatReglesFractionActes = 0x10;
// The final rules' state word (one for the process).
int32_t& EtatRegles();

// 1 when an act of the invoice is an emergency act by table "Table5b".
int32_t PdS_Urgence(const uint8_t* zone, uint64_t utilise);
// 1 when the working date ([Paramètres] Date_du_jour JJ/MM/AA, else today) is before 1 July
// 2005 or does not read.
int32_t PdS_ExcluParDate();
// 1 when the speciality is excluded (PdS15_1, then the overrides; Ajout wins).
int32_t PdS_SpecialiteExclue(int32_t specialite);
// 1 when an act's executing speciality (1870/4, else the invoice's 1120/6) is excluded.
int32_t PdS_ExcluParPS(const uint8_t* zone, uint64_t utilise);
// 1 when an act (its code and coefficient, CCAM code, exoneration, nature) matches PdS15_3.
int32_t PdS_ExcluParActes(const uint8_t* zone, uint64_t utilise);
// 1 when the patient is excluded by table Pds15_2 (régime, fund, centre, beneficiary number,
// complementary organism; column 5 an age interval "a;b" in years, or "Néant" for any age,
// replaced by [PdS] `Age`): excluded when a <= age at the first act < b; during the check, an
// age at the last act outside [a, b) asks to split the invoice at the b-th birthday. Without
// exclusion by the first matching line, a second matching line excludes.
int32_t PdS_ExcluParPatient(const uint8_t* zone, uint64_t utilise);
// Whole years from the birth date (1130/4, taken as 1 January of its year when its day or month
// cannot be) to the date of act `occurrence` of detail group `groupe`; 0 when not after it or
// unreadable.
int32_t Acte_AgeAns(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t utilise);
// 1 when the organism (1310/1) is excluded for the invoice's nature of insurance.
int32_t PdS_ExcluParTable15_4(const uint8_t* zone, uint64_t utilise);

// The birth date (1130/4) as AAAAMMJJ, 1 January of its year when its day or month cannot be;
// 0 when it does not read.
int64_t Beneficiaire_DateNaissance(const uint8_t* zone, uint64_t utilise);
// Whole years from the birth date to the working date (0 when not after it).
int32_t Beneficiaire_AgeAns(const uint8_t* zone, uint64_t utilise);
// Started months from the birth date to the working date: 12 x years + months, plus 1 when the
// working day is not before the birth day (0 when not after it).
int32_t Beneficiaire_AgeMois(const uint8_t* zone, uint64_t utilise);
// 1 when the coordination surcharge `code` (MCC, MCG, MCS, MPC...) is allowed on the invoice:
// the exception for patients of 15 years at most (PdS17_t), the letters of the treating-doctor
// situation (PdS17_x: no treating doctor declared, PdS17_u: situation 2, PdS17_o: situations 3
// to 7 with 1180/2 'O', PdS17_h: situation 8 with a general practitioner), then the codes
// allowed by PdS17_b for the situation, the convention, the tariff contract and CMU-C.
int32_t PdS_MajorationCoordination(const char* code, uint64_t longueur, const uint8_t* zone,
                                   uint64_t utilise);
