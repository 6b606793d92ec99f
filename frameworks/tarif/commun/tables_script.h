// The table functions a tariff module's scripts call through the object "DonneesZUV":
// OuvrirTable, FermerTable, RechercherLigne, LireLigne and LigneSuivante, with the word helpers
// they share. Integers travel as the word 2n + 1; texts given to a script are engine strings
// (handle | 4).
//
// Each module supplies a policy P naming what is its own:
//   static constexpr const char* nom;            prefix of its natives in the traces ("iSTSI")
//   static constexpr bool traces_completes;      entry/exit traces, and a trace for every failed look-up
//   static constexpr bool recherche_avec_mode;   RechercherLigne passes the script's 4th argument on
//   static constexpr uint16_t ok, erreur;        statuses shown in OuvrirTable's exit trace
//   static LiaisonTarif& liaison();              the module's bound siblings
//   static TableOuverte*& table();               the module's one open table
//   static PackageZuv* package();                the package tables are opened from
//   static void tracer(int niveau, const char* format, ...);
//   static void inverser(const char* source, char* destination);
// Header only: each module compiles its own copy against its own state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "allocation.h"
#include "hote_script.h"
#include "liaison_tarif.h"
#include "package_zuv.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::tables_script {

inline constexpr int NIVEAU_INFO = 1;
inline constexpr int NIVEAU_DEBUG = 2;
inline constexpr int NIVEAU_ERREUR = 5;

template <class F>
F* soeur(LiaisonTarif& l, const char* nom) {
  return reinterpret_cast<F*>(l.fonction(nom));
}
#define TABLES_SCRIPT_SOEUR(P, nom) (soeur<decltype(::nom)>(P::liaison(), #nom))

// A script integer: the word shifted right by one bit; a missing argument reads 0.
inline long entier(uintN argc, const jsval* argv, uintN i) { return i < argc ? long(argv[i] >> 1) : 0; }
// A flag or mode counts as 1 when its word, bit 0 cleared, is 2.
inline bool drapeau_un(uintN argc, const jsval* argv, uintN i) {
  return i < argc && (argv[i] & ~jsval{1}) == 2;
}
inline jsval valeur_entiere(long n) { return jsval((n << 1) | 1); }

// Declared size of column `colonne` of the table (0 for none).
inline uint64_t taille_colonne(const TableOuverte* t, long colonne) {
  if (t == nullptr || colonne < 1 || std::size_t(colonne) > t->table->tailles.size()) return 0;
  return t->table->tailles[std::size_t(colonne) - 1];
}

// `source` reversed into `destination` (which holds at least strlen(source) + 1 bytes).
inline void inverser_chaine(const char* source, char* destination) {
  if (source == nullptr || destination == nullptr) return;
  const std::size_t n = std::strlen(source);
  for (std::size_t i = 0; i < n; ++i) destination[i] = source[n - 1 - i];
  destination[n] = '\0';
}

// The text of a script value, empty when it has none.
template <class P>
std::string texte(JSContext* cx, uintN argc, const jsval* argv, uintN i) {
  if (i >= argc) return {};
  JSString* s = TABLES_SCRIPT_SOEUR(P, JS_ValueToString)(cx, argv[i]);
  const char* octets = s != nullptr ? TABLES_SCRIPT_SOEUR(P, JS_GetStringBytes)(s) : nullptr;
  return octets != nullptr ? std::string(octets) : std::string();
}

template <class P>
jsval valeur_texte(JSContext* cx, const char* t) {
  JSString* s = TABLES_SCRIPT_SOEUR(P, JS_NewStringCopyZ)(cx, t);
  return s != nullptr ? (reinterpret_cast<jsval>(s) | 4) : valeur_entiere(0);
}

// OuvrirTable(nom, pourcentage): 1 once the table is open, 0 when another one already is or
// the package has no such table.
template <class P>
JSBool ouvrir_table(JSContext* cx, uintN argc, jsval* argv, jsval* rval) {
  if (P::traces_completes) P::tracer(NIVEAU_DEBUG, "%s_OuvrirTable", P::nom);
  TableOuverte*& table = P::table();
  *rval = valeur_entiere(1);
  uint16_t cr = P::ok;
  const std::string nom = texte<P>(cx, argc, argv, 0);
  if (table != nullptr) {
    P::tracer(NIVEAU_ERREUR, "... ERREUR %s_OuvrirTable : Une autre table est déjà ouverte", P::nom);
    *rval = valeur_entiere(0);
    cr = P::erreur;
  } else if (usSTSSIpkg_OuvrirTable(nom.c_str(), uint8_t(entier(argc, argv, 1) & 0xFF), P::package(), &table) !=
             ZUV_OK) {
    P::tracer(NIVEAU_ERREUR, "... ERREUR %s_OuvrirTable : Echec d'ouverture de la table %s", P::nom, nom.c_str());
    table = nullptr;
    *rval = valeur_entiere(0);
    cr = P::erreur;
  }
  if (P::traces_completes) P::tracer(NIVEAU_INFO, "%s_OuvrirTable << OUT : cr=0x%04X", P::nom, cr);
  return 1;
}

