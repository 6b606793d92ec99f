#pragma once
// Text, date and number checks of the common services: character classes, the card system's
// date strings, fixed-width numbers, reduction of a field value by its control format, folding
// of accented Latin-1 letters and a case-blind comparison. Every MC_b* routine answers 1 (true)
// or 0 (false) and keeps no state.
//
// Letters and digits are those of the POSIX locale: ASCII letters and decimal digits only, the
// bytes above 0x7F are neither, whatever the host locale says. The empty string passes every
// class test; a null string fails every test unless stated.
//
// Date strings (digits only, no separators):
//   length 0   empty           a valid date string (no date)
//   length 6   YYMMDD          two-digit year, taken as the year 0 to 99 for the leap-year rule
//   length 8   YYYYMMDD
//   length 12  YYYYMMDDhhmm    hour 0 to 23, minute 0 to 59
// any other length is not a date string.
//
// Control formats of the data dictionary's fields:
//   'A' alphanumeric  letters, digits and spaces   significant length without trailing spaces
//   'D' date          digits and a valid date      the whole value
//   'L' letters       letters and spaces           without trailing spaces
//   'N' numeric       digits                       the whole value
//   any other         free                         the whole value
#include <cstdint>

#include "export.h"

THELVANE_EXPORT int MC_bEstNumerique(const char* pcChaine);
THELVANE_EXPORT int MC_bEstAlphaNumerique(const char* pcChaine);
THELVANE_EXPORT int MC_bEstAlphabetique(const char* pcChaine);

THELVANE_EXPORT int MC_bEstDateChaineValide(const char* pcDate);
THELVANE_EXPORT int MC_bEstDateNumeriqueValide(uint16_t usAnnee, uint8_t ucMois, uint8_t ucJour);
// Splits a valid date string of length 6, 8 or 12 (a 6-character form gives its two-digit
// year as it stands); false for anything else, the empty string included.
THELVANE_EXPORT int MC_bDateChaineANumerique(const char* pcDate, uint16_t* pusAnnee,
                                             uint8_t* pucMois, uint8_t* pucJour);
// Writes YYMMDD (the year's last two digits), YYYYMMDD or YYYYMMDD0000 and a NUL into
// pcDate, which holds at least usLongueur + 1 bytes.
THELVANE_EXPORT int MC_bDateNumeriqueAChaine(uint16_t usAnnee, uint8_t ucMois, uint8_t ucJour,
                                             uint16_t usLongueur, char* pcDate);
// Writes lValeur in decimal, left-padded with '0' to exactly usLargeur characters, and a NUL
// into pcChaine (usLargeur + 1 bytes); false when it does not fit. A negative value keeps
// its '-' first, the zeros after it.
THELVANE_EXPORT int MC_bLongAChaine(int64_t lValeur, char* pcChaine, uint16_t usLargeur);

// Checks the ulLongueur bytes of pcChaine (a buffer of at least ulLongueur + 1 bytes) against
// cFormat and reduces them in place: 'A' and 'L' lose their trailing spaces, 'N' its leading
// zeros (keeping one character). On success the buffer holds the NUL-terminated reduced
// value and *pulLongueur its length; on failure *pulLongueur is left as it was.
THELVANE_EXPORT int MC_bReduireChaine(char* pcChaine, uint64_t ulLongueur, char cFormat,
                                      uint64_t* pulLongueur);
// Same on a new NUL-terminated copy of the ulLongueur bytes of pcValeur (MC_Allouer; the
// caller frees it with MC_Liberer, also when the value fails its format), except that 'N'
// keeps its leading zeros.
THELVANE_EXPORT int MC_bReduireChaineCtrl(const char* pcValeur, char** ppcNouvelle,
                                          uint64_t ulLongueur, char cFormat,
                                          uint64_t* pulLongueur);

// Folds accented Latin-1 letters to plain capitals into a new NUL-terminated string
// (MC_Allouer, freed by the caller). Spaces, ASCII digits and letters are kept as they are;
// any other byte becomes a space when iSupprimer is 0 and is left out otherwise.
THELVANE_EXPORT int MC_bConvertirEtenduEnAlpha(const char* pcChaine, char** ppcNouvelle,
                                               uint64_t* pulLongueur, int iSupprimer);

// True when both strings are given and equal without regard to ASCII case.
THELVANE_EXPORT int MC_bCompareChaine(const char* pcChaine1, const char* pcChaine2);

// Inside the library: checks the ulLongueur bytes of pcValeur against cFormat without changing
// them; true with the significant length in *pulSignificative when the value passes ('D' also
// requires a valid date string).
int bChaineCtrlFormat(const char* pcValeur, uint64_t ulLongueur, char cFormat,
                      uint64_t* pulSignificative);
