#pragma once
// Test support of the act rules: a field of an invoice zone read back as text ("<absent>" when
// the zone has no such field), by group and occurrence, or in the block of an act line (the
// first group g after act line o of group 1610).
#include <cstdint>
#include <string>

#include "zone_groupes.h"

namespace thelvane::test {

inline std::string champ_zone(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return "<absent>";
  return std::string(reinterpret_cast<const char*>(d), l);
}

inline std::string champ_bloc_acte(const uint8_t* zone, uint64_t utilise, int32_t o, int32_t g, int32_t n) {
  const uint64_t d = KOB_Find_struct(1610, o, zone, utilise);
  if (d >= utilise) return "<absent>";
  return champ_zone(zone + d, utilise - d, g, 1, n);
}

}  // namespace thelvane::test
