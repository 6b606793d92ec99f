/*
 * Looks up and edits text tables whose lines hold columns separated by ',' or '+'. A lookup copies
 * the table into a memory file, walks it line by line and splits each line into one shared buffer,
 * recording the number of the line where it stopped. The "next" searches, the single-column reads
 * and the line edits start from that shared number and buffer, so the order of calls matters and a
 * lookup or a positioning comes first. Edits stream the table into a sibling copy that takes its
 * place by a rename. Block functions walk the lines between the "#DEBUT" and "#FIN" markers.
 */
#include "tables_tab.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"

namespace {

using namespace thelvane::cp1252;

constexpr std::size_t kTailleLigne = 1024;       // the line buffer (column list form)
// Two bytes less than the line buffer: the column list form needs one NUL to end the last column
// and another to end the list.
constexpr std::size_t kGardeRecherche = 1022;    // bytes of a line kept by lookups
constexpr std::size_t kGardeReecriture = 1023;   // ... by rewrites (and by the line reader)
// Block lines are split in a buffer of 256 bytes, which again leaves two for the closing NULs.
constexpr std::size_t kGardeBloc = 254;          // ... by block reads
constexpr std::size_t kTailleLecture = 8192;
constexpr std::size_t kTitreMax = 253;
// With the 9 bytes of "Version: " this makes 253, the same limit as the title line.
constexpr std::size_t kVersionMax = 244;
constexpr std::size_t kValeurMajMax = 255;
constexpr std::string_view kDebut = "#DEBUT";
constexpr std::string_view kFin = "#FIN";
constexpr std::string_view kVersion = "Version: ";
constexpr std::string_view kFinLigne = "\r\n";

// State shared by the functions below and kept from one call to the next. Line numbers start at 1,
// so a current line of 0 stands before the first line. A nonzero `ligne_memorisee` lets
// Table_LireColonne answer from `ligne` without opening the table; whatever moves the current line
// by hand has to clear it.
struct EtatTables {
  std::array<char, kTailleLigne> dossier{};  // alternative folder, empty: the tables directory
  uint32_t ligne_courante = 0;
  int32_t ligne_memorisee = 0;
  std::array<char, kTailleLigne> ligne{};  // column list of the last line read
};
EtatTables etat;

// ---------------------------------------------------------------------------------------------
// Paths

std::string_view sans_barre_finale(std::string_view dossier) {
  // Removes one slash at most, so that the "/" added by the callers is not doubled.
  if (!dossier.empty() && dossier.back() == '/') dossier.remove_suffix(1);
  return dossier;
}

// Builds the path of a table in the configured directory and adds the extension: "pays" gives
// "<directory>/pays.tab". There is no path when the name is null or when the directory is unset or
// does not exist.
std::optional<std::string> chemin_dans_repertoire_tables(const char* nom) {
  if (nom == nullptr) return std::nullopt;
  const char* repertoire = RepertoireCharge_Lire("Tables");
  if (repertoire[0] == '\0' || RepertoireExiste(repertoire) == 0) return std::nullopt;
  std::string chemin(sans_barre_finale(repertoire));
  return chemin.append("/").append(nom).append(".tab");
}

// With an alternative folder the name is used as it stands: "pays" gives "<folder>/pays", without
// ".tab", so the caller supplies the extension itself. The folder is not checked for existence
// here, unlike the tables directory.
std::optional<std::string> chemin_table(const char* nom) {
  if (etat.dossier[0] == '\0') return chemin_dans_repertoire_tables(nom);
  if (nom == nullptr) return std::nullopt;
  std::string chemin(sans_barre_finale(etat.dossier.data()));
  return chemin.append("/").append(nom);
}

// ---------------------------------------------------------------------------------------------
// Slots of the file layer, released on every path.

struct SlotFichier {
  // Negative when the open failed or once closed; both count as nothing left to close.
  int32_t slot;
  explicit SlotFichier(int32_t s) : slot(s) {}
  SlotFichier(const SlotFichier&) = delete;
  SlotFichier& operator=(const SlotFichier&) = delete;
  ~SlotFichier() { fermer(); }
  // Can be called early to learn whether the close succeeded. The slot is then forgotten, so the
  // destructor does not close it a second time, and closing an empty slot reports success.
  bool fermer() {
    const bool ok = slot < 0 || Fichier_Fermer(slot) == 0;
    slot = -1;
    return ok;
  }
};

struct SlotMemoire {
  int32_t slot;
  explicit SlotMemoire(int32_t s) : slot(s) {}
  SlotMemoire(const SlotMemoire&) = delete;
  SlotMemoire& operator=(const SlotMemoire&) = delete;
  ~SlotMemoire() {
    if (slot >= 0) MemFichier_Fermer(slot);
  }
};

// ---------------------------------------------------------------------------------------------
// Line reader: a CR ends a line, an LF is skipped, the end of the data ends a line that holds at
// least one byte; bytes past 1 023 are dropped.

using LireOctets = int64_t (*)(int32_t, void*, int64_t);

// Works over any source with the `LireOctets` signature: the memory file for lookups, the file
// itself for rewrites. The view returned by `suivante` points into the reader's own line buffer
// and holds until the next call; a caller that keeps a line has to copy it.
class LecteurLignes {
 public:
  LecteurLignes(LireOctets lire, int32_t slot) : lire_(lire), slot_(slot) {}

