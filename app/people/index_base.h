#pragma once
// What the patient and practitioner bases' index files share. An index is kept in the scrambled
// file form (0600, replaced whole) and read back plain or scrambled; its plain content is one
// line per base file, lines joined by LF with none after the last:
//     <identifier, 20 characters>:<display text>
// in bytewise ascending order of the display texts, equal texts in the order the base files
// were listed. Empty lines give no entry.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace index_base {

inline constexpr std::size_t kTailleIdentifiant = 20;

struct Entree {
  std::string identifiant;
  std::string texte;
};

// The plain content; nothing when the file is missing or cannot be read.
std::optional<std::string> lire(const char* chemin);
// The entries of a plain content (identifier cut to 20 characters, the display text after the
// first ':', empty without one).
std::vector<Entree> entrees(std::string_view contenu);
// Orders by display text, equal texts keeping their order.
void trier(std::vector<Entree>& entrees);
// Writes the entries as the index's content; false when it could not be written.
bool ecrire(const char* chemin, const std::vector<Entree>& entrees);
// Calls `ligne` with each non-empty line of the content.
template <typename Fonction>
void pour_chaque_ligne(std::string_view contenu, Fonction ligne) {
  std::size_t debut = 0;
  while (debut <= contenu.size()) {
    std::size_t fin = contenu.find('\n', debut);
    if (fin == std::string_view::npos) fin = contenu.size();
    const std::string_view l = contenu.substr(debut, fin - debut);
    debut = fin + 1;
    if (!l.empty()) ligne(l);
  }
}

// How a base names its files: "<prefixe><identifier>.par", a name being canonical by
// `canonique`; `identifiant` computes a file's identifier (empty when it has none), `texte` its
// display text.
struct RegleBase {
  const char* prefixe;
  const char* motif;
  int32_t maximum;
  bool (*canonique)(const std::string& nom);
  std::string (*identifiant)(const char* fichier);
  std::string (*texte)(const char* fichier);
};
// Rebuilds the index `chemin` from the base files of `dossier`: each file under another name is
// moved to its canonical name by one rename (a crash leaves it under one name or the other), or
// deleted when that name is taken (the file there has its own line); a file without an
// identifier stays where it is, out of the index (traced). The index written sorted.
void reconstruire(const char* chemin, const std::string& dossier, const RegleBase& regle);

// The selection entries: the display text with every '_' made a tab, a tab, then the
// identifier; only the display part is cut so that the whole fits `maximum` characters (the
// identifier names the chosen file).
std::vector<std::string> entrees_selection(std::string_view contenu, std::size_t maximum);
// The entries whose first characters are the typed ones, joined by '$'.
std::string filtrer_selection(const std::vector<std::string>& entrees, std::string_view tape);
// The identifier of a chosen entry: the part after its last tab (the whole entry without one).
std::string_view identifiant_choisi(std::string_view entree);

// The files matching `motif` directly in `dossier`, in byte order of their names, as
// "<dossier>/<name>" (at most `maximum`; none when the folder is missing).
std::vector<std::string> lister(const std::string& dossier, const char* motif, int32_t maximum);

}  // namespace index_base

namespace index_base {

// The layout of a base's selection dialog.
struct FormeSelection {
  const char* titre;
  int32_t largeur, hauteur;
  int32_t liste_largeur, liste_hauteur;
  const int32_t* colonnes;  // column positions of the list ending with 0, or null
  std::size_t maximum;      // characters of an entry
};

// The selection dialog over an index's content: "Initiales :" and the typed initials (text 0,
// optional), the closed list of entries (text 1), narrowed to the entries that begin with the
// initials at each change. The chosen entry's identifier; nothing when cancelled.
std::optional<std::string> selectionner(const FormeSelection& forme, std::string_view contenu);

}  // namespace index_base
