#pragma once
// The trace lines around each step of the CPS signatures: "<name> >> IN" and "<name> << OUT" at
// debug level, and the step's result "usResultat = 0x%04x" through fin().
#include "cadre_kob.h"

namespace kob {

class EtapeSignature {
 public:
  explicit EtapeSignature(const char* nom) : nom_(nom) { tracer(MODULE_OPERATIONS, NIVEAU_DEBUG, "%s >> IN", nom_); }
  ~EtapeSignature() { tracer(MODULE_OPERATIONS, NIVEAU_DEBUG, "%s << OUT", nom_); }
  EtapeSignature(const EtapeSignature&) = delete;
  EtapeSignature& operator=(const EtapeSignature&) = delete;
  Statut fin(Statut s) const {
    tracer(MODULE_OPERATIONS, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
    return s;
  }

 private:
  const char* nom_;
};

}  // namespace kob
