/*
 * Merges the rows found by two lists of criteria, lets the user or the automatic mode settle on
 * one, and leaves the table engine on it. `chercher` gathers rows with their line numbers, which
 * identify a row when duplicates are dropped and when the search is replayed. The dialog is
 * described through the Dlg_ calls and run by ChoisirFormule. Searching moves the engine's current
 * row, a state shared with callers, so the order of searches matters: the last one must stop on
 * the chosen row.
 */
#include "choix_ligne_table.h"

#include <cstring>
#include <string>
#include <vector>

#include "choix_formule.h"
#include "coquille.h"
#include "services_pont.h"
#include "cp1252.h"
#include "chemins.h"
#include "dialogue.h"
#include "profils.h"
#include "tables_tab.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr uint64_t kModeAutomatique = 0x20;
constexpr int32_t kAvertissement = 2;
constexpr std::size_t kTailleLigne = 4096;

struct Trouvee {
  uint32_t numero;
  std::string colonnes;  // NUL-separated, as the engine gives them
};

// Every row matching the criteria, in table order.
std::vector<Trouvee> chercher(const char* const* valeurs, const int32_t* colonnes, const char* table) {
  std::vector<Trouvee> r;
  if (valeurs == nullptr || colonnes == nullptr || colonnes[0] < 0) return r;
  std::vector<char> t(kTailleLigne, '\0');
  // Each further search goes on from where the engine stands, so nothing in the loop may move its
  // current row.
  for (int ok = Table_ChercherCriteres(valeurs, colonnes, table, t.data(), t.size()); ok != 0;
       ok = Table_ChercherCriteresSuivant(valeurs, colonnes, table, t.data(), t.size())) {
    // The row's columns up to the empty text that ends them.
    std::size_t n = 0;
    while (n + 1 < t.size() && !(t[n] == '\0' && (n == 0 || t[n - 1] == '\0'))) ++n;
    // `n` counts the NUL closing the last column too: "111", "A" gives 6 bytes. The explicit
    // length keeps the inner NULs.
    r.push_back({Table_LigneCourante(), std::string(t.data(), n)});
    std::fill(t.begin(), t.end(), '\0');
  }
  return r;
}

// Skips `c` NULs, counting columns from 0: with "111", "A", "Premiere", c = 2 gives "Premiere". A
// column past the end gives an empty text, a negative one column 0.
std::string colonne(const std::string& colonnes, int32_t c) {
  std::size_t debut = 0;
  for (int32_t i = 0; i < c; ++i) {
    const std::size_t nul = colonnes.find('\0', debut);
    if (nul == std::string::npos) return {};
    debut = nul + 1;
  }
  const std::size_t fin = colonnes.find('\0', debut);
  return colonnes.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
}

// The row shown: the first display column, " : ", the others joined by `separateur`.
std::string montrer(const std::string& colonnes, const int32_t* vues, const char* separateur) {
  if (vues == nullptr || vues[0] < 0) return {};
  std::string s = colonne(colonnes, vues[0]) + " : ";
  for (int32_t i = 1; vues[i] >= 0; ++i) s += (i > 1 ? separateur : "") + colonne(colonnes, vues[i]);
  return s;
}

void signaler(const std::string& message, const std::string& titre, int32_t sorte, bool montrer_) {
  CapturerSignalement(0, message.c_str(), titre.c_str(), sorte, montrer_ ? 1 : 0);
}

}  // namespace

int32_t Table_LigneParmiResultats(const char* const* valeurs, const int32_t* colonnes,
                                  const char* table, int32_t nombre, uint32_t premiere) {
  const uint32_t courante = Table_LigneCourante();
  std::vector<char> t(kTailleLigne, '\0');
  int32_t trouvee = 0;
  Table_PositionnerLigne(premiere);
  for (int32_t i = 0; i < nombre && trouvee == 0; ++i) {
    const int ok = i == 0 ? Table_ChercherCriteres(valeurs, colonnes, table, t.data(), t.size())
                          : Table_ChercherCriteresSuivant(valeurs, colonnes, table, t.data(), t.size());
    if (ok == 0) break;
    if (Table_LigneCourante() == courante) trouvee = 1;
  }
  // The searches above moved the current row, which the caller expects unchanged whether or not a
  // match was found.
  Table_PositionnerLigne(courante);
  return trouvee;
}

