#pragma once
// The application's data scrambler: AES-256 over 16-byte blocks, each block under a key of its
// own. The key of block n is the 32-byte base key with (multiplicateur * n + ajout) mod 256 added,
// modulo 256, to every byte. Scrambled data written by one build must read back in every other,
// so the key material below is a setting whose default values never change.
#include <array>
#include <cstdint>

// Key material of the scrambler.
struct ClesBrouilleur {
  std::array<uint8_t, 32> base;  // block base key
  uint8_t multiplicateur;        // block number adjustment: multiplier ...
  uint8_t ajout;                 // ... and addend
};

// The built-in key material (built at run time from constants of the program).
ClesBrouilleur Brouilleur_ClesParDefaut();

// Replaces the key material for the rest of the run. Meant to be called once at start-up, before
// the worker thread exists, with the configured setting (without one, the built-in values hold;
// brouilleur_cles reads the setting). The keys are never written to a trace.
void Brouilleur_DefinirCles(const ClesBrouilleur& cles);

// Scrambles `longueur` bytes in place, blocks numbered from `premierBloc`; the last 1 to 16 bytes
// are zero-padded to a whole block, so the buffer must have room for up to 15 bytes beyond
// `longueur`. Returns the padded length (a multiple of 16, 0 for 0 bytes), 0 also when the cipher
// cannot be set up.
int64_t Brouiller_Blocs(void* tampon, int64_t longueur, int64_t premierBloc);

// Unscrambles every whole 16-byte block of the `longueur` bytes in place (a final partial block
// stays as it is). Returns the number of bytes processed.
int64_t Debrouiller_Blocs(void* tampon, int64_t longueur, int64_t premierBloc);
