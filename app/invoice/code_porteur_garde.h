#pragma once
// The health-professional card's holder code kept for the run, so that later uses of the card
// need not ask again. It is held in one place only, the card side's wiped buffer of the secure
// client's session (cps_pkcs11: SessionCrypto_MemoriserCode), never copied elsewhere and never
// traced. The command core keeps it each time it reopens the card session with a code; the card
// data reset forgets it; the card side empties it when the card leaves its reader, when the
// practitioner session ends, when the card refuses a code, and at program end.
#include <cstdint>

// Keeps the code's first four characters read as a decimal number, written back on four digits
// (leading zeros kept); an empty or null code empties the keeper.
void CodePorteur_Memoriser(const char* code);

// Writes the kept code, four digits and a terminator, into `code` (5 bytes): 1; 0 when nothing
// is kept (the buffer then holds an empty text).
int32_t CodePorteur_Restituer(char* code);
