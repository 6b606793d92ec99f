// libFuzzer harness of the history cache's reader: the same bytes read as one cached listing
// line, and as the history cache of an invoice directory and of a lot directory loaded into the
// history tables. Whatever the bytes: a line gives its 10 cells, each within the bytes its
// columns allow (an identifier of at most 10 bytes, the longest invoice number, a date of at most 10, a lot cell of at most
// 11, attachments of at most 39); the tables hold invoice rows of 10 cells and lot rows of 4.
#include <cstdint>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "cache_historique.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "table_historique.h"
#include "tables_historique.h"

namespace historique_liste_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  const std::string_view octets(reinterpret_cast<const char*>(entree), taille);
  for (const bool iso : {false, true}) {
    const auto c = LigneHistorique_CellulesFacture(octets.substr(0, octets.find('\n')), iso);
    exiger(c.size() == 10);
    exiger(c[0].size() <= 10 && c[1].size() <= 10 && c[8].size() <= 11 && c[9].size() <= 39);
    exiger(c[6] == "O" || c[6] == "N");
  }
  Cache_Activer(1);
  for (const char* sorte : {"factures", "lots"}) {
    const std::string dossier = banc_fuzz::sous_dossier_vide(sorte);
    banc_fuzz::ecrire(std::string(sorte) + "/cache", entree, taille);
    if (sorte[0] == 'f') {
      HistoriqueFactures_Charger(dossier.c_str());
      const Tableau* t = TableHistorique_Lire();
      for (int32_t i = 0; t != nullptr && i < t->nombre; ++i)
        exiger(Tableau_NombreCellules(t, i) == 10);
    } else {
      HistoriqueLots_Charger(dossier.c_str(), 0, 1);
      const Tableau* t = TableHistorique_Lire();
      for (int32_t i = 0; t != nullptr && i < t->nombre; ++i)
        exiger(Tableau_NombreCellules(t, i) == 4);
    }
  }
  TableHistorique_Liberer();
  FenetresTexte_ReinitialiserPourTests();
  FichiersMemoire_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace historique_liste_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  historique_liste_fuzz::exercer(data, size);
  return 0;
}
#endif
