#pragma once
// Statuses of the tariff front's request checks, routing, filter and tops, on top of the shared
// ones (statuts_tarif.h). The position-coded families add the place of the fault to their base;
// statut_place keeps the sum inside its family (a sum that ran into the next family, or wrapped
// to 0, would read as another fault or as success).
#include <algorithm>
#include <cstdint>

#include "statuts_tarif.h"

namespace thelvane::tarif {

inline constexpr uint16_t STSI_GROUPE_SORTIE_INCONNU = 1;  // output group absent from TCHPZOUT

inline constexpr uint16_t STSI_ERR_CHAMP = 0x9000;           // + running field position
inline constexpr uint16_t STSI_ERR_NOMBRE_CHAMPS = 0xA800;   // + group position
inline constexpr uint16_t STSI_ERR_GROUPE = 0xB000;          // + group number
inline constexpr uint16_t STSI_ERR_COHERENCE_ACTE = 0xE000;  // + act-line count
inline constexpr uint16_t STSI_ERR_POSITION_GROUPE = 0xF900; // + group position

inline constexpr uint16_t STSI_ERR_SORTIE = 0xF800;          // null pointer or size 0
inline constexpr uint16_t STSI_ERR_MEMOIRE_SORTIE = 0xF801;  // memory exhausted

// Highest number each family can carry before it would reach the next one.
inline constexpr uint64_t plus_grand_ajout(uint16_t base) {
  switch (base) {
    case STSI_ERR_CHAMP: return 0xA7FF - STSI_ERR_CHAMP;
    case STSI_ERR_NOMBRE_CHAMPS: return 0xAFFF - STSI_ERR_NOMBRE_CHAMPS;
    case STSI_ERR_GROUPE: return 0xCFFF - STSI_ERR_GROUPE;
    case STSI_ERR_COHERENCE_ACTE: return 0xF5FF - STSI_ERR_COHERENCE_ACTE;
    default: return 0xFFFF - base;
  }
}

inline constexpr uint16_t statut_place(uint16_t base, uint64_t n) {
  return static_cast<uint16_t>(base + std::min<uint64_t>(n, plus_grand_ajout(base)));
}

// Highest group number of TCHPZIN: 0xB000 + g must stay in its family.
inline constexpr uint16_t GROUPE_DECRIT_MAX = 0xCFFF - STSI_ERR_GROUPE;

}  // namespace thelvane::tarif
