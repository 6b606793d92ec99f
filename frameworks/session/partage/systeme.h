#pragma once
// Systeme: the services the frameworks written as classes (the exchange session service and
// the act-coding framework) take from the system: memory blocks handed to their callers, the
// case-free comparison of identifiers, upper-casing in place and the system preferences folder.
// Blocks come from the system allocator (malloc/free), not from the common services' counted
// allocator: they never cross into kobcommonosx.
//
// This class depends on nothing but the common status codes and the system root, so every
// framework that carries it compiles the same files.
#include <cstddef>
#include <cstdint>
#include <string>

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

  // The system preferences folder "/Library/Preferences", under the system root: always 0.
  static uint16_t lireRepertoireSysteme(std::string& repertoire);

  // Replaces the ASCII letters a to z by their capitals, in place; other bytes stay.
  static char* uprstr(char* texte);

  // Compares two identifiers with a to z folded to A to Z, byte by byte, the terminating NUL
  // included: the difference of the first two differing folded bytes taken as signed 8-bit
  // values (so a prefix sorts first), 0 when equal.
  static int comparerIdentifiant(const char* a, const char* b);
};
