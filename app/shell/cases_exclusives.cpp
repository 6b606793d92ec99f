/*
 * Keeps one box of a group checked by editing the dialog's value array in place, then lists the
 * other boxes' identifiers.
 */
#include "cases_exclusives.h"

#include <cstdio>
#include <cstring>
#include <string>

int32_t Dlg_CasesExclusives(int32_t controle, int32_t, int32_t, char**, int32_t,
                            int32_t b_declare, int32_t b_base, int32_t* b_valeurs,
                            int32_t b_nombre, int32_t, int32_t, int32_t*, int32_t, int32_t,
                            int32_t, double*, int32_t, int32_t, int32_t, int64_t*, int32_t,
                            char* sortie, int32_t taille_sortie) {
  if (b_declare == 0 || b_valeurs == nullptr || b_nombre <= 0) return 0;
  const int32_t i = controle - b_base;
  if (i < 0 || i >= b_nombre) return 0;
  if (b_valeurs[i] != 0) {
    for (int32_t k = 0; k < b_nombre; ++k)
      if (k != i) b_valeurs[k] = 0;
  } else {
    // The modulo wraps round: in a group of three, unchecking box 2 checks box (2 + 1) % 3 = 0.
    b_valeurs[(i + 1) % b_nombre] = 1;
  }
  std::string autres;
  for (int32_t k = 0; k < b_nombre; ++k) {
    if (k == i) continue;
    if (!autres.empty()) autres += '+';
    autres += std::to_string(b_base + k);
  }
  // A list longer than the buffer is cut and still terminated; without a buffer the states change
  // all the same.
  if (sortie != nullptr && taille_sortie > 0)
    std::snprintf(sortie, static_cast<std::size_t>(taille_sortie), "%s", autres.c_str());
  return 1;
}
