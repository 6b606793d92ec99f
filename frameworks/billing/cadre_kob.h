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

// The first step of every operation that uses a sibling: when the guard reports a code, the
// operation returns it at once as its own status, doing nothing else and writing no trace.
#define KOB_GARDE()                                                                \
  do {                                                                             \
    if (const uint16_t garde_kob = KOB_getStatuslibrairieExtern(); garde_kob != 0) \
      return garde_kob;                                                            \
  } while (0)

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

// The framework's trace switch (bActivationTrace): off at load, switched on by the library
// initialisation when the configuration asks for the traces.
bool trace_active();
void activer_trace(bool active);

// One line in category "KOB" through the bound MC_TraceEcrire, only while the switch is on.
void tracer(int module, int niveau, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The common allocator of kobcommonosx (MC_Allouer / MC_Liberer): what the framework hands to
// its callers comes from here and goes back here. Null when unbound or exhausted.
void* allouer(uint64_t taille);
void liberer(void* bloc);
// A block of the common allocator filled with zero bytes.
void* allouer_zero(uint64_t taille);

// The address bound for a sibling's entry point, by its exported name; null while unbound or
// when the framework did not bind that name.
void* fonction_liee(const char* nom);

// The slot that receives that address: the same place for the whole process, whatever the
// binding does later (a name the framework does not bind gets a slot that stays null). Tests
// write a slot to put a recorder in place of a sibling's function.
void** emplacement_lie(const char* nom);

// The allocator behind allouer/liberer: the bound MC_Allouer/MC_Liberer unless a test put
// another in place (to fail an allocation on purpose, or to hand out blocks without memory).
struct Allocateur {
  void* (*allouer)(uint64_t taille);
  void (*liberer)(void* bloc);
  // Blocks that are zero already (fresh anonymous pages, which need not be touched); null: the
  // blocks of `allouer` are filled with zero bytes.
  void* (*allouer_zero)(uint64_t taille);
};
namespace essai {
// Null restores the common allocator.
void remplacer_allocateur(const Allocateur* allocateur);
}  // namespace essai

}  // namespace kob

// Typed call of a bound entry point: KOB_LIE(MC_usLireOctet)(...). The declaration of the entry
// point (the sibling's header) gives the type. Each call site looks its slot up once and then
// reads it, so that a call costs one load, bound or not.
#define KOB_LIE(nom)                                                    \
  (reinterpret_cast<decltype(&::nom)>(*[]() -> void** {                 \
    static void** const emplacement = ::kob::emplacement_lie(#nom);    \
    return emplacement;                                                 \
  }()))
