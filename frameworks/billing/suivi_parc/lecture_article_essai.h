#pragma once
// What the fuzz harness and the unit tests run over any bytes: the bytes as a configuration
// article searched for every article id, and as a component version file split into its lines.
// Every value found must lie inside the bytes given; a violation aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "suivi_parc/suivi_parc.h"

namespace kob::test {

inline void exercer_lecture_article(const uint8_t* octets, std::size_t taille) {
  const auto lg = static_cast<uint16_t>(taille > UINT16_MAX ? UINT16_MAX : taille);
  for (unsigned id = 0; id < 256; ++id) {
    const uint8_t* valeur = nullptr;
    uint16_t lg_valeur = 0;
    if (usGetComposantByID(octets, lg, static_cast<uint8_t>(id), &valeur, &lg_valeur) == 0 &&
        (valeur < octets || valeur + lg_valeur > octets + lg))
      std::abort();
  }
  const std::size_t lu = taille < TAILLE_MAX_FICHIER_VERSION ? taille : TAILLE_MAX_FICHIER_VERSION;
  const LignesVersion l = lire_lignes_version(octets, lu);
  if (l.debut_valeur + l.lg_valeur > lu || l.debut_nom + l.lg_nom > lu) std::abort();
}

}  // namespace kob::test
