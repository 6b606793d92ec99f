/*
 * Wraps malloc, realloc and free so that two global counters follow the usable bytes held and
 * their peak; a failed allocation leaves both unchanged.
 */
#include "allocation.h"

#include <malloc.h>

#include <cstdlib>

#include "trace_front.h"

uint64_t ulMemAllouee = 0;
uint64_t ulMaxAlloue = 0;

namespace {
void compter(void* bloc) {
  ulMemAllouee += malloc_usable_size(bloc);
  if (ulMemAllouee > ulMaxAlloue) ulMaxAlloue = ulMemAllouee;
}
}  // namespace

void* MC_Allouer(size_t taille) {
  void* bloc = std::malloc(taille);
  if (bloc != nullptr) compter(bloc);
  return bloc;
}

void* MC_Reallouer(void* bloc, size_t taille) {
  if (taille == 0) taille = 1;  // realloc to 0 would free the block: keep a live one
  // Read before realloc, which may free the old block; a null block counts as 0.
  const size_t ancienne = bloc != nullptr ? malloc_usable_size(bloc) : 0;
  void* nouveau = std::realloc(bloc, taille);
  if (nouveau == nullptr) {
    if (bActivationTrace) MC_TraceEcrire("COMMUN", 5, 5, "MC_Reallouer memoire insuffisante");
    return nullptr;
  }
  // Subtracted before the new size is added, so the peak never includes both.
  ulMemAllouee -= ancienne;
  compter(nouveau);
  return nouveau;
}

void MC_Liberer(void* bloc) {
  if (bloc == nullptr) return;
  ulMemAllouee -= malloc_usable_size(bloc);
  std::free(bloc);
}