int32_t Table_ChoisirLigne(const char* const* valeurs, const int32_t* colonnes,
                           const char* const* valeurs2, const int32_t* colonnes2,
                           const char* table, const char* libelle, char* ligne, uint64_t taille,
                           const int32_t* colonnes_vues) {
  const std::string titre_libelle = libelle != nullptr ? libelle : "";
  const bool automatique = (Pont_ModeKOB() & kModeAutomatique) != 0;
  const std::vector<Trouvee> premieres = chercher(valeurs, colonnes, table);
  std::vector<Trouvee> candidates = premieres;
  for (Trouvee& s : chercher(valeurs2, colonnes2, table)) {
    bool deja = false;
    for (const Trouvee& p : premieres) deja = deja || p.numero == s.numero;
    if (!deja) candidates.push_back(std::move(s));
  }
  // Two bytes are held back for the NULs that end the list, so a `taille` of 256 takes at most 254
  // bytes of columns and one below 2 writes nothing.
  auto copier = [&](const std::string& colonnes_ligne) {
    if (ligne == nullptr || taille < 2) return;
    const std::size_t n = std::min<std::size_t>(colonnes_ligne.size(), taille - 2);
    std::memcpy(ligne, colonnes_ligne.data(), n);
    ligne[n] = '\0';
    ligne[n + 1] = '\0';
  };
  if (candidates.empty()) {
    signaler("", "Convention choisie", 0, false);
    return 0;
  }
  const std::size_t h = candidates.size();
  if (h > 1) {
    char m[64];
    std::snprintf(m, sizeof m, "%d occurences dans la table", static_cast<int>(h));
    signaler(m, "Recherche en table de " + titre_libelle, kAvertissement, !automatique);
    if (ArretDemande() != 0) return 0;
  }
  std::string choix_liste;
  std::string texte;
  for (std::size_t i = 0; i < h; ++i) {
    choix_liste += (i ? "$" : "") + montrer(candidates[i].colonnes, colonnes_vues, "   ");
    texte += (i ? "\n" : "") + montrer(candidates[i].colonnes, colonnes_vues, ", ");
  }
  signaler(texte, "Convention(s) éligible(s)"_w1252.c_str(), 0, false);

  // Counted from 1, so that 0 can mean that no candidate was found for the user's answer.
  std::size_t choix = 1;
  const bool voir = Ini_LireOuiNon(Ini_SectionParametres(), "Voir_table", 1, Chemin_ProfilPrincipal()) != 0;
  // Several rows come here whatever `Voir_table` says; a single one only when it is to be shown
  // and answers are not automatic.
  if (h > 1 || (voir && !automatique)) {
    if (!automatique) {
      Dlg_Effacer();
      Dlg_Taille(200, 100);
      Dlg_Textes(1);
      Dlg_Texte(0, "Conventions :");
      Dlg_TextePosition(0, 10, 8, 72, 8);
      Dlg_Saisies(1, 500);
      Dlg_Saisie(0, montrer(candidates[0].colonnes, colonnes_vues, "   ").c_str());
      Dlg_SaisiePosition(0, 10, 20, 180, 50, 1);
      Dlg_SaisieListe(0, choix_liste.c_str());
      // Static because the captureless handler below cannot reach a local; emptied so that an
      // earlier choice is not matched again.
      static std::string retenue;
      retenue.clear();
      Dlg_SurValidation([](int64_t, int32_t, char** t, int32_t n, int32_t, int32_t*, int32_t,
                           int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                           int64_t*, int32_t) -> int32_t {
        if (t != nullptr && n > 0 && t[0] != nullptr) retenue = t[0];
        return 1;
      });
      Dlg_Titre(("Sélection de "_w1252.c_str() + titre_libelle).c_str());
      if (ChoisirFormule(0) == 0) return 0;
      choix = 0;
      // The answer comes back as text, so it is compared with rows formatted with the same three
      // spaces as `choix_liste`; rows that read alike resolve to the first.
      for (std::size_t i = 0; i < h && choix == 0; ++i)
        if (montrer(candidates[i].colonnes, colonnes_vues, "   ") == retenue) choix = i + 1;
      if (choix == 0) return 0;
    } else {
      signaler("Choix de la première convention"_w1252.c_str(), "Choix d'une convention", 0, false);
    }
  }
  // The chosen row made current: the search run again up to it.
  const Trouvee& c = candidates[std::min(choix, h) - 1];
  // Main rows come first among the candidates, so the position tells which criteria find the row:
  // with two main rows, choice 3 replays the second list.
  const bool premiere = std::min(choix, h) <= premieres.size();
  const char* const* v = premiere ? valeurs : valeurs2;
  const int32_t* k = premiere ? colonnes : colonnes2;
  std::vector<char> t(kTailleLigne, '\0');
  for (int ok = Table_ChercherCriteres(v, k, table, t.data(), t.size());
       ok != 0 && Table_LigneCourante() != c.numero;
       ok = Table_ChercherCriteresSuivant(v, k, table, t.data(), t.size())) {
  }
  copier(c.colonnes);
  signaler(colonne(c.colonnes, colonnes_vues ? colonnes_vues[0] : 0) + " : " +
               (colonnes_vues && colonnes_vues[0] >= 0 && colonnes_vues[1] >= 0
                    ? colonne(c.colonnes, colonnes_vues[1])
                    : std::string()),
           "Convention choisie", 0, false);
  return 1;
}
