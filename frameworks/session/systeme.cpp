#include "systeme.h"

#include <cstdlib>

#include "statuts.h"

uint16_t Systeme::allouer(void*& pointeur, std::size_t taille) {
  // malloc(0) may give null on some systems: one byte keeps "null means no memory".
  pointeur = std::malloc(taille == 0 ? 1 : taille);
  return pointeur == nullptr ? mc::MC_ERR_MEMOIRE : mc::MC_OK;
}

void Systeme::liberer(void* pointeur) { std::free(pointeur); }
