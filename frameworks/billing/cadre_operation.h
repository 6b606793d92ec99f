#pragma once
// The frame of kobosx's exported operations, in its fixed order:
//
//   1. the sibling guard: its code is returned at once, nothing else happens;
//   2. the call-sequence line "DEBUT" and the trace "<name> >> IN" (module 7, level 1);
//   3. when the library is not initialised, the outputs are reset and the initialisation
//      state's code is returned;
//   4. the work, which checks its outputs (clearing them) before its inputs
//      (controles_arguments.h);
//   5. on failure (a status that is neither 0 nor a 0xFExx warning) the outputs are reset, which
//      frees what the work allocated;
//   6. the trace "<name> << OUT" and the call-sequence line "FIN  ".
//
// No exception leaves an operation: one that escapes the work is a failure (0xF801 for memory,
// 0xFFFF otherwise) and the outputs are reset.
#include <exception>
#include <new>

#include "cadre_kob.h"
#include "cinematique.h"
#include "statuts_kob.h"

namespace kob {

// What the library initialisation sets up for the whole framework. usEtatInitialisation: 0xF600
// until the initialisation succeeds, 0 while initialised; every billing operation reads it
// before it works. pcRepertoireTravail: the working directory (commun/repertoiretravail),
// allocated with the common allocator, null while not initialised.
struct EtatInitialisation {
  Statut usEtatInitialisation = KOB_ERR_NON_INITIALISE;
  char* pcRepertoireTravail = nullptr;
};
EtatInitialisation& etat_initialisation();

// A success with a warning (0xFExx): callers keep it and return it when nothing worse happened.
constexpr bool est_avertissement(Statut statut) { return (statut & 0xFF00) == 0xFE00; }
constexpr bool est_echec(Statut statut) { return statut != KOB_OK && !est_avertissement(statut); }

// A step that ends with a warning lets the operation go on: the first warning is kept in
// `premier` and the step counts as done (0); any other status is answered as it is.
constexpr Statut poursuivre(Statut statut, Statut& premier) {
  if (!est_avertissement(statut)) return statut;
  if (premier == KOB_OK) premier = statut;
  return KOB_OK;
}
// What an operation answers at its end: its failure, else its first warning, else 0.
constexpr Statut statut_final(Statut statut, Statut premier) {
  return statut != KOB_OK ? statut : premier;
}

// Runs `travail` and turns an exception into a status; never throws.
template <typename Travail>
Statut sans_exception(Travail& travail) noexcept {
  try {
    return travail();
  } catch (const std::bad_alloc&) {
    return KOB_ERR_MEMOIRE;
  } catch (...) {
    return KOB_ERR_ZONE;
  }
}

// Steps 1, 2 and 6 around `travail` (the allocation pair writes no trace line of its own, only
// the call-sequence lines: `avec_trace` false).
template <typename Travail>
Statut operation_elementaire(const char* nom, Travail&& travail, bool avec_trace = false) noexcept {
  KOB_GARDE();
  writeCinematiqueTrace(nom, CINEMATIQUE_DEBUT);
  if (avec_trace) tracer(MODULE_OPERATIONS, NIVEAU_INFO, "%s >> IN", nom);
  const Statut statut = sans_exception(travail);
  if (avec_trace) tracer(MODULE_OPERATIONS, NIVEAU_INFO, "%s << OUT", nom);
  writeCinematiqueTrace(nom, CINEMATIQUE_FIN);
  return statut;
}

// The whole frame of an exported billing operation. `remettre_a_zero` resets the operation's
// outputs (usIARAZParametresSortieMono or ...Multi over its own arguments).
template <typename Remise, typename Travail>
Statut operation(const char* nom, Remise&& remettre_a_zero, Travail&& travail) noexcept {
  return operation_elementaire(
      nom,
      [&]() -> Statut {
        const Statut etat = etat_initialisation().usEtatInitialisation;
        if (etat != KOB_OK) {
          remettre_a_zero();
          return etat;
        }
        const Statut statut = sans_exception(travail);
        if (est_echec(statut)) remettre_a_zero();
        return statut;
      },
      true);
}

}  // namespace kob
