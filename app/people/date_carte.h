#pragma once
// A card date field: its first eight characters read as an AAAAMMJJ number, 0 when there are
// fewer or they are not all digits (an open or unreadable date then lies in no period).
#include <cstdint>
#include <string_view>

inline uint32_t DateCarte(std::string_view texte) {
  if (texte.size() < 8) return 0;
  uint32_t v = 0;
  for (char c : texte.substr(0, 8)) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}
