// Array sorts. The comparison of two slots never reads past a slot: a text without its
// terminator within the 1 024 bytes ends at the slot's end.
#include "tris.h"

#include <array>
#include <cstring>

#include "fichiers_memoire.h"

namespace {

// Chaine_Comparer's rule, bounded by the slot.
int comparer_cases(const char* a, const char* b) {
  for (std::size_t i = 0; i < kTailleCaseTri; ++i) {
    if (a[i] != b[i]) return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
    if (a[i] == '\0') return 0;
  }
  return 0;
}

int64_t taille_fichier(const char* case_tri) {
  std::array<char, kTailleCaseTri> chemin{};
  std::memcpy(chemin.data(), case_tri, kTailleCaseTri - 1);
  const int32_t slot = Fichier_Ouvrir(chemin.data(), 1, 0);
  if (slot < 0) return 0;
  const int64_t taille = Fichier_Taille(slot);
  Fichier_Fermer(slot);
  return taille < 0 ? 0 : taille;
}

// Passes until one makes no swap; `echanger` answers true when the pair is out of order.
template <typename Avant>
uint16_t trier(char* tableau, int32_t n, Avant echanger) {
  if (tableau == nullptr || n < 2) return 0;
  uint16_t echanges = 0;
  std::array<char, kTailleCaseTri> tampon;
  for (bool encore = true; encore;) {
    encore = false;
    for (int32_t i = 0; i + 1 < n; ++i) {
      char* a = tableau + static_cast<std::size_t>(i) * kTailleCaseTri;
      char* b = a + kTailleCaseTri;
      if (!echanger(a, b)) continue;
      std::memcpy(tampon.data(), a, kTailleCaseTri);
      std::memcpy(a, b, kTailleCaseTri);
      std::memcpy(b, tampon.data(), kTailleCaseTri);
      ++echanges;
      encore = true;
    }
  }
  return echanges;
}

}  // namespace

uint16_t TrierTableauChaines(char* tableau, int32_t n) {
  return trier(tableau, n, [](const char* a, const char* b) { return comparer_cases(a, b) > 0; });
}

uint16_t TrierFichiersParTaille(char* tableau, int32_t n) {
  return trier(tableau, n,
               [](const char* a, const char* b) { return taille_fichier(a) < taille_fichier(b); });
}
