#pragma once
// The walk that every coverage question of the invoice builder shares: beneficiary n's block of
// the patient card's rights zone, the groups and fields inside it, and the reading of their
// dates and numbers.
//
// Block: from occurrence n of group 104 to occurrence n + 1 (or the end of the zone); a rank with
// no group 104 gives an empty block. Every search stays inside the block it is given, and inside
// the zone's used length: a malformed group ends the walk as the zone library reads it.
//
// Dates: AAAAMMJJ numbers taken from a field's first eight characters; a field that is absent,
// empty or not all digits reads 0. Period (start, end) contains d when d is not 0, start is 0 or
// not after d and end is 0 or not before d.
#include <cstdint>
#include <optional>
#include <string_view>

namespace bloc_beneficiaire {

// A field found in a group; `present` false when the group or the field is absent.
struct Champ {
  const uint8_t* donnees = nullptr;
  uint64_t longueur = 0;
  bool present = false;

  std::string_view texte() const {
    return {reinterpret_cast<const char*>(donnees), static_cast<std::size_t>(longueur)};
  }
  bool rempli() const { return present && longueur != 0; }
  // The first character, 0 when absent or empty.
  char premier() const { return rempli() ? static_cast<char>(donnees[0]) : '\0'; }
};

// One occurrence of a group, as the zone library's walk reached it.
struct Groupe {
  const uint8_t* debut = nullptr;
  uint64_t taille = 0;
  int32_t id = 0;

  explicit operator bool() const { return debut != nullptr; }
  Champ champ(int32_t n) const;
};

// A stretch of the zone that begins at a group: a beneficiary's block or the whole zone.
struct Bloc {
  const uint8_t* zone = nullptr;
  uint64_t longueur = 0;

  // Occurrence o (from 1) of group g; none when absent.
  Groupe occurrence(int32_t g, int32_t o) const;
  // The occurrence of the same group after `g`; none when it was the last.
  Groupe suivante(const Groupe& g) const;
  // Field n of occurrence 1 of group g.
  Champ champ(int32_t g, int32_t n) const { return occurrence(g, 1).champ(n); }
  bool contient_groupe(int32_t g) const { return static_cast<bool>(occurrence(g, 1)); }
};

// The whole zone, for groups 101 and 103.
Bloc Zone(const uint8_t* zone, uint64_t utilise);
// Beneficiary `rang`'s block; empty for a rank without group 104.
Bloc DuBeneficiaire(int32_t rang, const uint8_t* zone, uint64_t utilise);

uint32_t LireDate(const Champ& c);
// The field read as an unsigned decimal number of 1 to 11 digits; none otherwise.
std::optional<uint64_t> LireNombre(const Champ& c);
bool Contient(uint32_t debut, uint32_t fin, uint32_t date);
// The field is exactly this text (a field of another length never matches).
inline bool Egal(const Champ& c, std::string_view texte) { return c.present && c.texte() == texte; }

}  // namespace bloc_beneficiaire
