#pragma once
// The prescriber of the invoice: [Prescription] of the act flux ("Actes.par", else "OBActes.par"
// of the interface folder under the acts flag of the command mode; else the main profile, the
// acts and '=' flags then cleared) turned into the prescriber group of the invoice zone:
//
//   salaried (condition "S", or a number whose 3rd character is "0")  1213: 1 number, 2 key,
//   volunteer (condition "B")                                               3 speciality, 4 date,
//                                                                           6 RPPS, 7 its key,
//                                                                           8 structure
//   private practice                                                  1211: 1 number, 2 key,
//                                                                     3 date, 5 RPPS, 6 key,
//                                                                     7 structure; then 1210:
//                                                                     1 speciality
//   and 1230 (1 origin) when an origin is given.
//
// The values are checked by the prescription entry's own validation, without a dialog; the
// consumed keys (all but `Date`) are deleted only after a successful check, so that a refused
// prescription can be corrected and tried again.
#include <cstdint>

// 1 when the prescription was recorded or there is none (no `Date`); 0 when refused (a message
// has been shown; the groups already appended stay, and the caller discards the zone).
int32_t Facture_AjouterPrescripteur(int64_t fenetre);
