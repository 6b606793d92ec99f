#pragma once
// The care-pathway surcharge of an act line: under the sickness insurance, an act of an invoice
// marked 'H' (1100/8) outside the care pathway has its reimbursed amount reduced by a rate of its
// reimbursement base, within a ceiling made of the tariffs of a list of act codes.
//
// Act line fields (groups 1610, 1620, 1630 by role, zone_facture::RoleDetail): fee, base, base
// rate read; the reduced reimbursed amount (1610/14, 1620/9, 1630/9) and the surcharge (1610/16,
// 1620/12, 1630/12) written.
//
// Invoice fields read: 1100/2 flag word (0x1000 to 0x8000, 0x20000), 1100/4 tiers-payant code
// (2 and 3 tested), 1100/7 care-pathway code (10 tested), 1100/8 mark ('H'), 1180/2 treating
// doctor indicator, 1310/1 régime, 1511 (sickness), the first 1820 at or after the act line
// (field 2 '4': the act's own care-pathway case).
//
// Tables and settings:
//   Tarifs    row "Taux_UNCAM", column 1: the rate in percent (20 without the row); the main
//             profile's [Tarifs] Taux_UNCAM replaces it
//   [Taux_UNCAM] "00" then the régime code, main profile then act flux, each read defaulting to
//             the one before: a non-zero rate different from the computed one replaces it and
//             records the invoice forcing letter 'T'
//   PdSMTM    row "Codes_plafond", column 1: the ceiling's act codes ('+', ',' or '&' between);
//             [MTM] Codes_plafond (main profile, then act flux) replaces it with the letter 'T'
//   Tabl14_1  key act code; column 1 '1': the act bears no surcharge
// The working date is [Paramètres] Date_du_jour of the main profile when set, else today.
//
// Everything runs on the worker thread on the invoice being built (ZoneFacture).
#include <cstdint>

// Writes the reduced reimbursed amount and the surcharge of act line `occurrence` of `groupe`
// (1610, 1620, 1630); 0.
int32_t Acte_AppliquerMTM(int32_t groupe, int32_t occurrence);
// The surcharge rate of the act line in percent; 0 when it bears none.
int32_t Acte_TauxMTM(int32_t groupe, int32_t occurrence);
// The surcharge ceiling for rate `taux`, in hundredths; 0 for no ceiling.
int64_t Acte_PlafondMTM(int32_t taux);
