/*
 * Turns the history file of each scan into a listing line and a table row, and keeps the
 * directory's listing cache in step with them. HistoriquePJ_Ligne builds the line, with the state
 * code at a fixed byte, and the cache functions store it. HistoriquePJ_AjouterLigneCache later
 * cuts it up by offset, so the line's writer and reader must change together. HistoriquePJ_Charger
 * fills the table from the cache, or from the history files when no cache can be had.
 * PiecesJointes_Installer must run before the general listing and the results pages can reach this
 * code.
 */
#include "historique_pj.h"

#include <algorithm>
#include <new>
#include <vector>

#include "cache_historique.h"
#include "fenetres_texte.h"
#include "historique_liste.h"
#include "modele_pj.h"
#include "pages_resultats.h"
#include "pieces_jointes_historique.h"
#include "table_historique.h"

namespace {

namespace scor = thelvane::scor;

constexpr char kFF = '\xFF';
constexpr char kColonne = '\x80';
constexpr std::size_t kTailleTexte = 255;  // Info and Mention
// The listing cache's scratch window while an entry is replaced (window -n of cache n).
constexpr int32_t kFenetreCachePJ = 5;

// Column bytes of the listing line.
constexpr char kColonneDate = 59;
constexpr char kColonneFacture = 78;
constexpr char kColonneInfo = 100;
// 152 and 172 exceed the range of a signed char, hence the explicit casts; the bytes written are
// still 98 and AC in hexadecimal.
constexpr char kColonneEnvoi = static_cast<char>(152);
constexpr char kColonneMention = static_cast<char>(172);

// Offsets of the cached line read back into a table row.
constexpr std::size_t kDebutDate = 16, kLongueurDate = 10;
// These offsets add up from the line's parts: 9 for the number, 2 spaces and FF put the state at
// 12, and a 3-byte marker puts the date at 16. Its 10 characters and a marker lead to 29, then 9
// and a marker to 41. They hold for a line whose date and invoice are both filled.
constexpr std::size_t kDebutFacture = 29, kLongueurFacture = 9;
constexpr std::size_t kDebutLibelle = 41;
constexpr std::size_t kPositionEtat = 12;
constexpr std::size_t kLongueurLigneCache = 255;

std::string lire_cle(const char* numero, const char* cle, const char* historique,
                     std::size_t taille) {
  if (numero == nullptr || historique == nullptr) return {};
  return Historique_LireCle(numero, cle, historique, taille);
}

// An empty value writes no marker either, so the fields after it move forward in the line.
void champ(std::string& ligne, char colonne, const std::string& valeur) {
  if (valeur.empty()) return;
  ligne += kFF;
  ligne += kColonne;
  ligne += colonne;
  ligne += valeur;
}

std::string morceau(std::string_view ligne, std::size_t debut, std::size_t longueur) {
  return debut < ligne.size() ? std::string(ligne.substr(debut, longueur)) : std::string();
}

std::string chiffre(uint8_t code) { return std::string(1, HistoriquePJ_EtatVersChiffre(code)); }

// The row of one history file: the 9 characters before ".his" are its number.
int32_t ajouter_depuis_historique(Tableau* table, const std::string& chemin) {
  // For a path ending in "000000042.his" the number is the 9 characters before the last 4. A
  // shorter path gives what there is, down to an empty number, without reading out of bounds.
  const std::size_t fin = chemin.size() >= 4 ? chemin.size() - 4 : 0;
  const std::string numero = chemin.substr(fin >= 9 ? fin - 9 : 0, std::min<std::size_t>(fin, 9));
  const char* n = numero.c_str();
  const char* h = chemin.c_str();
  const std::string date = lire_cle(n, scor::kCleDate, h, 14);
  return Tableau_AjouterLigne(
      table, {numero, date.empty() ? std::string() : Historique_DateLongue(date),
              lire_cle(n, scor::kCleFacture, h, 9), lire_cle(n, scor::kCleInfo, h, kTailleTexte),
              chiffre(HistoriquePJ_CodeEtat(n, h))});
}

// The directory's cached listing lines, the cache made first when missing; nothing when none
// can be had.
bool lignes_cache(const char* dossier, std::vector<std::string>& lignes) {
  if (Cache_Existe(dossier) == 0) {
    Fen_Ouvrir(-1);
    Historique_Lister(-1, dossier, "his");
    Fen_Fermer(-1);
  }
  // Checked again because the listing above may not have produced a cache. False sends the caller
  // to the history files, so a disabled cache costs time but no rows.
  if (Cache_Actif() == 0 || Cache_Existe(dossier) == 0) return false;
  Fen_Ouvrir(-1);
  const bool chargee = Cache_Charger(-1, dossier) == 0;
  if (chargee) lignes = Historique_LignesFenetre(-1);
  Fen_Fermer(-1);
  return chargee;
}

int32_t charger_page(int64_t) {
  const std::string dossier = scor::repertoire_pj();
  return HistoriquePJ_Charger(dossier.c_str());
}

}  // namespace

