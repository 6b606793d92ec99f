/*
 * Loads the lines of a table file into one process-wide array of string lists and sorts that array
 * in place. ChargerPrescripteurs replaces the array before it starts the walk of the block,
 * because the callback Prescripteurs_AjouterLigne is handed just the line and finds its target
 * through the shared state. A pointer got from Prescripteurs_Liste must not be kept across a load,
 * which destroys the array behind it.
 */
#include "prescripteurs.h"

#include <cstring>

#include "chaines.h"
#include "conteneurs.h"
#include "tables_tab.h"

namespace {

// The one list array the native list dialogs show.
struct EtatListe {
  Tableau* lignes = nullptr;
};
EtatListe& etat() {
  static EtatListe e;
  return e;
}

void liberer_ligne(void* ligne) { ListeChaines_Liberer(static_cast<ListeChaines*>(ligne)); }

const char* premier(const Tableau* t, int32_t n) {
  auto* l = static_cast<ListeChaines*>(Tableau_Lire(t, n));
  const char* s = l != nullptr ? ListeChaines_Element(l, 0) : nullptr;
  return s != nullptr ? s : "";
}

}  // namespace

Tableau* Prescripteurs_Liste() { return etat().lignes; }

int Prescripteurs_AjouterLigne(const char* colonnes) {
  if (etat().lignes == nullptr || colonnes == nullptr) return 0;
  ListeChaines* l = ListeChaines_Creer();
  if (l == nullptr) return 0;
  // Until the array has taken the list it belongs to this function, which frees it when the append
  // fails.
  if (Tableau_AjouterPointeur(etat().lignes, l) == 0) {
    ListeChaines_Liberer(l);
    return 0;
  }
  // Three strings: the items in order, the last one read repeated past the line's end.
  const char* item = colonnes;
  for (int i = 0; i < 3; ++i) {
    ListeChaines_Ajouter(l, item);
    const char* suivant = item + std::strlen(item) + 1;
    // item[0] is tested first, so the byte after an empty line is not read. The items "alpha", "9"
    // are stored as alpha, 9, 9.
    if (item[0] != '\0' && suivant[0] != '\0') item = suivant;
  }
  return 1;
}

int32_t ChargerPrescripteurs(const char* dossier) {
  EtatListe& e = etat();
  if (e.lignes != nullptr) Tableau_Detruire(e.lignes);
  e.lignes = Tableau_CreerPointeurs(liberer_ligne);
  if (e.lignes == nullptr) return 1;
  Table_DefinirFichier(dossier);
  uint32_t premiere = 0;
  int32_t derniere = 0;
  Table_ParcourirBloc("Prescripteur.par", &premiere, &derniere, Prescripteurs_AjouterLigne);
  Table_DefinirFichier("");
  // Exchange passes until none swaps: equal first items keep their file order.
  const int32_t n = Tableau_Nombre(e.lignes);
  for (bool echange = n > 1; echange;) {
    echange = false;
    for (int32_t i = 1; i < n; ++i) {
      if (Chaine_Comparer(premier(e.lignes, i - 1), premier(e.lignes, i)) <= 0) continue;
      void* a = Tableau_Lire(e.lignes, i - 1);
      Tableau_EcrirePointeur(e.lignes, i - 1, Tableau_Lire(e.lignes, i));
      Tableau_EcrirePointeur(e.lignes, i, a);
      echange = true;
    }
  }
  return 1;
}
