#pragma once
// Sorts of arrays of fixed 1 024-byte text slots (file-name listings, history tables, purge and
// summary lists, files loaded into the portable reader terminal). Each slot holds a terminated
// text of at most 1 023 characters; slots are swapped by copying their 1 024 bytes.
//
// Both are exchange sorts: passes over the n - 1 neighbouring pairs from the first slot to the
// last, each pass over the whole array; an out-of-order pair is swapped and counted; the sort
// ends after the first pass without a swap. Equal elements keep their order. Nothing is done
// for n < 2. The swap count is given back on 16 bits (modulo 65 536).
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kTailleCaseTri = 1024;

// Ascending order of Chaine_Comparer: byte by byte, the first differing bytes taken as signed
// decide, a text ending first comparing as a 0 byte.
uint16_t TrierTableauChaines(char* tableau, int32_t n);

// Decreasing size of the files the paths name, each size read again at every comparison
// (opened for reading through the file slots); a file that cannot be opened counts as 0 bytes.
uint16_t TrierFichiersParTaille(char* tableau, int32_t n);
