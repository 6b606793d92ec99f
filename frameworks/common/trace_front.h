#pragma once
// The trace front of the common services: every framework bound to kobcommonosx starts its
// traces and writes its lines through these entry points. Levels of MC_TraceEcrire:
// 0 nothing, 1 INFO, 2 DEBUG, 3 WARN, any other ERROR (callers use 5).
#include <cstdint>

#include "export.h"

// 1 once the traces were started, 0 again after MC_ArretTraces; the common services guard
// their own trace calls with it.
THELVANE_EXPORT int32_t bActivationTrace;

THELVANE_EXPORT uint16_t MC_usActiverTrace(const char* pcNomModule, const char* pcRepertoireConfig);
THELVANE_EXPORT uint16_t MC_InitialiserTraces(const char* pcRepertoireConfig, const char* pcNomModule);
THELVANE_EXPORT void MC_ArretTraces(void);
THELVANE_EXPORT int32_t MC_bTraceActive(void);
THELVANE_EXPORT void MC_TraceEcrire(const char* pcCategorie, int iModule, int iNiveau,
                                    const char* pcFormat, ...)
    __attribute__((format(printf, 4, 5)));
THELVANE_EXPORT void MC_TraceEcrireUnformated(const char* pcCategorie, int iModule, int iPriorite,
                                              const char* pcTexte);
THELVANE_EXPORT void MC_TraceEcrire2(...);
THELVANE_EXPORT void MC_TraceEcrireBinaire(...);

namespace mc {
// The category and the MC_TraceEcrire levels with which the common services trace their work.
inline constexpr const char* kCategorie = "COMMUN";
inline constexpr int kNiveauInfo = 1;
inline constexpr int kNiveauDebug = 2;
inline constexpr int kNiveauAvertissement = 3;
inline constexpr int kNiveauErreur = 5;
}  // namespace mc
