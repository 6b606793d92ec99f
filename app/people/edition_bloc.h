#pragma once
// Edits of one beneficiary's groups (bloc_beneficiaire.h) made on a copy of the rights zone:
// each edit first checks that it fits what is left of the capacity, and the first that does not
// fit spoils the whole (`place` false), so that the owner keeps its zone as it was rather than
// half of the change. The block is found again before every access, since an edit moves the
// groups behind it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bloc_beneficiaire.h"
#include "zone_groupes.h"

struct EditionBloc {
  int32_t rang;
  std::vector<uint8_t> zone;  // the whole capacity
  uint64_t utilise;
  bool place = true;

  BlocBeneficiaire b() const { return BlocBeneficiaire_Trouver(rang, zone.data(), utilise); }
  bool existe(int32_t g) const {
    const BlocBeneficiaire x = b();
    return x.debut != x.fin && KOB_Struct_exists(g, 1, zone.data() + x.debut, x.fin - x.debut) != 0;
  }
  // Field n of the block's first group g: its bytes, empty when absent.
  std::string champ(int32_t g, int32_t n) const {
    const BlocBeneficiaire x = b();
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (x.debut == x.fin || KOB_Find_field(g, 1, n, zone.data() + x.debut, x.fin - x.debut, &d, &l) == 0)
      return {};
    return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
  }
  // The group holds a field n (even an empty one).
  bool present(int32_t g, int32_t n) const {
    const BlocBeneficiaire x = b();
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    return x.debut != x.fin &&
           KOB_Find_field(g, 1, n, zone.data() + x.debut, x.fin - x.debut, &d, &l) != 0;
  }
  bool reste(uint64_t octets) const {
    return utilise <= zone.size() && octets <= zone.size() - utilise;
  }
  // Rewrites field n of the block's group g; nothing when the group is absent.
  void ecrire(int32_t g, int32_t n, std::string_view v) {
    if (!place || !existe(g)) return;
    // A new value and a longer coded length at most.
    if (!reste(v.size() + 4)) {
      place = false;
      return;
    }
    const BlocBeneficiaire x = b();
    const int64_t e = KOB_Replace_field(g, 1, n, zone.data() + x.debut, zone.size() - x.debut,
                                        utilise - x.debut, v.data(), v.size());
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + e);
  }
  void supprimer(int32_t g) {
    const BlocBeneficiaire x = b();
    if (!existe(g)) return;
    const int64_t e = KOB_Delete_struct(g, 1, zone.data() + x.debut, utilise - x.debut);
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + e);
  }
  // A group of k empty fields at the block's end, before the next beneficiary's first group: its
  // group 101 when the zone holds one per beneficiary, else its group 104.
  void inserer(int32_t g, int32_t k) {
    constexpr int32_t kGroupeAssure = 101;
    constexpr int32_t kGroupeBeneficiaire = 104;
    if (!place) return;
    if (!reste(static_cast<uint64_t>(k) + 3)) {
      place = false;
      return;
    }
    const uint8_t* z = zone.data();
    const uint64_t ou = KOB_Struct_exists(kGroupeAssure, 2, z, utilise) != 0
                            ? KOB_Find_struct(kGroupeAssure, rang + 1, z, utilise)
                            : KOB_Find_struct(kGroupeBeneficiaire, rang + 1, z, utilise);
    const int64_t e = KOB_Insert_struct_at(ou, zone.data(), zone.size(), utilise, g, k);
    if (e == 0) place = false;
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + e);
  }
};
