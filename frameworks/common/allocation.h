#pragma once
// The shared counted allocator: memory handed across framework boundaries (zone buffers,
// variable strings, version texts, dictionary answers) comes from MC_Allouer and is freed
// by its receiver with MC_Liberer. The counters hold the usable size of the live blocks.
#include <cstddef>
#include <cstdint>

#include "export.h"

THELVANE_EXPORT uint64_t ulMemAllouee;
THELVANE_EXPORT uint64_t ulMaxAlloue;

THELVANE_EXPORT void* MC_Allouer(size_t taille);
THELVANE_EXPORT void* MC_Reallouer(void* bloc, size_t taille);
THELVANE_EXPORT void MC_Liberer(void* bloc);