// The keys are tested from the latest stage back to the earliest, because a history keeps its
// older keys. A scan with both `Dans` and `Envoi` filled is therefore "sent", and an error value
// hides both unless it is "A", which means accepted.
uint8_t HistoriquePJ_CodeEtat(const char* numero, const char* historique) {
  const std::string erreur = lire_cle(numero, scor::kCleErreur, historique, 255);
  if (erreur == "A") return kEtatPJAccepte;
  if (!erreur.empty()) return kEtatPJErreur;
  if (!lire_cle(numero, scor::kCleEnvoi, historique, 255).empty()) return kEtatPJEnvoye;
  if (!lire_cle(numero, scor::kCleDans, historique, 255).empty()) return kEtatPJDansLot;
  if (!lire_cle(numero, scor::kCleIdentification, historique, 255).empty()) return kEtatPJAssocie;
  return kEtatPJSansDonnees;
}

char HistoriquePJ_EtatVersChiffre(uint8_t code) {
  switch (code) {
    case kEtatPJAccepte: return '5';
    case kEtatPJErreur: return '6';
    case kEtatPJEnvoye: return '4';
    case kEtatPJDansLot: return '3';
    case kEtatPJAssocie: return '1';
    default: return '0';
  }
}

// The state is stored as its raw code, not as the digit shown in the table;
// HistoriquePJ_AjouterLigneCache converts it when reading. The order of the fields is fixed by the
// offsets above.
std::string HistoriquePJ_Ligne(const char* numero, const char* historique) {
  std::string ligne = numero != nullptr ? numero : "";
  ligne += "  ";
  ligne += kFF;
  ligne += static_cast<char>(HistoriquePJ_CodeEtat(numero, historique));
  const std::string date = lire_cle(numero, scor::kCleDate, historique, 14);
  champ(ligne, kColonneDate, date.empty() ? date : Historique_DateLongue(date));
  champ(ligne, kColonneFacture, lire_cle(numero, scor::kCleFacture, historique, 9));
  champ(ligne, kColonneInfo, lire_cle(numero, scor::kCleInfo, historique, kTailleTexte));
  const std::string envoi = lire_cle(numero, scor::kCleEnvoi, historique, 12);
  champ(ligne, kColonneEnvoi, envoi.empty() ? envoi : Historique_DateCourte(envoi));
  champ(ligne, kColonneMention, lire_cle(numero, scor::kCleMention, historique, kTailleTexte));
  return ligne;
}

void HistoriquePJ_EcrireLigne(int64_t fenetre, const char* numero, const char* historique) {
  try {
    const std::string ligne = HistoriquePJ_Ligne(numero, historique);
    Fen_AjouterTexte(fenetre, ligne.data(), static_cast<int64_t>(ligne.size()));
  } catch (const std::bad_alloc&) {
    // Without memory the listing goes on without this line.
  }
}

// Returns 0 when the entry is added or the cache is switched off, 2 when the directory has no
// cache yet, and 1 after a failure. The new entry goes to the end, with the newline that
// HistoriquePJ_Ligne leaves out.
int32_t CacheHistoriquePJ_AjouterEntree(const char* dossier, const char* historique,
                                        const char* numero) {
  if (Cache_Actif() == 0) return 0;
  if (Cache_Existe(dossier) == 0) return 2;
  try {
    const std::string entree = HistoriquePJ_Ligne(numero, historique) + "\n";
    if (Cache_Ouvrir(kFenetreCachePJ, dossier) != 0) {
      Fen_Fermer(-kFenetreCachePJ);
      return 1;
    }
    Fen_AjouterTexte(-kFenetreCachePJ, entree.data(), static_cast<int64_t>(entree.size()));
    return Cache_Fermer(kFenetreCachePJ, dossier) == 0 ? 0 : 1;
  } catch (const std::bad_alloc&) {
    Fen_Fermer(-kFenetreCachePJ);
    return 1;
  }
}