  // Gathers one line, which may span several blocks. "a\r\nb" gives "a" then "b": the LF left
  // after the CR is dropped at the start of the next line. For the same reason "a\r\n" gives one
  // line, since the lone LF adds no byte. A CR with nothing before it still gives an empty line,
  // which counts in the numbering.
  std::optional<std::string_view> suivante() {
    n_ = 0;
    for (;;) {
      // Both positions start at 0, so the first call reads the first block here.
      if (pos_ == fin_ && !remplir()) {
        // A last line without a CR is still delivered. A failed read ends up here too, which is
        // why a caller that must have the whole source checks `en_erreur` afterwards.
        if (n_ > 0) return std::string_view(ligne_.data(), n_);
        return std::nullopt;
      }
      // The bytes up to the next CR (or the end of the block), without their LFs.
      const char* debut = bloc_.data() + pos_;
      const char* fin = bloc_.data() + fin_;
      const auto* cr = static_cast<const char*>(std::memchr(debut, '\r', fin - debut));
      const char* bout = cr != nullptr ? cr : fin;
      while (debut < bout) {
        const auto* lf = static_cast<const char*>(std::memchr(debut, '\n', bout - debut));
        const char* morceau = lf != nullptr ? lf : bout;
        // Once the line is full this copies 0 bytes but the scan goes on to the CR, so the tail of
        // a long line is not taken for a new line.
        const std::size_t n = std::min<std::size_t>(morceau - debut, kGardeReecriture - n_);
        std::memcpy(ligne_.data() + n_, debut, n);
        n_ += n;
        debut = lf != nullptr ? lf + 1 : bout;
      }
      if (cr != nullptr) {
        pos_ = static_cast<std::size_t>(cr + 1 - bloc_.data());
        return std::string_view(ligne_.data(), n_);
      }
      // No CR in this block: the line stays open and the next turn of the loop refills and
      // continues it.
      pos_ = fin_;
    }
  }
  // A read of the source failed (rather than reaching its end).
  bool en_erreur() const { return erreur_; }

 private:
  bool remplir() {
    // After a failed read the source is not asked again, so the failure cannot be followed by more
    // data.
    if (erreur_) return false;
    const int64_t lus = lire_(slot_, bloc_.data(), static_cast<int64_t>(bloc_.size()));
    if (lus < 0) erreur_ = true;
    if (lus <= 0) return false;
    pos_ = 0;
    fin_ = static_cast<std::size_t>(lus);
    return true;
  }

