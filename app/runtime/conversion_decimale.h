#pragma once
// Decimal texts ("12,50", "-3", "2.5E-1") to floating-point numbers, with a status that tells
// why a text was refused:
//   0 converted
//   1 empty or only blanks
//   2 a sign alone
//   3 a non-digit in the integer part
//   4 a non-digit in the decimal part
//   5-8 a bad exponent: the integer conversion's status of the exponent, plus 4
// The decimal mark is the first '.', else the first ','; the exponent mark the first 'e',
// else the first 'E'. The text is trimmed of blanks in place. On failure the result is 0.

// Double precision.
int ChaineZVersReel(char* texte, double* resultat);
// The same rules, single precision.
int ChaineZVersFlottant(char* texte, float* resultat);
