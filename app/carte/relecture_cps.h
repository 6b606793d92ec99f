#pragma once
// Re-reading the CPS card through the billing framework, with the holder code given, or typed at
// the reader ("Code_au_lecteur" of section "Paramètres" set to "O", or the code "L"), or asked of
// the user. The code is never traced, and the copy kept here is wiped once the card was read.
#include <cstddef>
#include <cstdint>

// 1 read, 0 failed. `code`: the holder code or empty (may be null); `texte` (capacity bytes,
// terminator included) receives field 9 of group 2 of the current situation (`Situation` of
// section "PS", 1 by default), when the card gives it.
int32_t RelireCartePS(const char* code, char* texte, std::size_t capacite);
