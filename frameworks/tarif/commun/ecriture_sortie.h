// The writers of an answer zone that every tariff module shares: a field, an amount held to the
// digits its field has room for, a group; and the lookup of a diagnostic's reason among those the
// module knows. Each status of the zone library goes through the
// module's own translation, and an amount out of bounds is traced and refused as the module's
// internal error rather than written wrapped or cut.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cadre_module.h"
#include "zone_tarif.h"

namespace thelvane::tarif {

// A reason code a module knows, with its blocking value.
struct MotifConnu {
  const char* code;
  uint8_t bloquant;
};
// The entry of `code` among a module's known reasons; null for a code it does not know.
template <std::size_t N>
const MotifConnu* motif_connu(const MotifConnu (&motifs)[N], const char* code) {
  for (const MotifConnu& m : motifs)
    if (std::strcmp(m.code, code) == 0) return &m;
  return nullptr;
}

template <CadreModule& (*Cadre)(), uint16_t (*Transcrire)(uint16_t), uint16_t ErreurInterne>
struct EcritureSortie {
  static uint16_t champ(ContexteZone* z, uint8_t n, const char* texte, std::size_t longueur) {
    return Transcrire(usSTSSIzon_ModifierChamp(z, n, reinterpret_cast<const uint8_t*>(texte),
                                               longueur));
  }
  static uint16_t champ(ContexteZone* z, uint8_t n, const char* texte) {
    return texte != nullptr ? champ(z, n, texte, std::strlen(texte)) : champ(z, n, "", 0);
  }
  // A number in decimal, when it lies within [0, maximum].
  static uint16_t montant(ContexteZone* z, uint8_t n, int64_t valeur, int64_t maximum) {
    if (valeur < 0 || valeur > maximum) {
      Cadre().tracer(5, "Montant hors limites %" PRId64, valeur);
      return ErreurInterne;
    }
    char texte[24];
    std::snprintf(texte, sizeof texte, "%" PRId64, valeur);
    return champ(z, n, texte);
  }
  static uint16_t groupe(ContexteZone* z, uint16_t numero, unsigned champs) {
    if (champs > 255) return ErreurInterne;
    return Transcrire(usSTSSIzon_AjouterGroupe(z, numero, uint8_t(champs)));
  }
};

}  // namespace thelvane::tarif
