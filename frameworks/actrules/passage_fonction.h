#pragma once
// The entry and exit trace lines of a handler: "<Classe>::<operation> >> IN" and
// "<Classe>::<operation> << OUT : cr = 0x%04X", at detail level in the family's module.
#include <cstdint>

#include "liaison_vod.h"
#include "statuts_vod.h"

namespace vod {

class Passage {
 public:
  Passage(int module, const char* nom) : module_(module), nom_(nom) {
    tracer(module_, NIVEAU_DETAIL, "%s >> IN", nom_);
  }
  Passage(const Passage&) = delete;
  Passage& operator=(const Passage&) = delete;
  // Traces the exit and gives `cr` back.
  uint16_t fin(uint16_t cr) const {
    tracer(module_, NIVEAU_DETAIL, "%s << OUT : cr = 0x%04X", nom_, cr);
    return cr;
  }

 private:
  int module_;
  const char* nom_;
};

}  // namespace vod
