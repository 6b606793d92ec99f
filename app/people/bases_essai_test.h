#pragma once
// What the tests of the patient base and its AMC records share: the patient-card zone of one
// beneficiary who is the insured person (group 101 field 8 the insured NIR; group 104 field 3
// the first name, 12 the birth date AAAAMMJJ, 14 the qualité 0).
#include <cstdint>
#include <string>
#include <vector>

#include "zone_essai_test.h"

namespace thelvane::test {

inline std::vector<uint8_t> carte_un_assure(const char* prenom, const char* nir,
                                            const char* naissance) {
  std::vector<std::string> g101(14), g104(18);
  g101[7] = nir;
  g104[2] = prenom;
  g104[11] = naissance;
  g104[13] = "0";
  return zone_essai({{101, g101}, {104, g104}});
}

}  // namespace thelvane::test
