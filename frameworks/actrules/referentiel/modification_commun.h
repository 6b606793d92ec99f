#pragma once
// What the write view's sources share: the entry and exit traces, the echo of inputs, the rule
// that dates a new version, and the growth of a grid run of histories.
#include <cstdint>
#include <memory>

#include "date.h"
#include "ligne_table.h"
#include "referentiel.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "trace.h"

namespace modification {

inline constexpr uint16_t M = vod::MODULE_MODIFICATION;
inline constexpr uint16_t VOD_DATE_HORS_VALIDITE = 0xD004;
inline constexpr uint16_t VOD_NON_MODIFIEE = 0xD005;

class Journal {
 public:
  Journal(const char* nom, const char* quoi) : nom_(nom) {
    Trace::debut(M, "ModificationDonnees::%s, %s", nom, quoi);
  }
  uint16_t fin(uint16_t statut) const {
    Trace::fin(M, "Code retour de ModificationDonnees::%s : 0x%04X", nom_, statut);
    return statut;
  }

 private:
  const char* nom_;
};

inline void echoDate(const Date& date) {
  unsigned short a;
  unsigned char m, j;
  date.lireValeur(a, m, j);
  Trace::ecrire(M, "Date de reference : %04u/%02u/%02u", a, m, j);
}

inline bool memeDate(const Date& a, const Date& b) {
  unsigned short aa, ba;
  unsigned char am, aj, bm, bj;
  a.lireValeur(aa, am, aj);
  b.lireValeur(ba, bm, bj);
  return aa == ba && am == bm && aj == bj;
}

// The effective date of a change of a table history must lie within the latest version: not
// before its start, and not after its end when the end is set (year, month and day non-zero).
inline uint16_t regleDate(const Date& debut, const Date& fin, const Date& effet) {
  const bool refusee = effet < debut || (fin.estRenseigne() && !memeDate(effet, fin) && !(effet < fin));
  if (!refusee) return vod::VOD_OK;
  unsigned short a;
  unsigned char m, j;
  Trace::erreur(M, "Date d'effet non inclue dans l'intervalle de validite du dernier historique");
  debut.lireValeur(a, m, j);
  Trace::erreur(M, "Date de debut dernier historique  : %04u/%02u/%02u", a, m, j);
  fin.lireValeur(a, m, j);
  Trace::erreur(M, "Date de fin dernier historique    : %04u/%02u/%02u", a, m, j);
  return VOD_DATE_HORS_VALIDITE;
}

// The history row of class H at `position` of table `id`, or none.
template <class H>
H* ligneDe(Referentiel* r, unsigned short id, uint64_t position) {
  Table* t = r != nullptr ? r->table(id) : nullptr;
  return t != nullptr ? dynamic_cast<H*>(t->ligne(position)) : nullptr;
}

// A copy of a grid entry's first history inserted at its first position: the entry counts one
// more history and every later entry of the directory starts one row further. Refused, with
// nothing changed, when the entry has no history or a 16-bit position or count would overflow.
template <class G, class H>
uint16_t creerHistoriqueGrille(Referentiel* r, unsigned short idGrilles, unsigned short idHistoriques,
                               unsigned long position, uint16_t G::*premier, uint16_t G::*nombre) {
  Table* grilles = r != nullptr ? r->table(idGrilles) : nullptr;
  Table* historiques = r != nullptr ? r->table(idHistoriques) : nullptr;
  G* g = grilles != nullptr ? dynamic_cast<G*>(grilles->ligne(position)) : nullptr;
  if (g == nullptr || historiques == nullptr || g->*nombre == 0) {
    Trace::erreur(M, "historique vide");
    return vod::VOD_ERR_TABLE;
  }
  H* h = dynamic_cast<H*>(historiques->ligne(g->*premier));
  bool plein = g->*nombre == 0xFFFF || historiques->nombreLignes() >= 0xFFFF;
  for (uint64_t i = position + 1; i < grilles->nombreLignes(); ++i) {
    G* suivante = dynamic_cast<G*>(grilles->ligne(i));
    if (suivante != nullptr && suivante->*premier == 0xFFFF) plein = true;
  }
  if (h == nullptr || plein) {
    Trace::erreur(M, "historique vide");
    return vod::VOD_ERR_TABLE;
  }
  auto copie = std::make_unique<H>(*h);
  historiques->insererLigne(g->*premier, std::move(copie));
  ++(g->*nombre);
  for (uint64_t i = position + 1; i < grilles->nombreLignes(); ++i) {
    G* suivante = dynamic_cast<G*>(grilles->ligne(i));
    if (suivante != nullptr) ++(suivante->*premier);
  }
  return vod::VOD_OK;
}

// A copy of row 0 of a single list put in front of it (an empty table is left as it is).
template <class H>
uint16_t creerHistoriqueListe(Referentiel* r, unsigned short id) {
  Table* t = r != nullptr ? r->table(id) : nullptr;
  H* h = t != nullptr ? dynamic_cast<H*>(t->ligne(0)) : nullptr;
  if (h == nullptr) return vod::VOD_OK;
  t->insererLigne(0, std::make_unique<H>(*h));
  return vod::VOD_OK;
}

}  // namespace modification
