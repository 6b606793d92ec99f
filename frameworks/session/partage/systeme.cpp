/*
 * Static helpers over malloc, free and the system root; upper-casing and identifier comparison
 * share one ASCII folding, so the locale never changes a result.
 */
#include "systeme.h"

#include <cstdlib>

#include "racine_systeme.h"
#include "statuts.h"

namespace {

char majuscule(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

uint16_t Systeme::allouer(void*& pointeur, std::size_t taille) {
  // malloc(0) may give null on some systems: one byte keeps "null means no memory".
  pointeur = std::malloc(taille == 0 ? 1 : taille);
  return pointeur == nullptr ? mc::MC_ERR_MEMOIRE : mc::MC_OK;
}

void Systeme::liberer(void* pointeur) { std::free(pointeur); }

uint16_t Systeme::lireRepertoireSysteme(std::string& repertoire) {
  repertoire = thelvane::plateforme::chemin_systeme("/Library/Preferences");
  return mc::MC_OK;
}

char* Systeme::uprstr(char* texte) {
  if (texte == nullptr) return texte;
  for (char* p = texte; *p != '\0'; ++p) *p = majuscule(*p);
  return texte;
}

// Both pointers must be non-null. The difference is tested before the end, so a NUL met in one
// text alone decides: "Dump" against "Dum" returns 'P' - 0 = 80.
int Systeme::comparerIdentifiant(const char* a, const char* b) {
  for (std::size_t i = 0;; ++i) {
    const auto x = static_cast<signed char>(majuscule(a[i]));
    const auto y = static_cast<signed char>(majuscule(b[i]));
    if (x != y) return x - y;
    if (x == '\0') return 0;
  }
}
