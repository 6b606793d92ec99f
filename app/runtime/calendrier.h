#pragma once
// Gregorian calendar facts and the Luhn check digit, used by the date helpers and the portable
// reader terminal.
#include <cstdint>

// Days of the month (29 for February of a leap year); 0 for a month outside 1 to 12.
int JoursDansMois(int annee, int mois);
// 1 for a leap year (divisible by 4 and not by 100, or by 400), else 0.
int EstBissextile(int annee);
// Day of the week of a Gregorian date: 0 for Sunday, 1 for Monday, ..., 6 for Saturday. The date
// is not checked; from 1900 to 2099 the arithmetic stays positive.
int JourDeLaSemaine(int annee, int mois, int jour);
// The Luhn check digit of `longueur` digits, as a character: the digits are weighted from the
// right, the last one doubled, as when the key is appended after them.
char CleLuhn_Calculer(const char* chiffres, uint64_t longueur);