  LireOctets lire_;
  int32_t slot_;
  std::array<char, kTailleLecture> bloc_{};
  std::size_t pos_ = 0;
  std::size_t fin_ = 0;
  bool erreur_ = false;
  std::array<char, kGardeReecriture> ligne_{};
  std::size_t n_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Column lists

bool est_separateur_standard(char c) { return c == ',' || c == '+'; }

// Writes the line, cut to `garde` bytes, into `liste` (room for garde + 2 bytes) as a column
// list: each separator becomes a NUL and an empty text ends the list.
template <class EstSeparateur>
void decouper(std::string_view texte, std::size_t garde, char* liste, EstSeparateur sep) {
  // "A,B" becomes A NUL B NUL NUL. In "A,,C" the empty second column looks like the end of the
  // list, so the lookups see only "A" there.
  const std::size_t n = std::min(texte.size(), garde);
  for (std::size_t i = 0; i < n; ++i) liste[i] = sep(texte[i]) ? '\0' : texte[i];
  liste[n] = '\0';
  liste[n + 1] = '\0';
}

void decouper_dans_etat(std::string_view texte) {
  decouper(texte, kGardeRecherche, etat.ligne.data(), est_separateur_standard);
}

// Column n of a list; absent when the list ends (an empty column) at or before n.
std::optional<std::string_view> colonne_de(const char* liste, int32_t n) {
  // Steps from text to text by their lengths. In A NUL B NUL NUL, column 1 is "B" and column 2 is
  // absent because the walk meets an empty text first.
  if (n < 0) return std::nullopt;
  const char* p = liste;
  for (int32_t i = 0;; ++i) {
    const std::size_t l = std::strlen(p);
    if (l == 0) return std::nullopt;
    if (i == n) return std::string_view(p, l);
    p += l + 1;
  }
}

std::string_view colonne_ou_vide(const char* liste, int32_t n) {
  return colonne_de(liste, n).value_or(std::string_view());
}

// Counts up to the first empty column: "A,B,,D" counts 2.
int32_t nombre_colonnes(const char* liste) {
  int32_t n = 0;
  while (colonne_de(liste, n)) ++n;
  return n;
}

// Bytes of a list, its final empty text included.
std::size_t longueur_liste(const char* liste) {
  // For A NUL B NUL NUL the walk stops at offset 4 and the answer is 5; an empty list has length
  // 1.
  const char* p = liste;
  while (*p != '\0') p += std::strlen(p) + 1;
  return static_cast<std::size_t>(p - liste) + 1;
}

// Turns a list back into a line. The list does not remember which separator was used, so a '+'
// comes back as ','.
std::string joindre(const char* liste) {
  std::string ligne;
  for (const char* p = liste; *p != '\0'; p += std::strlen(p) + 1) {
    if (p != liste) ligne += ',';
    ligne += p;
  }
  return ligne;
}

// ---------------------------------------------------------------------------------------------
// Copies into caller buffers

void copier_texte(char* sortie, uint64_t taille, std::string_view texte) {
  // Cuts the text to what fits and ends it with a NUL. A null or zero-sized output is left alone,
  // so callers may pass none.
  if (sortie == nullptr || taille == 0) return;
  const std::size_t n = std::min<uint64_t>(texte.size(), taille - 1);
  // An empty view may carry a null pointer, which memcpy does not accept even for zero bytes.
  if (n > 0) std::memcpy(sortie, texte.data(), n);
  sortie[n] = '\0';
}

void copier_liste(char* sortie, uint64_t taille, const char* liste) {
  if (sortie == nullptr || taille == 0) return;
  // The last byte is kept for the NUL written below, which can serve as the list's final empty
  // text: a 5-byte list fits exactly in a 5-byte output, 4 bytes copied and then the NUL.
  const std::size_t n = std::min<uint64_t>(longueur_liste(liste), taille - 1);
  std::memcpy(sortie, liste, n);
  sortie[n] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Reading scan: the file is copied into a memory file in reads of 8 192 bytes, then walked line
// by line; `ligne` gets each line with its number and stops the walk by answering true.

struct Parcours {
  // Includes the line that stopped the walk, so it is that line's number when `trouve` is set, and
  // the total number of lines otherwise.
  uint32_t lignes = 0;  // lines read
  bool trouve = false;
};

// Answers nothing when the table cannot be opened, sized or copied whole, which callers keep apart
// from a complete walk that found no line. The text given to `ligne` is valid only during that
// call.
template <class F>
std::optional<Parcours> parcourir(const std::string& chemin, F&& ligne) {
  SlotFichier fichier(Fichier_Ouvrir(chemin.c_str(), 1, 0));
  if (fichier.slot < 0) return std::nullopt;
  const int64_t taille = Fichier_Taille(fichier.slot);
  if (taille < 0) return std::nullopt;
  SlotMemoire memoire(MemFichier_Ouvrir(chemin.c_str(), taille, taille));
  if (memoire.slot < 0) return std::nullopt;
  std::array<char, kTailleLecture> bloc{};
  for (int64_t reste = taille; reste > 0;) {
    const int64_t lus = Fichier_Lire(fichier.slot, bloc.data(), static_cast<int64_t>(bloc.size()));
    // A source that ends before its announced size is a failure too: a search over part of a table
    // could wrongly report a missing line.
    if (lus <= 0 || MemFichier_Ecrire(memoire.slot, bloc.data(), lus) != lus) return std::nullopt;
    reste -= lus;
  }
  // The walk needs only the memory copy, so the table is released before the line callback runs.
  fichier.fermer();
  // The copy has just been written; the reader has to start at its first byte.
  MemFichier_Positionner(memoire.slot, 0);

  LecteurLignes lecteur(&MemFichier_Lire, memoire.slot);
  Parcours p;
  while (auto texte = lecteur.suivante()) {
    ++p.lignes;
    if (ligne(p.lignes, *texte)) {
      p.trouve = true;
      break;
    }
  }
  return p;
}

// A search of the line engine: every line goes into the line buffer; lines after `apres` are
// tested. The state follows the rule of the first searches (`suivante` false) or of the
// "next" searches.
template <class Test>
std::optional<Parcours> rechercher(const char* table, uint32_t apres, bool suivante, Test&& test) {
  // After a hit, both kinds of search record the line. After a miss, a first search records the
  // last line number, so a "next" search that follows has no line left to test. A missed "next"
  // search leaves the number where it was. When the table cannot be read, neither the number nor
  // the flag changes.
  const auto chemin = chemin_table(table);
  if (!chemin) return std::nullopt;
  auto p = parcourir(*chemin, [&](uint32_t numero, std::string_view texte) {
    decouper_dans_etat(texte);
    return numero > apres && test();
  });
  if (!p) return std::nullopt;
  if (p->trouve) {
    etat.ligne_courante = p->lignes;
    etat.ligne_memorisee = 1;
  } else if (!suivante) {
    etat.ligne_courante = p->lignes;
    etat.ligne_memorisee = 1;
  }
  return p;
}

// The first NUL of the list ends column 0, so strlen gives the length of the key alone.
bool cle_correspond(const char* code, uint64_t longueur) {
  const char* cle = etat.ligne.data();
  return Chaine_EgaleMasque(code, longueur, cle, std::strlen(cle)) != 0;
}

// Common part of Table_Lire and Table_ChercherSuivante. A line whose key matches but which lacks
// the requested column still answers 1, with an empty text. `sortie` is written only on a hit.
int lire(const char* code, uint64_t longueur, int32_t colonne, const char* table, char* sortie,
         uint64_t taille, bool suivante) {
  if (code == nullptr) return 0;
  const uint32_t apres = suivante ? etat.ligne_courante : 0;
  const auto p = rechercher(table, apres, suivante, [&] { return cle_correspond(code, longueur); });
  if (!p || !p->trouve) return 0;
  copier_texte(sortie, taille, colonne_ou_vide(etat.ligne.data(), colonne));
  return 1;
}

// A search whose answer is the line found: `sortie` receives its column list.
template <class Test>
int chercher_ligne(const char* table, bool suivante, char* sortie, uint64_t taille, Test&& test) {
  const uint32_t apres = suivante ? etat.ligne_courante : 0;
  const auto p = rechercher(table, apres, suivante, test);
  if (!p || !p->trouve) return 0;
  copier_liste(sortie, taille, etat.ligne.data());
  return 1;
}

bool valeur_correspond(std::string_view valeur, int32_t colonne) {
  // A missing column is compared as an empty text rather than rejecting the line outright.
  const std::string_view c = colonne_ou_vide(etat.ligne.data(), colonne);
  return Chaine_EgaleMasque(valeur.data(), valeur.size(), c.data(), c.size()) != 0;
}

int chercher_par_colonne(const char* valeur, int32_t colonne, const char* table, char* sortie,
                         uint64_t taille, bool suivante) {
  if (valeur == nullptr) return 0;
  return chercher_ligne(table, suivante, sortie, taille,
                        [&] { return valeur_correspond(valeur, colonne); });
}

// The two arrays run in parallel and end at a null value or a negative column; without arrays
// every line passes. Values A, B, X on columns 1, 1, 3 mean: column 1 matches A or B, and column 3
// matches X. Only neighbouring criteria form a run, so columns 1, 3, 1 make three separate
// conditions.
bool criteres_remplis(const char* const* valeurs, const int32_t* colonnes) {
  if (valeurs == nullptr || colonnes == nullptr) return true;
  std::size_t i = 0;
  while (valeurs[i] != nullptr && colonnes[i] >= 0) {
    // A run of criteria on one column passes when any of its values matches.
    const int32_t colonne = colonnes[i];
    const std::string_view c = colonne_ou_vide(etat.ligne.data(), colonne);
    bool passe = false;
    // The index advances even after a match, so that the rest of the run is consumed and not
    // tested again as a new condition.
    for (; valeurs[i] != nullptr && colonnes[i] == colonne; ++i) {
      passe = passe || Chaine_EgaleMasqueEtoile(valeurs[i], std::strlen(valeurs[i]), c.data(),
                                                c.size()) != 0;
    }
    if (!passe) return false;
  }
  return true;
}

int chercher_criteres(const char* const* valeurs, const int32_t* colonnes, const char* table,
                      char* sortie, uint64_t taille, bool suivante) {
  return chercher_ligne(table, suivante, sortie, taille,
                        [&] { return criteres_remplis(valeurs, colonnes); });
}

// Reads the line whose number is the current line into the line buffer; the flag is on after
// the file was read, whether or not it had that line.
bool lire_ligne_courante(const char* table) {
  const auto chemin = chemin_table(table);
  if (!chemin) return false;
  // Numbers start at 1, so a current line of 0 matches nothing: the whole table is walked and the
  // answer is false.
  const uint32_t voulue = etat.ligne_courante;
  const auto p = parcourir(*chemin, [&](uint32_t numero, std::string_view texte) {
    decouper_dans_etat(texte);
    return numero == voulue;
  });
  if (!p) return false;
  etat.ligne_memorisee = 1;
  return p->trouve;
}

// A JJ/MM/AA date of column c of the line buffer (at most 8 bytes) as AAAAMMJJ; 0 when missing,
// empty or not a date.
uint64_t date_de_colonne(int32_t colonne) {
  const auto c = colonne_de(etat.ligne.data(), colonne);
  if (!c) return 0;
  // One byte more than the 8 copied and filled with zeros, so the text handed to the conversion is
  // terminated even when the column is longer.
  std::array<char, 9> jjmmaa{};
  std::memcpy(jjmmaa.data(), c->data(), std::min<std::size_t>(c->size(), 8));
  std::array<char, 9> aaaammjj{};
  DateJJMMAAVersAAAAMMJJ(jjmmaa.data(), aaaammjj.data());
  uint64_t date = 0;
  // Stops at the first byte that is not a digit, so an empty conversion result gives 0. The text
  // "20240315" becomes the number 20240315, which lets periods be compared as plain integers.
  for (std::size_t i = 0; i < 8 && aaaammjj[i] >= '0' && aaaammjj[i] <= '9'; ++i)
    date = date * 10 + static_cast<uint64_t>(aaaammjj[i] - '0');
  return date;
}

// ---------------------------------------------------------------------------------------------
// Rewrites. `ligne(numero, texte, sortie)` appends to `sortie` the lines to write in place of
// line `numero` (each without its line end, which is added) and answers whether the line was the
// one the operation looked for.

struct Reecriture {
  // The two answers are independent: a table can be rewritten in full without the wanted line
  // having been met.
  bool ecrite = false;  // the copy replaced the target
  bool trouvee = false;
};

// Streams `chemin` through `ligne` into a copy in the same folder, then renames the copy to
// `cible`. Lines of `entete` go first and are not numbered. Each line written is cut to 1 023
// bytes and ended by CR LF, so even untouched lines come out in that form.
template <class F>
Reecriture reecrire(const std::string& chemin, const std::string& cible, F&& ligne,
                   const std::vector<std::string>& entete = {}) {
  Reecriture r;
  std::string copie = chemin;
  // The copy's name differs from the table's by its last character: "pays.tab" is written as
  // "pays.ta_".
  copie.back() = '_';
  if (copie == chemin) return r;  // a name ending in '_' would be its own copy

  // The source is opened first, so a table that cannot be opened leaves no copy behind.
  SlotFichier source(Fichier_Ouvrir(chemin.c_str(), 1, 0));
  if (source.slot < 0) return r;
  SlotFichier destination(Fichier_Ouvrir(copie.c_str(), 0, 1));
  if (destination.slot < 0) return r;

  LecteurLignes lecteur(&Fichier_Lire, source.slot);
  bool ok = true;
  auto ecrire = [&](const std::vector<std::string>& lignes) {
    for (const std::string& s : lignes) {
      std::string l = s.substr(0, kGardeReecriture);
      l += kFinLigne;
      const auto n = static_cast<int64_t>(l.size());
      // After the first short write `ok` stays false and nothing more is written; the loop below
      // then stops.
      ok = ok && Fichier_Ecrire(destination.slot, l.data(), n) == n;
    }
  };
  ecrire(entete);
  std::vector<std::string> sorties;
  uint32_t numero = 0;
  while (ok) {
    const auto texte = lecteur.suivante();
    if (!texte) break;
    sorties.clear();
    // The number is raised before the call, so the first line is 1, as in the lookups.
    if (ligne(++numero, *texte, sorties)) r.trouvee = true;
    ecrire(sorties);
  }
  // The reader stops in the same way on a failed read and at the end of the file. Without this
  // check a shortened copy would replace the table.
  ok = ok && !lecteur.en_erreur();
  source.fermer();
  // The close stands on the left of && so that it runs even after an earlier failure, and a failed
  // close also keeps the old table in place.
  ok = destination.fermer() && ok;
  // The copy takes the target's place in one rename: at any moment the table is whole, old or
  // new.
  if (!ok || std::rename(copie.c_str(), cible.c_str()) != 0) {
    ::unlink(copie.c_str());
    // `ecrite` is still false here even if `trouvee` was set, so callers have to look at `ecrite`.
    return r;
  }
  r.ecrite = true;
  return r;
}

// The columns of a raw line, empty ones included (a rewrite keeps them all).
std::vector<std::string_view> colonnes_brutes(std::string_view texte) {
  // "A,,C" gives "A", an empty text and "C"; an empty line gives one empty column. The views point
  // into `texte` and last no longer than it does.
  std::vector<std::string_view> colonnes;
  std::size_t debut = 0;
  // Goes one step past the last byte so that the final column, which no separator follows, is
  // added as well.
  for (std::size_t i = 0; i <= texte.size(); ++i) {
    if (i == texte.size() || est_separateur_standard(texte[i])) {
      colonnes.push_back(texte.substr(debut, i - debut));
      debut = i + 1;
    }
  }
  return colonnes;
}

// For k = 2 this gives "Néant,Néant"; zero or less gives an empty line.
std::string neant_k_fois(int32_t k) {
  std::string ligne;
  for (int32_t i = 0; i < k; ++i) {
    if (i > 0) ligne += ',';
    ligne += "Néant"_w1252.vue();
  }
  return ligne;
}

// Answers 1 only when the line was met and the new file is in place. A 0 does not prove that the
// file was left untouched: when the line number is absent, the rewritten copy has still replaced
// it.
int reecrire_table(const char* table, const auto& ligne) {
  const auto chemin = chemin_table(table);
  if (!chemin) return 0;
  const Reecriture r = reecrire(*chemin, *chemin, ligne);
  return r.ecrite && r.trouvee ? 1 : 0;
}

std::optional<std::string> lire_tout(const std::string& chemin) {
  SlotFichier fichier(Fichier_Ouvrir(chemin.c_str(), 1, 0));
  if (fichier.slot < 0) return std::nullopt;
  const int64_t taille = Fichier_Taille(fichier.slot);
  if (taille < 0) return std::nullopt;
  std::string contenu(static_cast<std::size_t>(taille), '\0');
  // The whole file is expected in one read; a shorter one counts as a failure, so that a partial
  // content is not passed on. An empty file needs no read.
  if (taille > 0 && Fichier_Lire(fichier.slot, contenu.data(), taille) != taille)
    return std::nullopt;
  return contenu;
}

// ---------------------------------------------------------------------------------------------
// Blocks

std::string_view cle_brute(std::string_view texte) {
  // Works on the raw line, so "A,1" and "A+1" both give "A" without filling a column list.
  const std::size_t fin = texte.find_first_of(",+");
  return fin == std::string_view::npos ? texte : texte.substr(0, fin);
}

// Walks the data lines of a file's block(s); `donnee(numero, texte)` gets each one, cut to 254
// bytes. Answers the scan and whether a "#DEBUT" line was seen (and the number of the first).
struct ParcoursBloc {
  Parcours parcours;
  uint32_t premiere_debut = 0;  // number of the first "#DEBUT" line, 0 when none
};

// A file may hold several blocks, and their lines are delivered as one sequence. The markers
// themselves are not delivered, and a block without "#FIN" runs to the end of the file.
template <class F>
std::optional<ParcoursBloc> parcourir_bloc(const std::string& chemin, F&& donnee) {
  ParcoursBloc b;
  bool ouvert = false;
  const auto p = parcourir(chemin, [&](uint32_t numero, std::string_view texte) {
    texte = texte.substr(0, kGardeBloc);
    const std::string_view cle = cle_brute(texte);
    // Only the first column is compared, so a marker followed by other columns is still a marker.
    if (cle == kDebut) {
      if (b.premiere_debut == 0) b.premiere_debut = numero;
      ouvert = true;
    } else if (cle == kFin) {
      ouvert = false;
    } else if (ouvert) {
      donnee(numero, texte);
    }
    // The walk does not stop early: later blocks have to be seen, and the line count has to be
    // that of the whole file.
    return false;
  });
  if (!p) return std::nullopt;
  b.parcours = *p;
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lookups

int Table_Lire(const char* code, uint64_t longueur, int32_t colonne, const char* table,
               char* sortie, uint64_t taille) {
  // Starts from the top whatever came before. The state is cleared first, so an unreadable table
  // leaves no position from an earlier search.
  etat.ligne_courante = 0;
  etat.ligne_memorisee = 0;
  return lire(code, longueur, colonne, table, sortie, taille, false);
}

int Table_LireCode(int32_t numero, int32_t colonne, const char* table, char* sortie,
                   uint64_t taille) {
  std::array<char, 16> code{};
  // At least two digits: 7 is looked up as "07" and 123 as "123". Sixteen bytes hold any 32-bit
  // number with its sign.
  const int n = std::snprintf(code.data(), code.size(), "%02d", numero);
  return Table_Lire(code.data(), static_cast<uint64_t>(std::max(n, 0)), colonne, table, sortie,
                    taille);
}

// Goes on after the current line, whether a search or Table_PositionnerLigne set it. The number is
// not tied to a table, so the same table has to be passed for the sequence to make sense.
int Table_ChercherSuivante(const char* code, uint64_t longueur, int32_t colonne,
                           const char* table, char* sortie, uint64_t taille) {
  return lire(code, longueur, colonne, table, sortie, taille, true);
}

// Answers from the line buffer when it is marked as filled, and `table` then plays no part;
// otherwise reads the current line first. The output is emptied at the start, so a failure leaves
// an empty text. A missing column is a failure here.
int Table_LireColonne(int32_t colonne, const char* table, char* sortie, uint64_t taille) {
  copier_texte(sortie, taille, "");
  if (etat.ligne_memorisee == 0 && !lire_ligne_courante(table)) return 0;
  const auto c = colonne_de(etat.ligne.data(), colonne);
  if (!c) return 0;
  copier_texte(sortie, taille, *c);
  return 1;
}

// Reads the line again from the table each time, unlike Table_LireColonne, and a missing column
// gives an empty text with the answer 1.
int Table_LireLigne(int32_t colonne, const char* table, char* sortie, uint64_t taille) {
  if (!lire_ligne_courante(table)) return 0;
  copier_texte(sortie, taille, colonne_ou_vide(etat.ligne.data(), colonne));
  return 1;
}

// Whether the line buffer's period (columns c and c + 1) holds the date; a line with a missing
// or empty date holds every date.
static bool periode_contient(int32_t colonneDate, uint64_t date) {
  const uint64_t debut = date_de_colonne(colonneDate);
  const uint64_t fin = date_de_colonne(colonneDate + 1);
  // Both ends are included: a period from 20240101 to 20240331 holds 20240331 but not 20240401.
  return debut == 0 || fin == 0 || (date >= debut && date <= fin);
}

// The next line of the code after the current line whose period holds the date.
static int chercher_periode_suivante(const char* code, uint64_t longueur, int32_t colonne,
                                     const char* table, char* sortie, uint64_t taille,
                                     int32_t colonneDate, uint64_t date) {
  // Each hit moves the current line forward, so the loop ends at the latest when no line is left.
  // `sortie` is filled before the period is tested, so after a 0 it may hold the column of a
  // rejected line.
  do {
    if (Table_ChercherSuivante(code, longueur, colonne, table, sortie, taille) == 0) return 0;
  } while (!periode_contient(colonneDate, date));
  return 1;
}

int Table_LirePeriode(const char* code, uint64_t longueur, int32_t colonne, const char* table,
                      char* sortie, uint64_t taille, int32_t colonneDate, uint64_t date) {
  // The first line with the code may lie outside the period; the search then goes on from that
  // line, which Table_Lire has made the current one.
  if (Table_Lire(code, longueur, colonne, table, sortie, taille) == 0) return 0;
  if (periode_contient(colonneDate, date)) return 1;
  return chercher_periode_suivante(code, longueur, colonne, table, sortie, taille, colonneDate,
                                   date);
}

int Table_LirePeriodeSuivante(const char* code, uint64_t longueur, int32_t colonne,
                              const char* table, char* sortie, uint64_t taille,
                              int32_t colonneDate, uint64_t date) {
  return chercher_periode_suivante(code, longueur, colonne, table, sortie, taille, colonneDate,
                                   date);
}

int Table_ChercherParColonne(const char* valeur, int32_t colonne, const char* table,
                             char* sortie, uint64_t taille) {
  return chercher_par_colonne(valeur, colonne, table, sortie, taille, false);
}

int Table_ChercherParColonneSuivante(const char* valeur, int32_t colonne, const char* table,
                                     char* sortie, uint64_t taille) {
  return chercher_par_colonne(valeur, colonne, table, sortie, taille, true);
}

int Table_ChercherParColonneMaj(const char* valeur, int32_t colonne, const char* table,
                                char* sortie, uint64_t taille) {
  if (valeur == nullptr) return 0;
  // Room for 255 bytes of the value and its NUL.
  std::array<char, kValeurMajMax + 1> v{};
  Chaine_CopierZ(v.data(), v.size(), valeur, std::strlen(valeur));
  MajusculesAscii(v.data());
  const std::string_view cherchee(v.data());
  return chercher_ligne(table, false, sortie, taille, [&] {
    // The column is put in capitals in a local copy: the line buffer is what the caller receives,
    // and it keeps the case found in the table.
    std::array<char, kTailleLigne> c{};
    copier_texte(c.data(), c.size(), colonne_ou_vide(etat.ligne.data(), colonne));
    MajusculesAscii(c.data());
    return Chaine_EgaleMasque(cherchee.data(), cherchee.size(), c.data(),
                              std::strlen(c.data())) != 0;
  });
}

int Table_ChercherCriteres(const char* const* valeurs, const int32_t* colonnes,
                           const char* table, char* sortie, uint64_t taille) {
  return chercher_criteres(valeurs, colonnes, table, sortie, taille, false);
}

int Table_ChercherCriteresSuivant(const char* const* valeurs, const int32_t* colonnes,
                                  const char* table, char* sortie, uint64_t taille) {
  return chercher_criteres(valeurs, colonnes, table, sortie, taille, true);
}

// Splits on the caller's separator instead of ',' and '+': with ';' the line "A;B,C" has the
// columns "A" and "B,C". The buffer keeps that split, so a later Table_LireColonne counts columns
// the same way.
int Table_LireSeparateur(const char* code, uint64_t longueur, int32_t colonne, const char* table,
                         int32_t mode, char separateur, char* sortie, uint64_t taille) {
  etat.ligne_courante = 0;
  etat.ligne_memorisee = 0;
  if (code == nullptr) return 0;
  const auto chemin = chemin_table(table);
  if (!chemin) return 0;
  const auto p = parcourir(*chemin, [&](uint32_t, std::string_view texte) {
    decouper(texte, kGardeRecherche, etat.ligne.data(), [&](char c) { return c == separateur; });
    const char* cle = etat.ligne.data();
    const uint64_t l = std::strlen(cle);
    // The arguments change places between the modes: mode 1 passes the key first and the code
    // second, the others pass the code first and the key second.
    return mode == 1 ? Chaine_Contient(cle, l, code, longueur) != 0
                     : Chaine_EgaleMasqueEtoile(code, longueur, cle, l) != 0;
  });
  if (!p) return 0;
  // Recorded before the result is tested, so a miss leaves the current line on the last one, as a
  // first search does.
  etat.ligne_courante = p->lignes;
  etat.ligne_memorisee = 1;
  if (!p->trouve) return 0;
  copier_texte(sortie, taille, colonne_ou_vide(etat.ligne.data(), colonne));
  return 1;
}

uint32_t Table_LigneCourante() { return etat.ligne_courante; }

// Clearing the flag makes the next Table_LireColonne read this line from the table. A "next"
// search started from here tests the line after it, so 0 covers the whole table.
void Table_PositionnerLigne(uint32_t ligne) {
  etat.ligne_courante = ligne;
  etat.ligne_memorisee = 0;
}

// A null or empty folder goes back to the tables directory. The text is copied into the state, cut
// to 1 023 bytes, and applies to every later call that builds its path with `chemin_table`.
void Table_DefinirFichier(const char* dossier) {
  copier_texte(etat.dossier.data(), etat.dossier.size(),
               dossier != nullptr ? std::string_view(dossier) : std::string_view());
}

// Points into the shared state: the caller does not free it, and the next definition changes its
// content.
const char* Table_FichierDefini() { return etat.dossier.data(); }

int Table_Existe(const char* table) {
  const auto chemin = chemin_table(table);
  return chemin && FichierExiste(chemin->c_str()) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Modifications

int Table_ModifierColonne(int32_t colonne, const char* table, const char* valeur) {
  // Changes one column of the current line in the file. A null value writes an empty column.
  const uint32_t voulue = etat.ligne_courante;
  const std::string_view v = valeur != nullptr ? valeur : "";
  return reecrire_table(table, [&](uint32_t numero, std::string_view texte,
                                   std::vector<std::string>& sortie) {
    if (numero != voulue) {
      sortie.emplace_back(texte);
      return false;
    }
    // Column n exists as the lookups see it: no empty column at or before it. The line keeps
    // every column, empty ones included, and only column n changes.
    std::array<char, kTailleLigne> liste{};
    decouper(texte, kGardeRecherche, liste.data(), est_separateur_standard);
    if (!colonne_de(liste.data(), colonne)) {
      sortie.emplace_back(texte);
      // The line was met, so the operation answers 1 although this line is written back unchanged.
      return true;
    }
    // A zero byte ends a column for the lookups but not in the line's own text: a column that
    // only the lookups see is not one the line can have replaced.
    std::vector<std::string_view> colonnes = colonnes_brutes(texte);
    if (static_cast<std::size_t>(colonne) >= colonnes.size()) {
      sortie.emplace_back(texte);
      return true;
    }
    // The index is valid: `colonne_de` refused negative numbers and the size was tested just
    // above.
    colonnes[static_cast<std::size_t>(colonne)] = v;
    std::string ligne;
    for (std::size_t i = 0; i < colonnes.size(); ++i) {
      // The line is joined again with commas: setting column 1 of "A+B,C" to X gives "A,X,C".
      if (i > 0) ligne += ',';
      ligne += colonnes[i];
    }
    sortie.push_back(std::move(ligne));
    return true;
  });
}

// Adds a line after the current one, filled with the placeholder text. A column count of zero or
// less takes the number of columns that the lookups see in the current line.
int Table_InsererLigneVide(const char* table, int32_t colonnes) {
  const uint32_t voulue = etat.ligne_courante;
  // "Néant" and its separator take 6 bytes of the line buffer: at most 170 columns fit.
  constexpr int32_t kColonnesMax = static_cast<int32_t>((kTailleLigne - 1) / 6);
  std::string nouvelle;
  const int r = reecrire_table(table, [&](uint32_t numero, std::string_view texte,
                                          std::vector<std::string>& sortie) {
    sortie.emplace_back(texte);
    if (numero != voulue) return false;
    int32_t k = colonnes;
    if (k <= 0) {
      std::array<char, kTailleLigne> liste{};
      decouper(texte, kGardeRecherche, liste.data(), est_separateur_standard);
      k = nombre_colonnes(liste.data());
    }
    nouvelle = neant_k_fois(std::min(k, kColonnesMax));
    sortie.push_back(nouvelle);
    return true;
  });
  if (r != 0) {
    // The buffer takes the new line only once the file holds it, so a failed insertion leaves the
    // buffer as it was.
    decouper_dans_etat(nouvelle);
    etat.ligne_memorisee = 1;
  }
  return r;
}

// Changes the line buffer alone; Table_EcrireLigne then carries it to the file. The column has to
// exist already, except column 0, which may be set in an empty list. An empty value ends the list
// at that column for later reads.
int Table_ModifierColonneMemoire(int32_t colonne, const char* valeur) {
  if (colonne < 0 || (colonne != 0 && !colonne_de(etat.ligne.data(), colonne))) return 0;
  // The columns are copied out first because the buffer they come from is overwritten below.
  std::vector<std::string> colonnes;
  for (int32_t i = 0; const auto c = colonne_de(etat.ligne.data(), i); ++i)
    colonnes.emplace_back(*c);
  if (colonnes.empty()) colonnes.emplace_back();  // an empty key is still column 0
  colonnes[static_cast<std::size_t>(colonne)] = valeur != nullptr ? valeur : "";
  std::string liste;
  for (const std::string& c : colonnes) liste.append(c).push_back('\0');
  // Cuts the list to 1 022 bytes so that the two closing NULs stay inside the buffer.
  liste.resize(std::min(liste.size(), kTailleLigne - 2));
  std::memcpy(etat.ligne.data(), liste.data(), liste.size());
  etat.ligne[liste.size()] = '\0';
  etat.ligne[liste.size() + 1] = '\0';
  return 1;
}

// Replaces the current line of the file with the content of the line buffer, its columns joined by
// commas. Buffer and number must therefore belong together when this is called.
int Table_EcrireLigne(const char* table) {
  const uint32_t voulue = etat.ligne_courante;
  const std::string ligne = joindre(etat.ligne.data());
  return reecrire_table(table, [&](uint32_t numero, std::string_view texte,
                                   std::vector<std::string>& sortie) {
    sortie.emplace_back(numero == voulue ? std::string_view(ligne) : texte);
    return numero == voulue;
  });
}

int Table_SupprimerLigne(const char* table) {
  const uint32_t voulue = etat.ligne_courante;
  return reecrire_table(table, [&](uint32_t numero, std::string_view texte,
                                   std::vector<std::string>& sortie) {
    // Adding nothing to `sortie` is what removes the line; the lines after it move up by one
    // number.
    if (numero == voulue) return true;
    sortie.emplace_back(texte);
    return false;
  });
}

int Table_CreerFichier(const char* table, const char* version, const char* titre) {
  const auto chemin = chemin_table(table);
  if (!chemin) return 0;
  // An existing table counts as success and keeps its content, title and version.
  if (FichierExiste(chemin->c_str()) != 0) return 1;
  const std::string_view t = titre != nullptr ? titre : "";
  const std::string_view v = version != nullptr ? version : "";
  std::string contenu;
  contenu.append(t.substr(0, kTitreMax)).append(kFinLigne);
  contenu.append(kVersion).append(v.substr(0, kVersionMax)).append(kFinLigne);
  // An empty block: the markers are there from the start, so the block functions find the table
  // valid before it has any data.
  contenu.append(kDebut).append(kFinLigne).append(kFin).append(kFinLigne);
  namespace pf = thelvane::plateforme;
  return pf::remplacer_fichier(*chemin, contenu, pf::mode_sous_masque(0644)) ==
                 pf::EchecRemplacement::aucun
             ? 1
             : 0;
}

void Table_Sauvegarder(const char* table, int32_t remplacer) {
  const auto chemin = chemin_table(table);
  // The last four characters are taken as the extension and replaced: "pays.tab" is saved as
  // "pays.bak". A shorter path has nothing to replace.
  if (!chemin || chemin->size() < 4) return;
  const std::string sauvegarde = chemin->substr(0, chemin->size() - 4) + ".bak";
  // With `remplacer` at 0 an existing backup is kept, so repeated calls preserve the oldest one.
  if (FichierExiste(sauvegarde.c_str()) != 0 && remplacer == 0) return;
  const auto contenu = lire_tout(*chemin);
  if (!contenu) return;
  // The backup is replaced in one rename: an earlier backup stays until the new one is whole.
  namespace pf = thelvane::plateforme;
  pf::remplacer_fichier(sauvegarde, *contenu, pf::mode_sous_masque(0644));
}

int Table_Supprimer(const char* table) {
  const auto chemin = chemin_table(table);
  if (!chemin || FichierExiste(chemin->c_str()) == 0) return 0;
  ::unlink(chemin->c_str());
  return 1;
}

// Writes the table under its new name with new first and second lines, then removes the old file.
// The old one goes only after the new one is in place, so a failed rewrite leaves it. Lines are
// replaced, not added: a table of one line receives the title but no version.
int Table_Renommer(const char* table, const char* nouveauNom, const char* version,
                   const char* titre) {
  const auto chemin = chemin_table(table);
  const auto nouveau = chemin_table(nouveauNom);
  if (!chemin || !nouveau) return 0;
  const std::string ligne_titre = titre != nullptr ? titre : "";
  const std::string ligne_version =
      std::string(kVersion) + (version != nullptr ? version : "");
  const Reecriture r = reecrire(*chemin, *nouveau, [&](uint32_t numero, std::string_view texte,
                                                      std::vector<std::string>& sortie) {
    sortie.emplace_back(numero == 1 ? std::string_view(ligne_titre)
                        : numero == 2 ? std::string_view(ligne_version)
                                      : texte);
    // No particular line is looked for; the result rests on `ecrite` alone.
    return false;
  });
  if (!r.ecrite) return 0;
  // Renaming a table to its own name leaves the rewritten file in place.
  if (*nouveau != *chemin) ::unlink(chemin->c_str());
  return 1;
}

// Puts a title and a version line before the content unless the first line is already that title.
// The former first line then becomes the third. A table without a path, or one that cannot be
// read, answers 1 with nothing written.
int Table_AjouterEntete(const char* table, const char* version, const char* titre) {
  const auto chemin = chemin_table(table);
  if (!chemin) return 1;
  const std::string_view t = titre != nullptr ? titre : "";
  std::string premiere;
  std::string troisieme;
  const auto p = parcourir(*chemin, [&](uint32_t numero, std::string_view texte) {
    // Copied, because the view is overwritten when the reader moves on to the next line.
    if (numero == 1) premiere = texte;
    if (numero == 3) troisieme = texte;
    return numero >= 3;
  });
  if (!p) return 1;
  // The line count keeps an empty file from passing for one whose title is an empty text. With the
  // title already there nothing is written, and the answer says whether the third line is exactly
  // "#DEBUT".
  if (p->lignes >= 1 && premiere == t) return troisieme == kDebut ? 1 : 0;
  const std::vector<std::string> entete = {
      std::string(t), std::string(kVersion) + (version != nullptr ? version : "")};
  const Reecriture r = reecrire(
      *chemin, *chemin,
      [](uint32_t, std::string_view texte, std::vector<std::string>& sortie) {
        sortie.emplace_back(texte);
        return false;
      },
      entete);
  return r.ecrite ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Blocks

int Table_LireBloc(const char* table, char* sortie, uint64_t taille) {
  // Joins the keys of the block's lines with '+': "A,1" then "B,2" give "A+B". The path comes from
  // the tables directory even when an alternative folder is defined. Without an output the call
  // only tells whether the table has a block, and an empty block counts as one.
  copier_texte(sortie, taille, "");
  const auto chemin = chemin_dans_repertoire_tables(table);
  if (!chemin) return 0;
  bool premiere = true;
  const auto b = parcourir_bloc(*chemin, [&](uint32_t, std::string_view texte) {
    if (sortie == nullptr) return;
    if (!premiere) Chaine_AjouterSiPlace(sortie, taille, "+");
    premiere = false;
    // The key is a view into a longer line, without a NUL of its own; the copy gives it one.
    const std::string cle(cle_brute(texte));
    Chaine_AjouterSiPlace(sortie, taille, cle.c_str());
  });
  return b && b->premiere_debut != 0 ? 1 : 0;
}

// Hands each data line to `traiter` as a column list that lives only for the duration of that
// call. Answers 1 when a "#DEBUT" line was met, even if no data line followed.
int Table_ParcourirBloc(const char* table, uint32_t* premiereLigne, int32_t* dernierIndice,
                        Table_TraiterLigne traiter) {
  const auto chemin = chemin_table(table);
  if (!chemin) return 0;
  const auto b = parcourir_bloc(*chemin, [&](uint32_t, std::string_view texte) {
    std::array<char, kGardeBloc + 2> liste{};
    decouper(texte, kGardeBloc, liste.data(), est_separateur_standard);
    if (traiter != nullptr) traiter(liste.data());
  });
  if (!b) return 0;
  if (premiereLigne != nullptr && *premiereLigne == 0 && b->premiere_debut != 0)
    *premiereLigne = b->premiere_debut + 1;
  // Counted from 0 over the whole file, markers and header included: 10 lines give 9 and an empty
  // file gives -1. It is set even when no block was found.
  if (dernierIndice != nullptr) *dernierIndice = static_cast<int32_t>(b->parcours.lignes) - 1;
  return b->premiere_debut != 0 ? 1 : 0;
}
