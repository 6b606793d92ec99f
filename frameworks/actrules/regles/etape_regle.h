#pragma once
// One step of a control of the rules pipeline. A rule is checked only where it is still
// verifiable: on a line (its list of non-verifiable references), an association or a session
// (none of their lines lists the rule's reference). The first non-zero status ends the step and
// is returned; a breach is recorded by the owner of the error and the run goes on.
#include <cstdint>

#include "regles.h"
#include "statuts_regles.h"

namespace regles::pipeline {

// Asks whether the rule `identifiant` may be checked in `portee`; when it may, applies it, then
// records what it left in the working error. Nothing happens when the rule is not verifiable.
template <class Portee, class Appliquer, class Traiter>
uint16_t etape(Regles& regles, const char* identifiant, const Portee& portee, Appliquer appliquer, Traiter traiter) {
  bool verifiable = false;
  uint16_t statut = regles.estVerifiable(identifiant, portee, verifiable);
  if (statut != vod::VOD_OK || !verifiable) return statut;
  statut = appliquer();
  if (statut != vod::VOD_OK) return statut;
  return traiter();
}

// A rule that answers a question or works out a value (a gate, a price, a coefficient): asked
// for its verifiability, applied when verifiable, no error to record. `verifiable` tells the
// caller whether it ran.
template <class Portee, class Appliquer>
uint16_t question(Regles& regles, const char* identifiant, const Portee& portee, bool& verifiable,
                  Appliquer appliquer) {
  verifiable = false;
  const uint16_t statut = regles.estVerifiable(identifiant, portee, verifiable);
  if (statut != vod::VOD_OK || !verifiable) return statut;
  return appliquer();
}

}  // namespace regles::pipeline
