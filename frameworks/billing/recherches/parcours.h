#pragma once
// The three ways a reference table is searched, written once for every lookup of kobosx. A
// table is its module-global array and its record count; a null array counts as empty. Every
// index taken from a record (first child, child count) is checked against the count of the table
// it points into: a table file whose counts do not add up answers "not found" or "invalid", never
// a read past an array.
#include <cstdint>

namespace kob::recherche {

// The first record, from `debut` on, that the predicate accepts: its index, or `nombre`.
template <class R, class P>
uint16_t premier(const R* tableau, uint16_t nombre, P accepte, uint16_t debut = 0) {
  if (tableau == nullptr) return nombre;
  for (uint32_t i = debut; i < nombre; ++i)
    if (accepte(tableau[i])) return static_cast<uint16_t>(i);
  return nombre;
}

// Contiguous enumeration: mode 1 makes current the first record with the key (the count when
// there is none); mode 2 makes the record after the current one current and takes it only when
// it has the key. True when a record was taken; `courant` then designates it.
template <class R, class P>
bool enumerer(bool premier_appel, const R* tableau, uint16_t nombre, uint16_t& courant,
              P a_la_cle) {
  if (premier_appel) {
    courant = premier(tableau, nombre, a_la_cle);
  } else if (courant < nombre) {
    ++courant;
  }
  return tableau != nullptr && courant < nombre && a_la_cle(tableau[courant]);
}

// Rank (from 1) among the `compte` children that start at `premier_enfant`, in a child table of
// `nombre` records: the child's index, or -1 when the rank is 0, beyond the count or beyond the
// child table.
inline int32_t enfant(uint32_t premier_enfant, uint32_t compte, uint32_t rang, uint16_t nombre) {
  if (rang == 0 || rang > compte) return -1;
  const uint32_t index = premier_enfant + rang - 1;
  return index < nombre ? static_cast<int32_t>(index) : -1;
}

}  // namespace kob::recherche
