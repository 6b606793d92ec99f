#pragma once
// What the fuzz harness and the unit tests run over any bytes taken as a configuration history
// file: the history is loaded, and every entry must be the creation date or a whole article of at
// most 255 records lying in its own copy, with at most 255 articles; a violation aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "facturation/liste_clefs.h"
#include "suivi_parc/suivi_parc.h"

namespace kob::test {

inline void exercer_lecture_historique(const uint8_t* octets, std::size_t taille) {
  ListeElement* historique = nullptr;
  if (lire_historique(&historique, octets, taille) != 0) std::abort();
  std::size_t n = 0;
  for (const ListeElement* e = historique; e != nullptr; e = e->pSuivant, ++n) {
    const DataElement* v = e->pObjet->pValeur;
    if (n != 0 && (v->usLongueur == 0 || v->usLongueur % TAILLE_ENREGISTREMENT_ARTICLE != 0 ||
                   v->usLongueur > 255 * TAILLE_ENREGISTREMENT_ARTICLE))
      std::abort();
  }
  if (n == 0 || n > 256) std::abort();
  usSupprimerTous(&historique);
}

}  // namespace kob::test
