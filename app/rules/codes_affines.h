#pragma once
// The refined biology codes ("Codes affinés") typed for an act of a laboratory, added to the act
// being entered in the invoice zone (ZoneFacture). Each code is one group 1710 appended at the
// end of the zone (the act being entered is the last one):
//   1710 (2)  1 the number given by the act entry, 2 the code in decimal on 8 digits with
//             leading zeros ("00001234")
// and the act line's group 1610 counts them in its field 10, at most kCodesAffinesMax.
#include <cstdint>

inline constexpr int32_t kCodesAffinesMax = 50;

// Adds `code` to act line `acte` (occurrence of group 1610): 1 when added, and when the code is
// below 1 (nothing to add); 0 when the act already holds kCodesAffinesMax codes, has no group
// 1610 at that occurrence, or the zone has no room for the code (the zone is then unchanged).
int32_t Acte_AjouterCodeAffine(int32_t acte, int32_t numero, int32_t code);
