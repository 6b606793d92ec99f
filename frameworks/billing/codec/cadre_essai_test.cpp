// The frame services for the codec's tests (cadre_essai.h): no sibling is bound, nothing is
// written to a trace file.
#include "cadre_essai.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cadre_kob.h"

namespace {

// The state behind these services lives in one shared instance: the kob::essai setters write it,
// and the frame functions read it on each call. Nothing resets it between tests, so a guard status
// stays until it is set again.
struct Cadre {
  kob::Statut garde = kob::KOB_OK;
  bool traces = false;
  std::vector<kob::essai::LigneTrace> lignes;
  unsigned echec_dans = 0;
};

Cadre& cadre() {
  static Cadre c;
  return c;
}

}  // namespace

uint16_t KOB_getStatuslibrairieExtern(void) { return cadre().garde; }

namespace kob {

bool trace_active() { return cadre().traces; }

void tracer(int module, int niveau, const char* format, ...) {
  if (!cadre().traces) return;
  char texte[1024];
  va_list args;
  va_start(args, format);
  // Cuts a longer line to 1023 characters plus the terminator.
  std::vsnprintf(texte, sizeof texte, format, args);
  va_end(args);
  cadre().lignes.push_back({module, niveau, texte});
}

void* allouer(uint64_t taille) {
  Cadre& c = cadre();
  // Counts down to one failure: with 2, the first call leaves 1 and allocates, the second reaches
  // 0 and returns null, and later calls succeed.
  if (c.echec_dans != 0 && --c.echec_dans == 0) return nullptr;
  // malloc(0) may return null, which would look like a failed allocation.
  return std::malloc(taille == 0 ? 1 : taille);
}

void liberer(void* bloc) { std::free(bloc); }

void* fonction_liee(const char*) { return nullptr; }

namespace essai {

void fixer_garde(Statut statut) { cadre().garde = statut; }
void activer_traces(bool actives) {
  cadre().traces = actives;
  cadre().lignes.clear();
}
// Refers to the live vector, so later traces or a clear change what the caller holds.
const std::vector<LigneTrace>& lignes() { return cadre().lignes; }
void effacer_lignes() { cadre().lignes.clear(); }
void faire_echouer_allocation(unsigned n) { cadre().echec_dans = n; }

}  // namespace essai
}  // namespace kob
