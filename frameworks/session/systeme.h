#pragma once
// Systeme: the memory of the frameworks written as classes (the exchange session service and
// the act-coding framework). Blocks come from the system allocator (malloc/free), not from the
// common services' counted allocator: they never cross into kobcommonosx.
//
// This class depends on nothing but the common status codes, so every framework that carries
// it compiles the same two files.
#include <cstddef>
#include <cstdint>

class Systeme {
 public:
  // Obtains `taille` bytes into `pointeur`: 0, or 0xF801 (pointeur then null).
  static uint16_t allouer(void*& pointeur, std::size_t taille);

  template <typename T>
  static uint16_t allouer(T*& pointeur, std::size_t taille) {
    void* p = nullptr;
    const uint16_t statut = allouer(p, taille);
    pointeur = static_cast<T*>(p);
    return statut;
  }

  // Gives the block back; nothing for null.
  static void liberer(void* pointeur);
};
