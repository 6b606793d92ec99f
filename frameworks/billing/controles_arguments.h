#pragma once
// Argument checks of kobosx's exported operations, and the resets of their outputs.
//
// Each exported operation checks its outputs first (clearing them), then its inputs, so that
// the outputs are already cleared whichever input check refuses; when its work fails after an
// output was allocated, the reset frees it again. Sizes and lengths are in range when
// 1 <= value <= MAXBLOC (2^31 - 1): `value - 1 < MAXBLOC` on unsigned 64 bits, so 0 is out of
// range like everything above MAXBLOC.
//
// Every check starts with the sibling guard and returns its code untouched, checking, clearing,
// freeing and tracing nothing. Trace lines: category "KOB", module 6, entry/exit/result at
// level 2, refusals at level 5.
//
// Argument forms (the names are those of the trace lines): simple input pDataIn/szTailleDataIn;
// string input pcDataIn; single input zone pZDataIn/szTailleDataIn; multi-block input
// sNbZDataIn/TZDataIn/TTailleZoneIn; single output zone pZDataOut/pszTailleDataOut; multi-block
// output psNbZDataOut (capacity in, blocks used out)/TZDataOut/TTailleZoneOut.
#include <cstdint>

#include "statuts_kob.h"

namespace kob {

// 0, or 0xF802 for a null pointer or a size out of range.
Statut usIAControleParametreEntreeSimple(const uint8_t* pDataIn, uint64_t szTailleDataIn);
// 0, or 0xF802 for a null pointer or a length out of range (the empty string included).
Statut usIAControleParametreEntreeChaine(const char* pcDataIn);
// Copies pcDataIn with its terminator into pcDataOut, whose capacity is szTailleDataOut bytes
// (a null pcDataIn gives the empty string; the empty string is accepted). 0xF802 for a null
// pcDataOut, a length of 2^31 or more, or a text that does not fit with its terminator: the
// output is then untouched.
Statut usIAChaineVideSiEntreeNulle(const char* pcDataIn, char* pcDataOut, uint64_t szTailleDataOut);
// 0, or 0xF803 for a null zone or a size out of range.
Statut usIAControleParametresEntreeMono(const uint8_t* pZDataIn, uint64_t szTailleDataIn);
// Clears each output given (zone pointer null, size 0); 0xF800 when one is missing.
Statut usIAControleParametresSortieMono(uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
// Exactly one block: 0xF802 for another count or a missing array, 0xF803 for a null first
// block or a first size out of range.
Statut usIAControleParametresEntreeMulti(int16_t sNbZDataIn, uint8_t* const* TZDataIn,
                                         const uint64_t* TTailleZoneIn);
// Clears the first *psNbZDataOut entries of each array given when that count is positive;
// 0xF800 for a missing count, a count of 0 or a missing array.
Statut usIAControleParametresSortieMulti(int16_t* psNbZDataOut, uint8_t** TZDataOut,
                                         uint64_t* TTailleZoneOut);
// Frees the zone given (common allocator) and clears both outputs; always 0.
Statut usIARAZParametresSortieMono(uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
// Frees the first *psNbZDataOut blocks, clears their entries and sets the count to 0; nothing
// without a count; always 0.
Statut usIARAZParametresSortieMulti(int16_t* psNbZDataOut, uint8_t** TZDataOut,
                                    uint64_t* TTailleZoneOut);

// True when `taille` is a size the framework accepts for one buffer or block.
bool taille_dans_les_bornes(uint64_t taille);

}  // namespace kob
