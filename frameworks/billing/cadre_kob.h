#pragma once
// The frame services that every stretch of kobosx (codec, output zones, reference tables, card
// layer, invoice security) calls: the sibling guard, the trace switch and trace lines, the common
// allocator, and the entry points of the bound siblings. The frame implements them over the
// binding of sessionosx, kobcommonosx, kobjsosx and kobscriptosx.
#include <cstdint>

#include "export.h"
#include "statuts_kob.h"

// The sibling guard: 0 when the four siblings are bound (binding them on the first call), else
// the cached code of the first that failed (0xF6F5 to 0xF6F8), returned without a new attempt.
THELVANE_EXPORT uint16_t KOB_getStatuslibrairieExtern(void);

namespace kob {

// Trace levels of MC_TraceEcrire as the framework uses them.
inline constexpr int NIVEAU_INFO = 1;
inline constexpr int NIVEAU_DEBUG = 2;
inline constexpr int NIVEAU_ERREUR = 5;

// Module numbers of the trace lines, one per stretch of work.
inline constexpr int MODULE_TABLES = 1;
inline constexpr int MODULE_CONTROLES = 6;
inline constexpr int MODULE_OPERATIONS = 7;
inline constexpr int MODULE_TAILLES = 8;
inline constexpr int MODULE_CODEC = 9;

// The framework's trace switch (bActivationTrace).
bool trace_active();

// One line in category "KOB" through the bound MC_TraceEcrire, only while the switch is on.
void tracer(int module, int niveau, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The common allocator of kobcommonosx (MC_Allouer / MC_Liberer): what the framework hands to
// its callers comes from here and goes back here. Null when unbound or exhausted.
void* allouer(uint64_t taille);
void liberer(void* bloc);

// The address bound for a sibling's entry point, by its exported name; null while unbound or
// when the framework did not bind that name.
void* fonction_liee(const char* nom);

}  // namespace kob

// Typed call of a bound entry point: KOB_LIE(MC_usLireOctet)(...). The declaration of the entry
// point (the sibling's header) gives the type.
#define KOB_LIE(nom) (reinterpret_cast<decltype(&::nom)>(::kob::fonction_liee(#nom)))
