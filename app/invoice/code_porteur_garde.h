#pragma once
// The health-professional card's holder code kept for the run, so that later uses of the card
// need not ask again. It is held in one place only, the card side's wiped buffer of the secure
// client's session (cps_pkcs11: SessionCrypto_MemoriserCode), never copied elsewhere and never
// traced; an empty code empties it.
#include <cstdint>

// Keeps the code's first four characters read as a decimal number, written back on four digits;
// an empty or null code empties the keeper.
void CodePorteur_Memoriser(const char* code);
