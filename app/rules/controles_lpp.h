#pragma once
// The LPP coding checks of a device act: a pharmacist's act line (or that of a speciality 27
// practitioner) lists its devices of the LPP list as detail lines 1730 in its block, and these
// checks say whether that coding holds together before the invoice is closed.
//
// Invoice zone: act line 1610 fields 2 execution date, 4 act code, 6 fee in hundredths, 10 the
// count of its LPP lines; line i of the act is the i-th 1730 of its block (from the act line to
// the next 1600): 2 LPP code, 3 kind ("L" rental, "S" service, any other a purchase or a
// delivery), 5 first date, 6 last date, 11 amount in hundredths. A prior agreement is a 1840 in
// the block; 1110/3 is the invoice date; a 1515 marks free medical care (SMG). Dates are the
// first 8 characters of a field, AAAAMMJJ.
//
// Table "Lpp_" + the executing practitioner's fund on three digits when the fund is not 0 and
// the table exists, else "Lpp": key LPP code; 1 the act code the device belongs to, 3 "1" when
// it needs a prior agreement, 5-6 validity ("JJ/MM/AA"); a code is read on the line valid at the
// act's date.
//
// Every check answers 1 (pass) or 0 (fail) and passes at once for an act group other than 1610;
// a line the act's count names and its block lacks fails the check that reads it.
#include <cstdint>

// Runs every check whatever the others gave, for an executing speciality of class PH or 27 (any
// other passes at once): each failure is a tariff error of act number `numero` (" [n]" after the
// text), the amounts a warning that leaves the result alone. 1 when no error was reported.
int32_t LPP_ControlerActe(int64_t fenetre, int32_t groupe, int32_t occurrence, int32_t numero,
                          const uint8_t* zone, uint64_t utilise);

// A product code with no coded line, or another code with one.
int32_t LPP_ControlerCodage(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                            uint64_t utilise);
// Product codes: every line's code has a table line at the act's date with a column 1.
int32_t LPP_ControlerCodes(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                           uint64_t utilise);
// Product codes with two lines or more: every code belongs to the act code (column 1).
int32_t LPP_ControlerRattachement(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                  uint64_t utilise);
// A code that needs a prior agreement (column 3 "1") has a 1840 in the act's block.
int32_t LPP_ControlerEntentePrealable(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                      uint64_t utilise);
// The act's and the invoice's dates read; rentals and services end by the invoice date, rentals
// start on the act's date.
int32_t LPP_ControlerDatesLocation(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                   uint64_t utilise);
// The act's date reads; purchases and deliveries have no last date and start on the act's date.
int32_t LPP_ControlerDatesAchat(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                uint64_t utilise);
// The lines' amounts add up to the act's fee (when it has one).
int32_t LPP_ControlerMontants(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                              uint64_t utilise);
// Under free medical care an act with LPP lines has exactly one.
int32_t LPP_ControlerNatureSMG(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                               uint64_t utilise);
