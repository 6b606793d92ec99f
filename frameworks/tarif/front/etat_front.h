#pragma once
// The front's module state (one instance per loaded tarifosx) and the services that the request
// checks, routing, filter and tops share: the counted allocation of every block the front hands
// out or grows, the growth function of the zones it creates, and its trace line writer.
#include <cstdarg>
#include <cstdint>

#include "package_zuv.h"

namespace thelvane::tarif {

// Levels of a trace line (category "ZUV", module INTRFACE).
inline constexpr int TRACE_INFO = 1;
inline constexpr int TRACE_DEBUG = 2;
inline constexpr int TRACE_AVERTISSEMENT = 3;
inline constexpr int TRACE_ERREUR = 5;
inline constexpr int MODULE_INTRFACE = 5;

// Receives each formatted trace line; the initialisation points it at the common services'
// trace writer once they are bound.
using EcrivainTrace = void (*)(int niveau, const char* texte);

struct EtatFront {
  uint64_t GINbAlloc = 0;     // blocks held
  uint64_t GINbAllocErr = 0;  // failed allocations, frees of a null block
  bool bActivationTrace = false;
  EcrivainTrace ecrivain = nullptr;
  PackageZuv* GIPackage = nullptr;  // tablesi.zuv once opened by the initialisation
};
EtatFront& etat_front();

void* pvSTSI_malloc(uint64_t taille);
void* pvSTSI_realloc(void* bloc, uint64_t taille);
void vSTSI_free(void* bloc);
// Growth function of every zone the front creates: 0xF800 for a null pointer or size 0, 0xF801
// when memory is exhausted (the block stays as it was).
uint16_t usSTSI_AllouerReAllouerZoneMem(uint8_t** zone, uint64_t taille);

// Writes one trace line when the traces are on.
void vSTSI_Tracer(int niveau, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace thelvane::tarif
