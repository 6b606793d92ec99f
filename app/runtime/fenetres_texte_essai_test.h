#pragma once
// Test support: what a text window holds, read back line by line.
#include <cstdint>
#include <string>

#include "fenetres_texte.h"

namespace thelvane::test {

// The lines of a text window, each ended by a line feed.
inline std::string texte_fenetre(int64_t fenetre) {
  std::string t;
  std::string ligne(1 << 17, '\0');
  for (int32_t i = 0, n = Fen_NombreLignes(fenetre); i < n; ++i) {
    if (Fen_LireLigne(fenetre, i, ligne.data(), static_cast<int64_t>(ligne.size())) != FEN_OK)
      continue;
    t += ligne.c_str();
    t += '\n';
  }
  return t;
}

// The same lines joined by line feeds: the window's text as it was written, without a line end
// after the last line.
inline std::string lignes_fenetre(int64_t fenetre) {
  std::string t = texte_fenetre(fenetre);
  if (!t.empty()) t.pop_back();
  return t;
}

}  // namespace thelvane::test
