/*
 * Keeps a directory's listing as one text that is loaded whole, split into lines, spliced and
 * written back whole. Two families of operations share the same helpers: one works directly on the
 * cache file, the other on text window -n between Cache_Ouvrir and Cache_Fermer, so that several
 * changes cost one load and one save. Both get new entries from entree, which runs the installed
 * writers in scratch window -1. An entry is found by its first line and extends over the 0xFF
 * lines after it, so its list lines are removed or replaced with it.
 */
#include "cache_historique.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "services_installables.h"

namespace {

// Process-wide and on at start. Cache_Existe and Cache_NonValide look at the disk without
// consulting it.
bool g_actif = true;

void ligne_repli(int64_t, const char*, const char*) {
  Service_NonDisponible("CacheHistorique.ecrire_ligne");
}
// Answering 0 tells entree that there are no list lines to collect.
int32_t liste_repli(int64_t, const char*, const char*, char*, int32_t) {
  Service_NonDisponible("CacheHistorique.ecrire_liste");
  return 0;
}

using thelvane::runtime::Service;

// A function-local static is built at the first call, so code running during static initialisation
// finds it ready whatever the order of the translation units.
auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "CacheHistorique",
      EcrivainsHistorique{ligne_repli, liste_repli, ligne_repli, liste_repli},
      Service{"ecrire_ligne", &EcrivainsHistorique::ligne},
      Service{"ecrire_liste", &EcrivainsHistorique::liste},
      Service{"ecrire_ligne_paiement", &EcrivainsHistorique::ligne_paiement},
      Service{"ecrire_liste_paiement", &EcrivainsHistorique::liste_paiement}};
  return f;
}
// Forces the family to be built at program start instead of at its first use; the value itself is
// not read.
[[maybe_unused]] const bool inscrite = (famille(), true);

std::string chemin(const char* dossier, const char* nom) {
  return std::string(dossier != nullptr ? dossier : "") + "/" + nom;
}

