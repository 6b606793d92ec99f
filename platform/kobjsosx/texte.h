#pragma once
// Text bridges of the engine. The callers speak 8-bit text (Windows-1252 bytes, taken as
// Latin-1: byte b is the character U+00bb) and 16-bit units; Duktape keeps its strings as
// CESU-8 (UTF-8 in which each UTF-16 unit, surrogates included, is encoded on its own).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace thelvane::kobjs {

// Latin-1 bytes (any byte, NUL included) as Duktape text.
std::string latin1_vers_cesu8(std::string_view octets);

// 16-bit units as Duktape text; every unit survives, lone surrogates included.
std::string unites_vers_cesu8(const uint16_t* unites, std::size_t nombre);

// Duktape text (CESU-8 or UTF-8) back to 16-bit units; a code point above U+FFFF becomes a
// surrogate pair; a byte that starts no valid sequence becomes the unit of that byte.
std::vector<uint16_t> cesu8_vers_unites(std::string_view texte);

// 16-bit units as 8-bit text: a unit up to 0xFF is that byte, any other unit is '?'.
std::string unites_vers_latin1(const uint16_t* unites, std::size_t nombre);

// Duktape text as 8-bit text (the two steps above).
std::string cesu8_vers_latin1(std::string_view texte);

// UTF-8 source text as Duktape text is the text itself, once checked: this check.
bool utf8_valide(std::string_view texte);

}  // namespace thelvane::kobjs
