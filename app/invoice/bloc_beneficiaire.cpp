/*
 * Reads the zone in place through light views: a Bloc yields a Groupe, a Groupe yields a Champ,
 * and LireDate or LireNombre turns the Champ into a number. Nothing is copied, so these views hold
 * only while the zone's bytes stay where they are. A missing group or field passes down the chain
 * as an absent Champ, which reads as 0 or none, so callers can chain lookups without testing each
 * step.
 */
#include "bloc_beneficiaire.h"

#include "zone_facture_format.h"
#include "zone_groupes.h"

namespace bloc_beneficiaire {

Champ Groupe::champ(int32_t n) const {
  Champ c;
  if (debut == nullptr) return c;
  // The search is confined to this group's own bytes, hence occurrence 1 whatever the group's rank
  // in the block.
  c.present = KOB_Find_field(id, 1, n, debut, taille, &c.donnees, &c.longueur) == 1;
  if (!c.present) c = {};
  return c;
}

namespace {

// The group at `offset` of the block, when a walk of the block found one there.
Groupe groupe_a(const Bloc& b, int32_t g, uint64_t offset) {
  if (offset >= b.longueur) return {};
  const uint8_t* debut = b.zone + offset;
  // The walk checked that the whole group lies inside the block.
  return {debut, static_cast<uint64_t>(KOB_Next_struct(debut) - debut), g};
}

}  // namespace

Groupe Bloc::occurrence(int32_t g, int32_t o) const {
  if (zone == nullptr || o < 1) return {};
  return groupe_a(*this, g, KOB_Find_struct(g, o, zone, longueur));
}

Groupe Bloc::suivante(const Groupe& g) const {
  if (!g || g.debut < zone || g.debut + g.taille > zone + longueur) return {};
  // The search restarts right behind `g`, so its result counts from `apres` and has to be added
  // back to it.
  const uint64_t apres = static_cast<uint64_t>(g.debut - zone) + g.taille;
  return groupe_a(*this, g.id, apres + KOB_Find_struct(g.id, 1, zone + apres, longueur - apres));
}

Bloc Zone(const uint8_t* zone, uint64_t utilise) {
  if (zone == nullptr) return {};
  return {zone, utilise};
}

Bloc DuBeneficiaire(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  if (zone == nullptr || rang < 1) return {};
  constexpr int32_t k104 = zone_facture::droits::kBeneficiaire;
  const uint64_t debut = KOB_Find_struct(k104, rang, zone, utilise);
  if (debut >= utilise) return {};
  // The next beneficiary's group 104, searched behind this one's.
  const uint8_t* g = zone + debut;
  // With this group at 100 and 40 bytes long, the search starts at 140; a next group found 60
  // bytes on gives `fin` 200 and a block of 100 bytes.
  const uint64_t apres = debut + static_cast<uint64_t>(KOB_Next_struct(g) - g);
  const uint64_t fin = apres + KOB_Find_struct(k104, 1, zone + apres, utilise - apres);
  return {g, fin - debut};
}

uint32_t LireDate(const Champ& c) {
  if (!c.rempli()) return 0;
  // "202606150000" gives 20260615; a shorter field of digits is taken as it stands, so "2026"
  // gives 2026.
  const uint64_t n = c.longueur < 8 ? c.longueur : 8;
  uint32_t v = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t b = c.donnees[i];
    if (b < '0' || b > '9') return 0;
    v = v * 10 + (b - '0');
  }
  return v;
}

std::optional<uint64_t> LireNombre(const Champ& c) {
  // Leading zeros count towards the 11 characters; the largest value, 99999999999, needs the
  // 64-bit result.
  if (!c.rempli() || c.longueur > 11) return std::nullopt;
  uint64_t v = 0;
  for (uint64_t i = 0; i < c.longueur; ++i) {
    const uint8_t b = c.donnees[i];
    if (b < '0' || b > '9') return std::nullopt;
    v = v * 10 + (b - '0');
  }
  return v;
}

bool Contient(uint32_t debut, uint32_t fin, uint32_t date) {
  if (date == 0) return false;
  // Both bounds are inclusive. LireDate gives 0 for an unreadable date, so such a bound counts as
  // open.
  return (debut == 0 || debut <= date) && (fin == 0 || fin >= date);
}

}  // namespace bloc_beneficiaire
