#pragma once
// A beneficiary's block of the card-layout rights zone: from occurrence n of group 104 to
// occurrence n + 1 (or the zone's end). Every lookup and edit of one beneficiary's groups stays
// inside it, so that a group of the next beneficiary is never taken for his.
#include <cstdint>

#include "zone_groupes.h"

struct BlocBeneficiaire {
  uint64_t debut = 0;
  uint64_t fin = 0;
};

// Beneficiary n's block [debut, fin); debut == fin == utilise when the zone has no such
// beneficiary.
inline BlocBeneficiaire BlocBeneficiaire_Trouver(int32_t n, const uint8_t* zone,
                                                 uint64_t utilise) {
  constexpr int32_t kGroupeBeneficiaire = 104;
  if (zone == nullptr || KOB_Struct_exists(kGroupeBeneficiaire, n, zone, utilise) == 0)
    return {utilise, utilise};
  return {KOB_Find_struct(kGroupeBeneficiaire, n, zone, utilise),
          KOB_Find_struct(kGroupeBeneficiaire, n + 1, zone, utilise)};
}
