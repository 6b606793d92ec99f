#pragma once
// Forcing records of the invoice zone: when the user or a rule overrides a billing rule, the
// invoice keeps a trace of it, at invoice level in group 1440 (1 the combined forcing letter,
// 2 the last letter noted, 3 the act-coding referential version) and at act level in a group
// 2000 (1 rule number, 2 letter) inside the forced act's block, in front of its group 2020.
//
// A letter 0 changes nothing. Each operation edits `ZoneFacture` in place within its capacity and
// answers 1, or 0 when the zone has no room left for the edit (nothing is then written).
#include <cstdint>

// Combines the letter with 1440/1 and records the referential version in 1440/3.
int32_t Facture_NoterForcage(char lettre);
// Writes the letter into 1440/2.
int32_t Facture_NoterLettreForcage(char lettre);
// Adds a group 2000 (rule number, letter) to the block of the act whose detail group is
// (detail, occurrence); an act already forced only takes the letter '5'.
int32_t Acte_NoterForcage(int32_t detail, int32_t occurrence, int32_t regle, char lettre);

// The combined letter of a forcing `lettre` noted over the invoice's letter `actuelle`.
char Forcage_CombinerLettres(char actuelle, char lettre);
