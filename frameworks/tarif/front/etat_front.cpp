/*
 * Keeps the front's shared state in one static object and builds a counted allocator and a trace
 * writer on it. The allocation functions update the counters first and trace them afterwards, so a
 * block obtained here must go back through vSTSI_free for GINbAlloc to fall again. The zone growth
 * function turns the result of pvSTSI_realloc into a status. Trace lines are dropped until a
 * writer is set and the traces are switched on.
 */
#include "etat_front.h"

#include <cstdio>
#include <cstdlib>

#include "statuts_front.h"

namespace thelvane::tarif {

EtatFront& etat_front() {
  static EtatFront etat;
  return etat;
}

void* pvSTSI_malloc(uint64_t taille) {
  EtatFront& e = etat_front();
  void* bloc = taille == 0 ? nullptr : std::malloc(taille);
  if (bloc == nullptr)
    ++e.GINbAllocErr;
  else
    ++e.GINbAlloc;
  vSTSI_Tracer(TRACE_DEBUG, "pvSTSI_malloc Zone=0x%08X NbAlloc=%u NbAllocErr=%u",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(bloc)),
               static_cast<unsigned>(e.GINbAlloc), static_cast<unsigned>(e.GINbAllocErr));
  return bloc;
}

// A size of 0 counts as a failure and does not reach std::realloc, which might free the block;
// after any null result the caller still owns the old one.
void* pvSTSI_realloc(void* bloc, uint64_t taille) {
  EtatFront& e = etat_front();
  // Taken before the call, since the old pointer may no longer be used once realloc has succeeded.
  const auto ancien = static_cast<unsigned>(reinterpret_cast<uintptr_t>(bloc));  // for the trace
  const bool premier = bloc == nullptr;
  void* nouveau = taille == 0 ? nullptr : std::realloc(bloc, taille);
  // Growing a block already held leaves GINbAlloc alone, because it counts blocks and not calls.
  if (nouveau == nullptr)
    ++e.GINbAllocErr;
  else if (premier)
    ++e.GINbAlloc;
  vSTSI_Tracer(TRACE_DEBUG, "pvSTSI_realloc Zone=0x%08X -> 0x%08X NbAlloc=%u NbAllocErr=%u", ancien,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(nouveau)),
               static_cast<unsigned>(e.GINbAlloc), static_cast<unsigned>(e.GINbAllocErr));
  return nouveau;
}

void vSTSI_free(void* bloc) {
  EtatFront& e = etat_front();
  if (bloc == nullptr) {
    ++e.GINbAllocErr;
  } else {
    std::free(bloc);
    --e.GINbAlloc;
  }
  vSTSI_Tracer(TRACE_DEBUG, "vSTSI_free Zone=0x%08X NbAlloc=%u NbAllocErr=%u",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(bloc)),
               static_cast<unsigned>(e.GINbAlloc), static_cast<unsigned>(e.GINbAllocErr));
}

uint16_t usSTSI_AllouerReAllouerZoneMem(uint8_t** zone, uint64_t taille) {
  uint16_t cr = ZUV_OK;
  if (zone == nullptr || taille == 0) {
    cr = STSI_ERR_SORTIE;
  } else if (void* nouveau = pvSTSI_realloc(*zone, taille); nouveau == nullptr) {
    cr = STSI_ERR_MEMOIRE_SORTIE;
  } else {
    *zone = static_cast<uint8_t*>(nouveau);
  }
  if (cr != ZUV_OK) vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_AllouerReAllouerZoneMem ECHEC cr=0x%04X", cr);
  return cr;
}

void vSTSI_Tracer(int niveau, const char* format, ...) {
  const EtatFront& e = etat_front();
  if (!e.bActivationTrace || e.ecrivain == nullptr) return;
  char ligne[1024];
  va_list args;
  va_start(args, format);
  // A longer text is cut to 1023 characters and its terminator.
  std::vsnprintf(ligne, sizeof ligne, format, args);
  va_end(args);
  e.ecrivain(niveau, ligne);
}

}  // namespace thelvane::tarif
