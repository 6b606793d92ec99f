#pragma once
// Blocks of rows that a row names in another table by the position of the first (from 0) and
// their number: the checks the table controls run on them, and the walk the lookups make.
//
// A lookup never follows a block on trust: before reading a row of it, the whole block must lie
// among the rows its table holds now, every one of the class expected (a deferred table holds
// none). A block out of reach is a fault of the data, answered VOD_ERR_TABLE with a trace,
// never a row read out of place.
#include <cstdint>
#include <vector>

#include "date.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "trace.h"

namespace blocs {

// Row `i` of table `id` as class T, or none (no table, a row beyond it, another class).
template <class T>
T* ligneDe(const SourceTables* referentiel, unsigned short id, uint64_t i) {
  const Table* t = referentiel != nullptr ? referentiel->table(id) : nullptr;
  return t != nullptr ? dynamic_cast<T*>(t->ligne(i)) : nullptr;
}

// Every row of the block is present in table `id` and of class T.
template <class T>
bool atteignable(const SourceTables* referentiel, unsigned short id, uint64_t premiere, uint64_t nombre) {
  const Table* t = referentiel != nullptr ? referentiel->table(id) : nullptr;
  if (nombre == 0) return true;
  if (t == nullptr || t->etatTable() != Table::CHARGEE || premiere + nombre > t->nombreLignes()) return false;
  for (uint64_t i = premiere; i < premiere + nombre; ++i)
    if (dynamic_cast<T*>(t->ligne(i)) == nullptr) return false;
  return true;
}

// The trace of a block out of reach; VOD_ERR_TABLE.
inline uint16_t horsTable(unsigned short module, unsigned short id, uint64_t premiere, uint64_t nombre) {
  Trace::ecrire(module, "ERREUR : le bloc de %lu lignes en position %lu sort de la table %03u",
                static_cast<unsigned long>(nombre), static_cast<unsigned long>(premiere), id);
  return vod::VOD_ERR_TABLE;
}

// The rows of a block, in file order, for the queries that list them: 0, or VOD_ERR_TABLE (the
// block out of reach, `resultat` left empty).
template <class T>
uint16_t lignes(const SourceTables* referentiel, unsigned short id, uint64_t premiere, uint64_t nombre,
                std::vector<T*>& resultat) {
  resultat.clear();
  if (!atteignable<T>(referentiel, id, premiere, nombre))
    return horsTable(vod::MODULE_LECTURE, id, premiere, nombre);
  resultat.reserve(nombre);
  for (uint64_t i = premiere; i < premiere + nombre; ++i) resultat.push_back(ligneDe<T>(referentiel, id, i));
  return vod::VOD_OK;
}

// The first row of a reachable block, in file order, in force at `date`: started, and its end
// unset (any part 0), equal or after; none.
template <class T>
T* premierEnVigueur(const SourceTables* referentiel, unsigned short id, uint64_t premiere, uint64_t nombre,
                    const Date& date) {
  for (uint64_t i = premiere; i < premiere + nombre; ++i) {
    T* h = ligneDe<T>(referentiel, id, i);
    if (h == nullptr) return nullptr;
    if (date < h->dateDebut) continue;
    if (!h->dateFin.estRenseigne() || !(h->dateFin < date)) return h;
  }
  return nullptr;
}

// The history in force at `date` of a block of table `id`, traced in the module of the reads:
// 0 with the row, VOD_ERR_HISTORIQUE (with `messageAbsent` when given), or VOD_ERR_TABLE for a
// block out of reach; on failure `resultat` is left untouched.
template <class T>
uint16_t chercherEnVigueur(const SourceTables* referentiel, unsigned short id, uint64_t premiere,
                           uint64_t nombre, const Date& date, T** resultat,
                           const char* messageAbsent = "ERREUR : pas d'historique trouve a la date de reference") {
  if (!atteignable<T>(referentiel, id, premiere, nombre))
    return horsTable(vod::MODULE_LECTURE, id, premiere, nombre);
  T* h = premierEnVigueur<T>(referentiel, id, premiere, nombre, date);
  if (h == nullptr) {
    if (messageAbsent != nullptr) Trace::ecrire(vod::MODULE_LECTURE, "%s", messageAbsent);
    return vod::VOD_ERR_HISTORIQUE;
  }
  *resultat = h;
  return vod::VOD_OK;
}

// The block passes the table control: its number is 0 (refused with `messageNul` when given),
// else it ends within `enfants`. The message of the failure, or none.
inline const char* verifier(uint64_t premiere, uint64_t nombre, const Table* enfants, const char* messageNul,
                            const char* messageDepasse) {
  if (nombre == 0) return messageNul;
  const uint64_t lignes = enfants != nullptr ? enfants->nombreLignes() : 0;
  return premiere + nombre > lignes ? messageDepasse : nullptr;
}

// A block of `nombre` rows from `premiere` lies within `enfants` (a block of no row too, up to
// the table's end).
inline bool dansTable(uint64_t premiere, uint64_t nombre, const Table* enfants) {
  const uint64_t lignes = enfants != nullptr ? enfants->nombreLignes() : 0;
  return premiere + nombre <= lignes;
}

inline void debutControle(const char* classe) {
  Trace::debut(vod::MODULE_CHARGEMENT, "%s::controlerLigne : controle des donnees de la ligne", classe);
}

inline uint16_t finControle(const char* classe, uint16_t statut) {
  Trace::fin(vod::MODULE_CHARGEMENT, "Code retour %s::controlerLigne : 0x%04X", classe, statut);
  return statut;
}

}  // namespace blocs