int32_t CacheHistoriquePJ_Remplacer(const char* dossier, const char* historique,
                                          const char* numero) {
  // Without a cache there is nothing to bring up to date, so this counts as success, as does a
  // number that has no entry below.
  if (Cache_Actif() == 0 || Cache_Existe(dossier) == 0 || numero == nullptr) return 0;
  if (Cache_Ouvrir(kFenetreCachePJ, dossier) != 0) {
    Fen_Fermer(-kFenetreCachePJ);
    return 1;
  }
  try {
    std::vector<std::string> lignes = Historique_LignesFenetre(-kFenetreCachePJ);
    const std::string_view n(numero);
    const auto debut = std::find_if(lignes.begin(), lignes.end(),
                                    [&](const std::string& l) { return l.starts_with(n); });
    if (debut == lignes.end()) {
      Fen_Fermer(-kFenetreCachePJ);
      return 0;
    }
    // The entry runs to the next line that is not a continuation line (first byte FF).
    const auto fin = std::find_if(debut + 1, lignes.end(), [](const std::string& l) {
      return l.empty() || l.front() != kFF;
    });
    const auto place = lignes.erase(debut, fin);
    // The line is built before the window is emptied, so a memory failure here loses nothing.
    // Inserting at the erased place keeps the order of the listing.
    lignes.insert(place, HistoriquePJ_Ligne(numero, historique));
    Fen_Vider(-kFenetreCachePJ);
    for (const std::string& l : lignes) {
      Fen_AjouterTexte(-kFenetreCachePJ, l.data(), static_cast<int64_t>(l.size()));
      Fen_AjouterChaine(-kFenetreCachePJ, "\n");
    }
    return Cache_Fermer(kFenetreCachePJ, dossier) == 0 ? 0 : 1;
  } catch (const std::bad_alloc&) {
    // The cache stays as it was: the window is dropped without being written back.
    Fen_Fermer(-kFenetreCachePJ);
    return 1;
  }
}

// Produces the same five cells in the same order as ajouter_depuis_historique, so the table does
// not depend on its source. The cut at 255 bytes leaves at most 255 - 41 = 214 for the label, less
// than the history file can supply.
int32_t HistoriquePJ_AjouterLigneCache(Tableau* table, std::string_view ligne) {
  ligne = ligne.substr(0, kLongueurLigneCache);
  std::string libelle = morceau(ligne, kDebutLibelle, std::string_view::npos);
  // The label ends at the next field's FF or at a zero byte. When neither is found, find_first_of
  // gives npos and min keeps the whole text.
  libelle.resize(std::min(libelle.size(), libelle.find_first_of(std::string_view("\xFF\0", 2))));
  const uint8_t etat =
      kPositionEtat < ligne.size() ? static_cast<uint8_t>(ligne[kPositionEtat]) : 0;
  return Tableau_AjouterLigne(table, {morceau(ligne, 0, 9),
                                      morceau(ligne, kDebutDate, kLongueurDate),
                                      morceau(ligne, kDebutFacture, kLongueurFacture), libelle,
                                      chiffre(etat)});
}

int32_t HistoriquePJ_Charger(const char* dossier) {
  if (dossier == nullptr) return 1;
  try {
    std::vector<std::string> lignes;
    // The lines are fetched before the table is renewed, so running out of memory while fetching
    // leaves the previous table in place.
    const bool depuis_cache = lignes_cache(dossier, lignes);
    Tableau* table = TableHistorique_Renouveler();
    if (table == nullptr) return 1;
    if (depuis_cache) {
      for (const std::string& l : lignes)
        if (!l.empty()) HistoriquePJ_AjouterLigneCache(table, l);
      return 0;
    }
    const auto noms = Historique_NomsIndex(dossier, "his");
    // A directory without an index is no failure: the table has already been renewed and simply
    // stays empty.
    if (!noms) return 0;
    for (const std::string& chemin : *noms) ajouter_depuis_historique(table, chemin);
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

void PiecesJointes_Installer() {
  HistoriqueListe_DefinirLignePJ(HistoriquePJ_EcrireLigne);
  CacheHistoriquePJ_Installer(CacheHistoriquePJ_Remplacer);
  // An empty set is installed first just to get the returned one. Only one entry of that is
  // changed before it is installed again, so the services set by others are kept.
  ServicesPagesResultats pages = PagesResultats_Installer(ServicesPagesResultats{});
  pages.HistoriquePJ_Charger = charger_page;
  PagesResultats_Installer(pages);
}
