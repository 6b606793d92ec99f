#pragma once
// What the read queries share inside the read view's sources: the entry and exit traces, the
// echo of inputs, the list rules, the validity rule of dated rows and the search by halving.
#include <cstdint>
#include <cstring>

#include "date.h"
#include "liste.h"
#include "scalaires.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "texte.h"
#include "trace.h"

namespace lecture {

inline constexpr uint16_t M = vod::MODULE_LECTURE;

// The entry line at construction; `fin` writes the exit line with the status.
class Journal {
 public:
  Journal(const char* nom, const char* quoi) : nom_(nom) { Trace::debut(M, "LectureDonnees::%s, %s", nom, quoi); }
  uint16_t fin(uint16_t statut) const {
    Trace::fin(M, "Code retour de LectureDonnees::%s : 0x%04X", nom_, statut);
    return statut;
  }
  bool finBool(bool reponse) const {
    Trace::fin(M, "Code retour de LectureDonnees::%s : %s", nom_, reponse ? "vrai" : "faux");
    return reponse;
  }

 private:
  const char* nom_;
};

inline void echo(const char* libelle, const Code& code) {
  Trace::ecrire(M, "%s : %s", libelle, code.lireValeur());
}
inline void echoDate(const Date& date) {
  unsigned short a;
  unsigned char m, j;
  date.lireValeur(a, m, j);
  Trace::ecrire(M, "Date de reference : %04u/%02u/%02u", a, m, j);
}
inline void echoGrille(const Nombre& grille) {
  Trace::ecrire(M, "Grille tarifaire : %03ld", static_cast<long>(grille.lireValeur()));
}

// A grid number as stored (16 bits); a number outside them names no stored grid.
inline bool grilleStockable(const Nombre& grille, unsigned short& code) {
  const int64_t v = grille.lireValeur();
  if (v < 0 || v > 0xFFFF) return false;
  code = static_cast<unsigned short>(v);
  return true;
}

// A dated row is in force at `date`: started, and its end unset (a part 0) or not before it.
inline bool enVigueur(const Date& debut, const Date& fin, const Date& date) {
  if (date < debut) return false;
  return !fin.estRenseigne() || !(fin < date);
}

// Appends the code of a fixed field of `largeur` characters (trailing blanks dropped). A field
// of several characters all blank makes no code: traced with its index and raw characters,
// 0xDFFE. Otherwise the append's status.
inline uint16_t ajouterCode(ListeCodes& liste, const char* champ, std::size_t largeur, std::size_t indice,
                            const char* message = nullptr) {
  Code code(champ, largeur);
  if (largeur > 1 && code.lireValeur()[0] == '\0') {
    Trace::erreur(M, "probleme lors de la creation de l'objet Code");
    Trace::erreur(M, "element %lu : \"%.*s\"", static_cast<unsigned long>(indice), static_cast<int>(largeur), champ);
    return vod::VOD_ERR_TABLE;
  }
  if (message != nullptr) Trace::ecrire(M, message, code.lireValeur());
  return liste.ajouterElement(code);
}

// A single character always gives a code of one character.
inline uint16_t ajouterCaractere(ListeCodes& liste, char c, const char* message = nullptr) {
  if (message != nullptr) Trace::ecrire(M, message, c);
  return liste.ajouterElement(Code(c));
}

// The search by halving over every row of a table sorted on its key. `comparer(row)` gives the
// key's order against the row (<0, 0, >0). 0 with the row and its position; VOD_ERR_ABSENT for
// an empty table or an exhausted range; VOD_ERR_TABLE for a row of another class or missing
// (a table that holds fewer rows than it counts).
template <class T, class F>
uint16_t dichotomie(const Table* table, F comparer, T** ligne, unsigned long* position = nullptr) {
  if (table == nullptr || table->etatTable() != Table::CHARGEE) return vod::VOD_ERR_ABSENT;
  uint64_t bas = 0, haut = table->nombreLignes();
  while (bas < haut) {
    const uint64_t milieu = bas + (haut - bas) / 2;
    T* l = dynamic_cast<T*>(table->ligne(milieu));
    if (l == nullptr) {
      Trace::erreur(M, "ERREUR : ligne %lu absente de la table %03u", static_cast<unsigned long>(milieu),
                    table->numero());
      return vod::VOD_ERR_TABLE;
    }
    const int c = comparer(*l);
    if (c == 0) {
      if (ligne != nullptr) *ligne = l;
      if (position != nullptr) *position = static_cast<unsigned long>(milieu);
      return vod::VOD_OK;
    }
    if (c < 0) haut = milieu;
    else bas = milieu + 1;
  }
  return vod::VOD_ERR_ABSENT;
}

// Byte order of two fields of `n` bytes.
inline int comparerOctets(const char* a, const char* b, std::size_t n) {
  const int c = std::memcmp(a, b, n);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
inline int comparerCaracteres(char a, char b) {
  const auto x = static_cast<unsigned char>(a), y = static_cast<unsigned char>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
// The first character of a code ('\0' for the empty code).
inline char premier(const Code& code) { return code.lireValeur()[0]; }

}  // namespace lecture
