#pragma once
// The multi-block zone of the billing-services framework. Every output zone the framework
// returns, and every zone its codec reads or writes, is a matrix of blocks: the zone's bytes are
// its blocks read in index order, and a group, a coded length or a field may straddle two blocks.
//
// In a zone allocated by the framework every block but the last holds exactly MAXBLOC bytes, the
// last holds the rest, and every block starts zero-filled: the bytes behind the last group
// written stay 0, and a coded length whose first byte is 0 means that no length has been coded
// yet.
#include <cstdint>

namespace kob {

// The largest block of a zone, and the largest size accepted for one input buffer: 2^31 - 1,
// not 2^31.
inline constexpr uint64_t MAXBLOC = 0x7FFFFFFF;

// A zone as a matrix of blocks. The two arrays belong to the caller; the blocks belong to the
// zone and come from, and go back to, the common allocator (MC_Allouer / MC_Liberer).
struct ZData {
  // Handed to an allocation: the capacity (entries the caller's two arrays provide). After
  // allocation: the number of blocks in use. 0: no block (an empty or released zone).
  int16_t sNbZData = 0;
  // Entry i points at block i.
  uint8_t** TZData = nullptr;
  // Size of block i.
  uint64_t* TTailleZone = nullptr;
};

// A place in a ZData. (0, 0) is the start of the zone. One step forward adds 1 to the offset;
// an offset that reaches the size of its block becomes 0 of the next block. A position whose
// block index equals sNbZData lies past the end of the zone.
struct PositionZData {
  uint64_t szPosDansMatrice = 0;  // offset inside the block
  uint16_t usIndiceMatrice = 0;   // block index
};

}  // namespace kob
