#pragma once
// The calculated national health identifier (INS-C) of a beneficiary, by the published rule of
// the health-insurance identity standard, from what the patient card holds:
//
//   1. first name (its first 79 characters): FiltrerChampMajuscule (upper case, accented
//      vowels folded, any other character than a blank, digit or letter made a blank), blanks
//      removed, cut or padded with blanks on the right to 10 characters;
//   2. message: those 10 characters, the birth date AAMMJJ (6), the registration number
//      without its key (13): 29 characters;
//   3. SHA-256 of the message; its first 8 bytes, most significant first, as an unsigned
//      64-bit number;
//   4. the INS-C: that number in decimal on 20 digits, zero-filled on the left;
//   5. its key: 97 - (INS-C mod 97) on 2 digits (Cle97_Calculer).
#include <cstdint>

inline constexpr int kTailleINSC = 20;
inline constexpr int kTailleCleINSC = 2;

// Writes the 20-digit INS-C and a terminator into `insc` (21 bytes) and its 2-digit key and a
// terminator into `cle` (3 bytes); 1. 0 with nothing written when the birth date is not exactly
// 6 characters, the number not exactly 13, an argument is missing or the digest cannot be had.
int32_t INSC_Calculer(const char* prenom, const char* date_naissance, const char* nir,
                      char* insc, char* cle);
