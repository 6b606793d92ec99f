#pragma once
// Speciality classes: every rule that depends on the practitioner's profession asks these
// predicates and classifiers of the two-digit speciality code (group 2 field 14 of the card
// data, group 1120 field 6 of the invoice).
//
// Table "Specialx" (tables directory): key column the code on two digits ('?' matches any
// digit), column 1 the class, column 2 the detailed class; two characters of each are used. The
// table adds codes to a class, never removes one: the fixed lists below always apply.
//
//   PR  1-23, 31-38, 41-49, 53-54, 69-85     AM  24-29, 86     LB  30, 39, 40     FR  60-68
//   PH  50, 51 and every FR code
//
// Codes are taken unsigned: 0 and negative codes belong to no fixed list.
#include <cstdint>

// Class predicates (table or fixed list): 1 or 0.
int32_t EstSpecialitePR(int32_t code);
int32_t EstSpecialiteAM(int32_t code);
int32_t EstSpecialiteLB(int32_t code);
int32_t EstSpecialiteFR(int32_t code);
int32_t EstSpecialitePH(int32_t code);
// Fixed sets, without the table: 1 or 0.
int32_t EstSpecialiteGeneraliste(int32_t code);
int32_t EstSpecialiteDentaire(int32_t code);
int32_t EstSpecialitePlafondDentaire(int32_t code);
int32_t EstSpecialiteRadiologue(int32_t code);
int32_t EstSpecialiteNeuroPsychiatrie(int32_t code);

// The two-letter class (table column 1, else "CS" for a health centre, else the fixed classes),
// "XX" for an unclassified code; the empty text when the table's line has an empty column.
// Static texts of 3 bytes, one per function, overwritten by the next call.
const char* ClasseSpecialite(int32_t code, int32_t centre_sante);
const char* ClasseSpecialiteDetaillee(int32_t code, int32_t centre_sante);
// The family digit 0-9 of a code.
int32_t FamilleSpecialite(int32_t code);
