/*
 * Keeps the process-wide history table and gives row operations on tables of string lists: append,
 * read a cell, sort, turn into CSV. A table owns its rows through the callback it is created with,
 * so renewing or freeing it ends the life of the views that Tableau_Cellule has given out. The
 * shared pointer is read and replaced without a lock; fillers and readers must be kept apart in
 * time by their callers.
 */
#include "table_historique.h"

#include <algorithm>
#include <cstring>

#include "chemins.h"
#include "fichier_atomique.h"

namespace {

struct EtatTable {
  Tableau* table = nullptr;
};

EtatTable& etat() {
  static EtatTable e;
  return e;
}

void detruire_ligne(void* ligne) { ListeChaines_Liberer(static_cast<ListeChaines*>(ligne)); }

ListeChaines* ligne(const Tableau* table, int32_t n) {
  if (table == nullptr) return nullptr;
  return static_cast<ListeChaines*>(Tableau_Lire(table, n));
}

template <typename Cellules>
int32_t ajouter(Tableau* table, const Cellules& cellules) {
  if (table == nullptr) return 0;
  ListeChaines* l = ListeChaines_Creer();
  if (l == nullptr) return 0;
  for (const auto& c : cellules) {
    const std::string_view v(c);
    // Cells are passed with their length, since a string_view need not end with a NUL.
    if (ListeChaines_AjouterN(l, v.data(), static_cast<uint32_t>(v.size())) == nullptr) {
      ListeChaines_Liberer(l);
      return 0;
    }
  }
  if (Tableau_AjouterPointeur(table, l) == 0) {
    // Until the table accepts the row, the list belongs to this function and has to be freed here.
    ListeChaines_Liberer(l);
    return 0;
  }
  return 1;
}

}  // namespace

Tableau* TableHistorique_Lire() { return etat().table; }

Tableau* TableHistorique_Renouveler() {
  // The old table goes first and its pointer is cleared, so a failed creation leaves null rather
  // than a freed table.
  TableHistorique_Liberer();
  etat().table = Tableau_CreerLignes();
  return etat().table;
}

void TableHistorique_Liberer() {
  if (etat().table != nullptr) Tableau_Detruire(etat().table);
  etat().table = nullptr;
}

Tableau* Tableau_CreerLignes() { return Tableau_CreerPointeurs(detruire_ligne); }

int32_t Tableau_AjouterLigne(Tableau* table, std::initializer_list<std::string_view> cellules) {
  return ajouter(table, cellules);
}

int32_t Tableau_AjouterLigne(Tableau* table, const std::vector<std::string>& cellules) {
  return ajouter(table, cellules);
}

int32_t Tableau_NombreCellules(const Tableau* table, int32_t n) {
  ListeChaines* l = ligne(table, n);
  return l != nullptr ? ListeChaines_Nombre(l) : 0;
}

std::string_view Tableau_Cellule(const Tableau* table, int32_t n, int32_t cellule) {
  ListeChaines* l = ligne(table, n);
  if (l == nullptr) return {};
  const char* c = ListeChaines_Element(l, cellule);
  return c != nullptr ? std::string_view(c) : std::string_view();
}

void Tableau_TrierLignes(Tableau* table, int32_t n) {
  if (table == nullptr || table->nombre < 2) return;
  std::vector<void*> lignes;
  lignes.reserve(static_cast<std::size_t>(table->nombre));
  for (int32_t i = 0; i < table->nombre; ++i) lignes.push_back(Tableau_Lire(table, i));
  // Stable: rows whose cells are equal keep their order, as repeated adjacent exchanges leave
  // them.
  std::stable_sort(lignes.begin(), lignes.end(), [n](void* a, void* b) {
    // A row too short to have cell n compares as "" and comes first. strcmp compares unsigned
    // bytes, so Windows-1252 accented letters come after the ASCII ones.
    const char* ca = ListeChaines_Element(static_cast<ListeChaines*>(a), n);
    const char* cb = ListeChaines_Element(static_cast<ListeChaines*>(b), n);
    return std::strcmp(ca != nullptr ? ca : "", cb != nullptr ? cb : "") < 0;
  });
  // The sorted copy holds the same pointers, so once the loop ends each row is in the table
  // exactly once.
  for (int32_t i = 0; i < table->nombre; ++i)
    Tableau_EcrirePointeur(table, i, lignes[static_cast<std::size_t>(i)]);
}

std::string Tableau_TexteCSV(const Tableau* table) {
  std::string texte;
  if (table == nullptr) return texte;
  for (int32_t i = 0; i < table->nombre; ++i) {
    const int32_t n = Tableau_NombreCellules(table, i);
    for (int32_t c = 0; c < n; ++c) {
      // An empty cell keeps its place: "1", "" and "3" give "1;;3".
      if (c > 0) texte += ';';
      texte += Tableau_Cellule(table, i, c);
    }
    texte += "\r\n";
  }
  return texte;
}

int32_t Tableau_ExporterCSV(const Tableau* table) {
  if (table == nullptr) return 0;
  char chemin[1024];
  Chemin_FichierInterface("Export_debug.csv", chemin, sizeof chemin);
  namespace pf = thelvane::plateforme;
  return pf::remplacer_fichier(chemin, Tableau_TexteCSV(table), 0600) ==
                 pf::EchecRemplacement::aucun
             ? 1
             : 0;
}
