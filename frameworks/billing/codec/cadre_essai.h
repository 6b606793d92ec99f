#pragma once
// The frame services of kobosx as the codec's tests, fuzz harness and bench see them: a guard
// status they set, trace lines recorded in memory, and an allocator over malloc that fails on
// demand. Linked into those programs only; the framework links the real frame.
#include <cstdint>
#include <string>
#include <vector>

#include "statuts_kob.h"

namespace kob::essai {

struct LigneTrace {
  int module;
  int niveau;
  std::string texte;
};

// The status the sibling guard answers (0: bound).
void fixer_garde(Statut statut);
// The trace switch; switching it clears the lines recorded.
void activer_traces(bool actives);
const std::vector<LigneTrace>& lignes();
void effacer_lignes();
// The next `n`-th allocation (1: the next one) fails; 0 lets every allocation succeed.
void faire_echouer_allocation(unsigned n);

}  // namespace kob::essai
