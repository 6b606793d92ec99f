#pragma once
// The AMC formula of each act of a complementary tariff request: the formula text kept in the
// main profile, the group 3710 that carries it in the request, and the parameter dialog of a
// formula description.
//
// Formula text, [AMC] Formule_<n> (n the act number, 0 every act; at most 4 096 characters),
// items separated by '$':
//   0 code ("011", "02A", "052"), 1 number p of parameters, then p pairs (type, value)
// Fixed formulas: "011$1$1$<amount in hundredths>", "02A$1$3$12500" / "22500" / "30000" (AMC
// types 3, 4, 5: 125, 225, 300 % in hundredths of a percent), "052$0".
//
// Formula description, [AMC] Formule_carac_<n> (at most 4 096 characters), items separated by
// '$': 1 code, 3 the dialog's heading, 4 number p of parameters, then per parameter m
// (from 0): 5+4m type, 6+4m label, 7+4m unit ('M' euros, 'P' percent), 8+4m default in
// hundredths.
//
// Group 3710 (2p + 3 fields, at the end of the act's block in the request):
//   1 act number, 2 code, 3 the count's text, then per parameter m: 4+2m type, 5+2m value
// A count that is not a number gives a group of 3 fields.
#include <cstddef>
#include <cstdint>

// The group of an act could not be made: the parameters of its formula description could not be
// given (unattended with a default that is not an amount) or the group would not fit the
// request (message given). The pricing fails.
inline constexpr int32_t kFormuleAMCIrrealisable = -1;

// The case of the request (card AMC data, universal coverage, AMC types 3 to 5) is the
// complementary pricing's state (TarificationZUV_Etat, tarification_complementaire.h), set before
// the formula groups are made.

// Inserts the group 3710 of act `acte` (act line group `groupe`, 1610, 1620 or 1630) into the
// request. `ligne` is the act's line in the request, `reste` the room from it to the request's
// capacity, `*longueur` the request's used length counted from that line (raised by what was
// inserted), `decalage` the offset from the line where the group goes (the act's next group
// 1600, else the request's 1910, else its end). Answers 1, what FormuleAMC_SaisirParametres
// answers when no formula setting applies, or kFormuleAMCIrrealisable.
int32_t FormuleAMC_Constituer(int64_t fenetre, int32_t groupe, int32_t acte, uint8_t* ligne,
                              uint64_t reste, uint64_t* longueur, uint64_t decalage);

// The group 3710 of act `acte` from its formula description, whose parameter values are asked
// in the dialog "Paramètres de formule [acte <n>]"; unattended (command mode 0x20) the defaults
// are taken. 1 when a group was inserted, 0 without a formula description (no group),
// kFormuleAMCIrrealisable when a default is not an amount unattended (message given).
int32_t FormuleAMC_SaisirParametres(int32_t acte, uint8_t* ligne, uint64_t reste,
                                    uint64_t* longueur, uint64_t decalage);

// Appends " - " and the formula of the act whose line starts `zone` (its group 3715's text,
// else its group 3710's code, the label of table Formules and the parameters) to the
// NUL-terminated `texte` of `taille` bytes, each part cut to the room left.
void FormuleAMC_Decrire(const uint8_t* zone, uint64_t longueur, char* texte, std::size_t taille);
