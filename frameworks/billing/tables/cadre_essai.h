#pragma once
// TEST FRAME of the reference tables (never linked into kobosx): the frame services of
// cadre_kob.h over the real kobcommonosx of the build, opened by path as the framework binds it,
// with switches that the tests set: the sibling guard's status, the trace switch (lines
// recorded), and an allocation that fails on demand.
#include <cstdint>
#include <string>
#include <vector>

namespace kob::essai {

// Binds kobcommonosx (once); false with the reason on stderr when it cannot be opened.
bool lier_commun();

// The status the guard answers (0: bound).
void definir_statut_garde(uint16_t statut);

// Traces on or off; the lines written while on.
void activer_traces(bool actives);
const std::vector<std::string>& traces();
void vider_traces();

// The n-th allocation from now (1 = the next) fails; 0 cancels.
void echouer_allocation(int rang);

// Bytes the common allocator holds (its counter ulMemAllouee).
uint64_t memoire_allouee();

// The real-entry point bound for a name (as fonction_liee gives it).
void* symbole_commun(const char* nom);

}  // namespace kob::essai
