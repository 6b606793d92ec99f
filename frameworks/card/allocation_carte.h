#pragma once
// The card access layer's counted allocator and its grow-by-one tables.
//
// Every per-reader table of the layer grows by one element when a reader is added: called with
// n = 1 an allocator creates a table of one element, with n > 1 it resizes the table to n
// elements keeping those already there, then it initialises element n - 1. A failed allocation
// is traced ("Erreur d'allocation mémoire..", reader 0, error level) and leaves the table as it
// was: a failed resize never loses the readers already there. The blocks pass through one seam
// that counts them, so that tests can inject a failure and see that the layer frees what it took.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "statuts_carte.h"

namespace carte {

void* allouer(std::size_t taille);
void* reallouer(void* bloc, std::size_t taille);
void liberer(void* bloc);
// Blocks of the layer alive now.
std::size_t blocs_alloues();

// "Erreur d'allocation mémoire.." at error level for reader 0.
void tracer_echec_allocation();

namespace essai {
struct Allocateur {
  void* (*allouer)(std::size_t) = nullptr;
  void* (*reallouer)(void*, std::size_t) = nullptr;
};
// Null puts the system allocator back.
void remplacer_allocateur(const Allocateur* allocateur);
}  // namespace essai

// Grows `table` to n elements and sets element n - 1 to `neuf`: 0, or 0x99 (table unchanged).
template <typename T>
Statut AllocDyn(uint16_t n, T*& table, const T& neuf, bool tracer_echec = true) {
  if (n == 0) return TOR_ERR_PARAM;
  void* bloc = n == 1 && table == nullptr ? allouer(sizeof(T))
                                          : reallouer(table, static_cast<std::size_t>(n) * sizeof(T));
  if (bloc == nullptr) {
    if (tracer_echec) tracer_echec_allocation();
    return TOR_ERR_MEMOIRE;
  }
  table = static_cast<T*>(bloc);
  std::memcpy(static_cast<void*>(&table[n - 1]), &neuf, sizeof(T));
  return TOR_OK;
}

inline Statut AllocDynUChar(uint16_t n, uint8_t*& t) { return AllocDyn<uint8_t>(n, t, 0); }
inline Statut AllocDynUShort(uint16_t n, uint16_t*& t) { return AllocDyn<uint16_t>(n, t, 0); }
inline Statut AllocDynShort(uint16_t n, int16_t*& t) { return AllocDyn<int16_t>(n, t, 0); }
inline Statut AllocDynInt(uint16_t n, int32_t*& t) { return AllocDyn<int32_t>(n, t, 0); }
inline Statut AllocDynULong(uint16_t n, uint64_t*& t) { return AllocDyn<uint64_t>(n, t, 0); }

// A table of buffer pointers whose new element is a fresh zeroed buffer of `taille` bytes (no
// trace when only that buffer fails; the table has then grown and its new element is null).
Statut AllocDynTableauUChar(uint16_t n, uint8_t**& table, std::size_t taille);
// A table of pointers to `nombre` buffer pointers; the new element gets `nombre` fresh zeroed
// buffers of `taille` bytes.
Statut AllocDynTableau2DimUChar(uint16_t n, uint8_t***& table, std::size_t nombre,
                                std::size_t taille);

}  // namespace carte
