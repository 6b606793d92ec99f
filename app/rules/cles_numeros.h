#pragma once
// Number keys and file identity: the checks that patients, practitioners, the teleservices and
// the batch and transmission steps share.
//
// Registration number (NIR): at least 13 characters; characters 1 to 13 are digits, except that
// character 7 may be 'A' or 'B' (either case) when character 6 is '2', for the departments 2A
// and 2B. Its key is 97 - (N mod 97) written on two digits, N the number the characters form
// with the department pair read as 19 (2A) or 18 (2B). Callers pass the 13 characters without
// the key to the key operations.
//
// Luhn key: one decimal digit over a text of digits (CleLuhn_Calculer, calendrier.h, computes
// it; the practitioner, prescriber and terminal identifiers carry it).
//
// Lengths are counted (no terminator needed); a negative length counts as 0.
#include <cstdint>

// 1 when the text has at least 13 characters, all digits but character 7, which may instead be
// 'A', 'B', 'a' or 'b' when character 6 is '2'; else 0. Characters past the 13th are not looked
// at.
int32_t NIR_FormatValide(const char* nir, int32_t longueur);

// The key 97 - (N mod 97) of the `longueur` characters, from 1 to 97; 97 for no character. N is
// read exactly whatever the length (a 20-digit identifier included); the department pair of
// characters 6 and 7 ("2A"/"2a", "2B"/"2b") counts as 19 or 18; N ends at the first character
// that is not a digit once the pair is read.
int32_t Cle97_Calculer(const char* chiffres, int32_t longueur);

// The key of a registration number: Cle97_Calculer of its characters.
int32_t CleNIR_Calculer(const char* nir, int32_t longueur);

// 1 when the number has at least 13 characters and the key text, read as a decimal number (its
// leading digits, within `longueur_cle`), equals CleNIR_Calculer of the number; else 0 (a key
// text without digit included).
int32_t CleNIR_Verifier(const char* nir, int32_t longueur, const char* cle, int32_t longueur_cle);

// 0 when every character of the number is '0' (no character included); else 1 when the first
// character of the key text is the Luhn check digit of the number, 0 otherwise (an empty key
// included).
int32_t CleLuhn_Verifier(const char* chiffres, int32_t longueur, const char* cle,
                         int32_t longueur_cle);

// 1 when both files open for reading (a missing name is looked for again in lower case), have
// the same size and the same bytes; else 0. Both are read in blocks of 8 192 bytes.
int32_t Fichiers_Identiques(const char* chemin, const char* autre);