// A file that is there but cannot be opened for reading counts as absent.
bool existe(const std::string& c) {
  std::FILE* f = std::fopen(c.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The cache's plain text; false when it cannot be loaded.
bool charger(const char* dossier, std::string& texte) {
  const int32_t slot = MemFichier_ChargerBrouille(chemin(dossier, "cache").c_str(), 1);
  if (slot < 0) return false;
  const int64_t n = MemFichier_Taille(slot);
  texte.assign(static_cast<std::size_t>(n < 0 ? 0 : n), '\0');
  MemFichier_Positionner(slot, 0);
  // An empty cache succeeds without a read; a short read is a failure. The slot is closed in both
  // cases.
  const bool ok = n <= 0 || MemFichier_Lire(slot, texte.data(), n) == n;
  MemFichier_Fermer(slot);
  return ok;
}

// Writes the text as the scrambled cache; false when no memory file can be had.
bool enregistrer(const char* dossier, const std::string& texte) {
  const std::string c = chemin(dossier, "cache");
  const int32_t slot = MemFichier_Ouvrir(c.c_str(), static_cast<int64_t>(texte.size()), 0);
  if (slot < 0) return false;
  if (!texte.empty() &&
      MemFichier_Ecrire(slot, texte.data(), static_cast<int64_t>(texte.size())) !=
          static_cast<int64_t>(texte.size())) {
    MemFichier_Fermer(slot);
    return false;
  }
  return MemFichier_EnregistrerBrouille(slot, c.c_str()) == 0;
}

// The completed lines of a window.
std::vector<std::string> lignes(int64_t fenetre) {
  std::vector<std::string> l;
  const int32_t n = Fen_NombreLignes(fenetre);
  if (n <= 0 || Fen_Verrouiller(fenetre) != 0) return l;
  // The last line of a window is the one still open after the final line feed, so it is left out:
  // "A\nB\n" counts 3 lines and gives A and B.
  for (int32_t i = 0; i < n - 1; ++i) {
    const char* t = Fen_Ligne(i);
    l.emplace_back(t != nullptr ? t : "");
  }
  Fen_Deverrouiller();
  return l;
}

// Every line of a window, the unfinished last one included when it is not empty. Each line is
// copied whole: an invoice line with a long Info text keeps its entry (cut to 255 bytes, it
// would be stored empty and its entry could no longer be found by its key).
std::vector<std::string> toutes_lignes(int64_t fenetre) {
  std::vector<std::string> l;
  const int32_t n = Fen_NombreLignes(fenetre);
  if (n <= 0 || Fen_Verrouiller(fenetre) != 0) return l;
  for (int32_t i = 0; i < n; ++i) {
    const char* t = Fen_Ligne(i);
    l.emplace_back(t != nullptr ? t : "");
  }
  Fen_Deverrouiller();
  if (!l.empty() && l.back().empty()) l.pop_back();
  return l;
}

// The entry of an item, from the listing writers: its line, then the list lines the list
// writer added, each with a line feed.
std::string entree(const char* index, const char* cle, bool paiement) {
  // The line writer and the list writer write one after the other into the same window, and the
  // entry is then read back from it. The result is empty only when that window cannot be opened.
  const EcrivainsHistorique& e = famille().en_place();
  std::string texte;
  // Window -1 is opened and closed here, and it is also the window that n = 1 would denote in the
  // window operations.
  if (Fen_Ouvrir(-1) != 0) return texte;
  (paiement ? e.ligne_paiement : e.ligne)(-1, cle, index);
  // The item's line writer leaves its line open: the list lines start on a line of their own,
  // as in the directory's listing, or the first one would be glued to the item's line and the
  // lot's invoices (a statement's payments) lost from the entry.
  Fen_AjouterChaine(-1, "\n");
  const auto premiere = toutes_lignes(-1);
  texte += (premiere.empty() ? std::string() : premiere[0]) + "\n";
  std::vector<char> travail(65535);
  const int32_t k = (paiement ? e.liste_paiement : e.liste)(-1, cle, index, travail.data(),
                                                            static_cast<int32_t>(travail.size()));
  if (k > 0) {
    const auto l = toutes_lignes(-1);
    // Only the last k lines belong to the list, which drops a blank line left between the item and
    // its list. With the lines "L2  i2", "", and two list lines, size 4 and k = 2 give debut = 2.
    // When k reaches the line count, starting at 1 keeps the item's line from being stored twice.
    const std::size_t debut = l.size() > static_cast<std::size_t>(k) ? l.size() - k : 1;
    for (std::size_t i = std::max<std::size_t>(debut, 1); i < l.size(); ++i) texte += l[i] + "\n";
  }
  Fen_Fermer(-1);
  return texte;
}

// Compares the whole first word, so the key "A1" matches "A1  x" but not "A10  x". The length 2 is
// passed because the NUL would otherwise end the separator string.
bool premier_mot_egal(const std::string& ligne, const char* cle) {
  const std::size_t fin = ligne.find_first_of(std::string(" \0", 2));
  return ligne.compare(0, fin, cle) == 0 && (fin != std::string::npos || ligne == cle);
}

// Splits a text into its lines (each without its line feed).
std::vector<std::string> decouper(const std::string& texte) {
  std::vector<std::string> l;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    const std::size_t fin = texte.find('\n', debut);
    l.push_back(texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    // Text without a final line feed still yields its last line, while text ending in one yields
    // no extra empty line.
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return l;
}

// Every line gets a line feed, so an unfinished last line comes out finished and a later append
// starts on its own line.
std::string joindre(const std::vector<std::string>& l) {
  std::string t;
  for (const auto& x : l) t += x + "\n";
  return t;
}

// The first entry whose line begins with the key, in the file's lines: [debut, fin).
bool par_prefixe(const std::vector<std::string>& l, const char* cle, std::size_t* debut,
                 std::size_t* fin) {
  const std::size_t n = std::strlen(cle);
  for (std::size_t i = 0; i < l.size(); ++i) {
    // This is a prefix test, not a word test: the key "A1" also matches "A10  x" if that line
    // comes first. par_cle differs in both respects, taking whole words and the last match.
    if (l[i].compare(0, n, cle) != 0) continue;
    std::size_t j = i + 1;
    while (j < l.size() && !l[j].empty() && static_cast<unsigned char>(l[j][0]) == 0xFF) ++j;
    *debut = i;
    *fin = j;
    return true;
  }
  return false;
}

// The last entry whose first word is the key, searching from the end: [debut, fin).
bool par_cle(const std::vector<std::string>& l, const char* cle, std::size_t* debut,
             std::size_t* fin) {
  // The index is tested before it is decremented, so the unsigned loop visits size - 1 down to 0
  // and handles an empty list.
  for (std::size_t i = l.size(); i-- > 0;) {
    if (!premier_mot_egal(l[i], cle)) continue;
    std::size_t j = i + 1;
    while (j < l.size() && !l[j].empty() && static_cast<unsigned char>(l[j][0]) == 0xFF) ++j;
    *debut = i;
    *fin = j;
    return true;
  }
  return false;
}

// Answers 0 when caching is off, the cache is absent or the key is not found, and 1 when loading
// or saving fails. The writers run only once the key has been found.
int32_t mettre_a_jour(const char* dossier, const char* index, const char* cle, bool paiement) {
  if (!g_actif || !Cache_Existe(dossier)) return 0;
  std::string texte;
  if (!charger(dossier, texte)) return 1;
  auto l = decouper(texte);
  std::size_t d = 0, f = 0;
  if (!par_prefixe(l, cle, &d, &f)) return 0;
  const auto nouvelle = decouper(entree(index, cle, paiement));
  // Erasing first and inserting at the same index keeps the entry's place in the listing, even
  // when its number of list lines changes.
  l.erase(l.begin() + static_cast<std::ptrdiff_t>(d), l.begin() + static_cast<std::ptrdiff_t>(f));
  l.insert(l.begin() + static_cast<std::ptrdiff_t>(d), nouvelle.begin(), nouvelle.end());
  return enregistrer(dossier, joindre(l)) ? 0 : 1;
}

// Rewrites window -n from its lines.
void remplir(int64_t fenetre, const std::vector<std::string>& l) {
  Fen_Vider(fenetre);
  for (const auto& x : l) {
    Fen_AjouterTexte(fenetre, x.data(), static_cast<int64_t>(x.size()));
    Fen_AjouterChaine(fenetre, "\n");
  }
}

}  // namespace

EcrivainsHistorique Cache_DefinirEcrivains(const EcrivainsHistorique& ecrivains) {
  return famille().installer(ecrivains);
}

void Cache_Activer(int32_t actif) { g_actif = actif != 0; }
void ActiverCache(int32_t actif) { Cache_Activer(actif); }
int32_t Cache_Actif() { return g_actif ? 1 : 0; }

int32_t Cache_Existe(const char* dossier) { return existe(chemin(dossier, "cache")) ? 1 : 0; }

// An existing cache is left untouched and still answers 0.
int32_t Cache_Creer(const char* dossier) {
  if (!g_actif || Cache_Existe(dossier)) return 0;
  return enregistrer(dossier, "") ? 0 : 1;
}

int32_t Cache_Charger(int64_t fenetre, const char* dossier) {
  if (!g_actif || !Cache_Existe(dossier)) return 0;
  std::string texte;
  if (!charger(dossier, texte)) return 1;
  Fen_AjouterTexte(fenetre, texte.data(), static_cast<int64_t>(texte.size()));
  return 0;
}

int32_t Cache_EnregistrerLignes(int64_t fenetre, const char* dossier) {
  // An existing file is not overwritten, which is why Cache_Fermer deletes it before saving.
  if (!g_actif || Cache_Existe(dossier)) return 0;
  return enregistrer(dossier, joindre(lignes(fenetre))) ? 0 : 1;
}

int32_t Cache_Enregistrer(int64_t fenetre, const char* dossier) {
  return Cache_EnregistrerLignes(fenetre, dossier);
}

int32_t Cache_AjouterEntree(const char* dossier, const char* index, const char* cle) {
  if (!g_actif) return 0;
  if (!Cache_Existe(dossier)) return 2;
  std::string texte;
  if (!charger(dossier, texte)) return 1;
  // The entry goes at the end without a search for the key, so adding a key twice leaves two
  // entries. The loaded text has to end with a line feed for the entry to start on its own line.
  return enregistrer(dossier, texte + entree(index, cle, false)) ? 0 : 1;
}

int32_t Cache_SupprimerEntree(const char* dossier, const char* cle) {
  if (!g_actif || !Cache_Existe(dossier)) return 0;
  std::string texte;
  if (!charger(dossier, texte)) return 1;
  auto l = decouper(texte);
  std::size_t d = 0, f = 0;
  if (par_cle(l, cle, &d, &f))
    l.erase(l.begin() + static_cast<std::ptrdiff_t>(d), l.begin() + static_cast<std::ptrdiff_t>(f));
  // The file is rewritten even when the key was not found, unlike in mettre_a_jour.
  return enregistrer(dossier, joindre(l)) ? 0 : 1;
}

// Takes the first line that begins with the key, where Cache_SupprimerEntree takes the last one
// whose first word equals it.
int32_t Cache_SupprimerEntreeFichier(const char* dossier, const char* cle) {
  if (!g_actif || !Cache_Existe(dossier)) return 0;
  std::string texte;
  if (!charger(dossier, texte)) return 1;
  auto l = decouper(texte);
  std::size_t d = 0, f = 0;
  if (par_prefixe(l, cle, &d, &f))
    l.erase(l.begin() + static_cast<std::ptrdiff_t>(d), l.begin() + static_cast<std::ptrdiff_t>(f));
  return enregistrer(dossier, joindre(l)) ? 0 : 1;
}

int32_t Cache_MettreAJourEntree(const char* dossier, const char* index, const char* cle) {
  return mettre_a_jour(dossier, index, cle, false);
}

int32_t Cache_MettreAJourEntreePaiement(const char* dossier, const char* index, const char* cle) {
  return mettre_a_jour(dossier, index, cle, true);
}

int32_t Cache_Ouvrir(int32_t n, const char* dossier) {
  if (!g_actif || !Cache_Existe(dossier)) return 0;
  // The window must stay open until Cache_Fermer with the same n, since the changes made in it
  // reach the file only there.
  Fen_Ouvrir(-static_cast<int64_t>(n));
  return Cache_Charger(-static_cast<int64_t>(n), dossier);
}

int32_t Cache_Fermer(int32_t n, const char* dossier) {
  if (!g_actif || !Cache_Existe(dossier)) return 0;
  // Must come before the save, because Cache_EnregistrerLignes does nothing while the file exists.
  std::remove(chemin(dossier, "cache").c_str());
  const int32_t r = Cache_Enregistrer(-static_cast<int64_t>(n), dossier);
  Fen_Fermer(-static_cast<int64_t>(n));
  return r;
}

int32_t Cache_AjouterLigne(int32_t n, const char* index, const char* cle) {
  if (!g_actif) return 0;
  const std::string e = entree(index, cle, false);
  Fen_AjouterTexte(-static_cast<int64_t>(n), e.data(), static_cast<int64_t>(e.size()));
  return 0;
}

int32_t Cache_SupprimerLigne(int32_t n, const char* cle) {
  if (!g_actif) return 0;
  // Works on completed lines only; text on the window's open last line is dropped if the window is
  // rewritten.
  auto l = lignes(-static_cast<int64_t>(n));
  std::size_t d = 0, f = 0;
  if (par_cle(l, cle, &d, &f)) {
    l.erase(l.begin() + static_cast<std::ptrdiff_t>(d), l.begin() + static_cast<std::ptrdiff_t>(f));
    remplir(-static_cast<int64_t>(n), l);
  }
  return 0;
}

// Replaces the last entry with this key in place, or appends the new one when there is none, so
// the window is rewritten either way.
int32_t Cache_RemplacerLigne(int32_t n, const char* index, const char* cle) {
  if (!g_actif) return 0;
  auto l = lignes(-static_cast<int64_t>(n));
  const auto nouvelle = decouper(entree(index, cle, false));
  std::size_t d = 0, f = 0;
  if (par_cle(l, cle, &d, &f)) {
    l.erase(l.begin() + static_cast<std::ptrdiff_t>(d), l.begin() + static_cast<std::ptrdiff_t>(f));
    l.insert(l.begin() + static_cast<std::ptrdiff_t>(d), nouvelle.begin(), nouvelle.end());
  } else {
    l.insert(l.end(), nouvelle.begin(), nouvelle.end());
  }
  remplir(-static_cast<int64_t>(n), l);
  return 0;
}

int32_t Cache_MarquerValide(int32_t drapeau, const char* dossier) {
  if (!g_actif) return 0;
  const std::string c = chemin(dossier, "cacheval");
  if (drapeau != 0) {
    std::remove(c.c_str());
    return 0;
  }
  // Holds at most 31 characters of the identifier and its terminator.
  char id[32];
  GetPrivateProfileString(Ini_SectionParametres(), "Lock_identificateur", "NEANT", id, sizeof id,
                          Chemin_ProfilPrincipal());
  std::FILE* f = std::fopen(c.c_str(), "wb");
  if (f == nullptr) return 1;
  std::fputs(id, f);
  std::fclose(f);
  return 0;
}

// Only the presence of "cacheval" counts; the identifier in it is not compared.
int32_t Cache_NonValide(const char* dossier) {
  return existe(chemin(dossier, "cacheval")) ? 0 : 1;
}
