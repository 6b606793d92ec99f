#pragma once
// Texts are Windows-1252 bytes at run time, source files are UTF-8. A literal with accents
// becomes its Windows-1252 bytes at compile time through this helper:
//
//   using namespace thelvane::cp1252;
//   const char* section = "Répertoires"_w1252.c_str();   // 'é' is the single byte 0xE9
//
// A character that Windows-1252 cannot hold is a compile error.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace thelvane::cp1252 {

namespace detail {
// Code points of the bytes 0x80 to 0x9F; 0 marks the five bytes that hold no character.
inline constexpr char32_t kPlage80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr int octet_de(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kPlage80[i] != 0 && kPlage80[i] == cp) return 0x80 + i;
  return -1;
}
}  // namespace detail

// The code point of a Windows-1252 byte (0 for the five unassigned bytes).
constexpr char32_t code_point(uint8_t octet) {
  if (octet >= 0x80 && octet < 0xA0) return detail::kPlage80[octet - 0x80];
  return octet;
}

// The Windows-1252 byte of a code point, or -1 when the character has none.
constexpr int octet(char32_t cp) { return detail::octet_de(cp); }

template <std::size_t N>
struct Texte {
  char octets[N]{};
  std::size_t taille = 0;

  consteval Texte(const char (&utf8)[N]) {
    std::size_t i = 0;
    while (i + 1 < N) {  // the last byte is the literal's NUL
      auto c = static_cast<unsigned char>(utf8[i]);
      char32_t cp;
      int suite;
      if (c < 0x80) { cp = c; suite = 0; }
      else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; suite = 1; }
      else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; suite = 2; }
      else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; suite = 3; }
      else throw "invalid UTF-8 in a Windows-1252 literal";
      ++i;
      for (int k = 0; k < suite; ++k, ++i) {
        if (i + 1 >= N) throw "truncated UTF-8 in a Windows-1252 literal";
        cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
      }
      int b = detail::octet_de(cp);
      if (b < 0) throw "character outside Windows-1252";
      octets[taille++] = static_cast<char>(b);
    }
    octets[taille] = '\0';
  }

  constexpr std::string_view vue() const { return {octets, taille}; }
  constexpr const char* c_str() const { return octets; }
  constexpr operator std::string_view() const { return vue(); }
};

// The literal's Windows-1252 bytes, NUL-terminated, with static storage.
template <Texte T>
constexpr const auto& operator""_w1252() {
  return T;
}

}  // namespace thelvane::cp1252
