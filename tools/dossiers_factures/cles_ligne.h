#pragma once
// The key switches of both programs: --cle <64 hexadecimal digits>, --multiplicateur <0-255>,
// --ajout <0-255>, each replacing that part of the project's default key material.
#include <stdexcept>
#include <string>

#include "brouillage.h"

namespace dossiers {

inline Cles cles_de_la_ligne(int argc, char** argv, int premier) {
  Cles c = cles_par_defaut();
  for (int i = premier; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--cle") {
      if (v.size() != 64) throw std::invalid_argument("--cle takes 64 hexadecimal digits");
      for (std::size_t k = 0; k < 32; ++k)
        c.base[k] = static_cast<uint8_t>(std::stoi(v.substr(2 * k, 2), nullptr, 16));
    } else if (a == "--multiplicateur" || a == "--ajout") {
      const int n = std::stoi(v);
      if (n < 0 || n > 255) throw std::invalid_argument(a + " takes 0 to 255");
      (a == "--ajout" ? c.ajout : c.multiplicateur) = static_cast<uint8_t>(n);
    } else {
      throw std::invalid_argument("unknown switch " + a);
    }
  }
  return c;
}

}  // namespace dossiers