template <class P>
JSBool fermer_table() {
  if (P::traces_completes) P::tracer(NIVEAU_DEBUG, "%s_FermerTable", P::nom);
  vSTSSIpkg_FermerTable(&P::table());
  return 1;
}

// RechercherLigne(colonne, valeur, longueur[, mode]): 1 when a row holds the key.
template <class P>
JSBool rechercher_ligne(JSContext* cx, uintN argc, jsval* argv, jsval* rval) {
  if (P::traces_completes) P::tracer(NIVEAU_DEBUG, "%s_RechercherLigne", P::nom);
  TableOuverte* t = P::table();
  *rval = valeur_entiere(0);
  // Without the full traces, no table means no argument is even looked at.
  if (t == nullptr && !P::traces_completes) return 1;
  const long colonne = entier(argc, argv, 0) & 0xFF;
  const std::string valeur = texte<P>(cx, argc, argv, 1);
  const long longueur = entier(argc, argv, 2);
  bool cherche = false, trouve = false;
  // The key is never longer than the text the script gave, nor than the column.
  if (t != nullptr && longueur >= 0) {
    const uint64_t n = std::min<uint64_t>(uint64_t(longueur), valeur.size());
    if (n <= taille_colonne(t, colonne)) {
      cherche = true;
      trouve = bSTSSIpkg_RechercherLigne(t, uint8_t(colonne), reinterpret_cast<const uint8_t*>(valeur.data()), n,
                                         P::recherche_avec_mode && drapeau_un(argc, argv, 3), nullptr);
    }
  }
  if (trouve)
    *rval = valeur_entiere(1);
  else if (cherche || P::traces_completes)
    P::tracer(NIVEAU_ERREUR, "... ERREUR %s_RechercherLigne : Colonne %ld Valeur %s non trouvé dans la table %s",
              P::nom, colonne, valeur.c_str(), t != nullptr ? t->table->nom : "");
  return 1;
}

// LireLigne(colonne, longueur[, inverse]): the column's text in the current row, "" for none.
template <class P>
JSBool lire_ligne(JSContext* cx, uintN argc, jsval* argv, jsval* rval) {
  if (P::traces_completes) P::tracer(NIVEAU_DEBUG, "%s_LireLigne", P::nom);
  TableOuverte* t = P::table();
  *rval = valeur_texte<P>(cx, "");
  const long colonne = entier(argc, argv, 0) & 0xFF;
  const long longueur = entier(argc, argv, 1);
  // A read length is 0 to the column's size: the buffers never come from a script's number.
  if (t == nullptr || longueur < 0 || uint64_t(longueur) > taille_colonne(t, colonne)) return 1;
  auto allouer = TABLES_SCRIPT_SOEUR(P, MC_Allouer);
  auto liberer = TABLES_SCRIPT_SOEUR(P, MC_Liberer);
  char* lu = static_cast<char*>(allouer(std::size_t(longueur) + 1));
  char* resultat = static_cast<char*>(allouer(std::size_t(longueur) + 1));
  if (lu == nullptr || resultat == nullptr) {
    liberer(lu);
    liberer(resultat);
    return 0;
  }
  std::memset(lu, 0, std::size_t(longueur) + 1);
  std::memset(resultat, 0, std::size_t(longueur) + 1);
  uint64_t n = 0;
  if (longueur == 0 ||
      !bSTSSIpkg_LireLigne(t, uint8_t(colonne), reinterpret_cast<uint8_t*>(lu), uint64_t(longueur), &n)) {
    P::tracer(NIVEAU_ERREUR, "... ERREUR %s_LireLigne : Echec de lecture de ligne de la table %s", P::nom,
              t->table->nom);
    n = 0;
  }
  lu[std::min<uint64_t>(n, uint64_t(longueur))] = '\0';
  if (drapeau_un(argc, argv, 2))
    P::inverser(lu, resultat);
  else
    std::memcpy(resultat, lu, std::size_t(longueur) + 1);
  if (resultat[0] != '\0') *rval = valeur_texte<P>(cx, resultat);
  liberer(lu);
  liberer(resultat);
  return 1;
}

// LigneSuivante([avancer]): 1 when the table has a next row.
template <class P>
JSBool ligne_suivante(uintN argc, jsval* argv, jsval* rval) {
  if (P::traces_completes) P::tracer(NIVEAU_DEBUG, "%s_LigneSuivante", P::nom);
  TableOuverte* t = P::table();
  *rval = valeur_entiere(0);
  if (t == nullptr) return 1;
  if (bSTSSIpkg_AtteindreLigne(t, drapeau_un(argc, argv, 0) ? 1 : 0, nullptr, nullptr))
    *rval = valeur_entiere(1);
  else
    P::tracer(NIVEAU_DEBUG, "%s_LigneSuivante : Pas de ligne suivante dans la table %s", P::nom, t->table->nom);
  return 1;
}

#undef TABLES_SCRIPT_SOEUR

}  // namespace thelvane::tarif::tables_script
