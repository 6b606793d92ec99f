#pragma once
// The exported allocation pair of kobosx. Every output zone the framework returns is released
// by the caller through KOB_LibererZoneMem, and every input buffer the caller obtained through
// KOB_AllouerZoneMem is released the same way: both sides use the common allocator that the
// framework binds (MC_Allouer / MC_Liberer of kobcommonosx).
#include <cstdint>

#include "export.h"

// *ppvZone receives a block of szTaille bytes (contents not cleared; 0 bytes included): 0;
// 0xF800 for a null address (nothing allocated); 0xF801 when the allocator fails (*ppvZone is
// then null); or the guard's code.
THELVANE_EXPORT uint16_t KOB_AllouerZoneMem(void** ppvZone, uint64_t szTaille);
// Frees a block of KOB_AllouerZoneMem or of an output of the framework (null is ignored): 0, or
// the guard's code (nothing freed).
THELVANE_EXPORT uint16_t KOB_LibererZoneMem(void* pvZone);
