#pragma once
// Reading an answer to reset (ATR) and testing it against the ATR patterns of the three card
// kinds, without sending any command to the card.
//
// ATR layout: TS, the format byte T0 (its low four bits: the number of historical bytes; bits 4
// to 7: TA1, TB1, TC1, TD1 present), then the interface bytes, each TDi announcing the next group
// by its bits 4 to 7 (and being the last byte of its group), then the historical bytes and the
// check byte.
#include <cstdint>

extern "C" {

// *pusLongueur: start of the historical bytes plus their count (the check byte not counted);
// *ppucHistoriques: their start; *pusNombre: their count. An ATR is at most 33 bytes: interface
// bytes that would run past them are not read.
void UC_AnalyseAtr(const uint8_t* pucAtr, uint16_t* pusLongueur, const uint8_t** ppucHistoriques,
                   uint16_t* pusNombre);

// 1 when the raw ATR (at least 15 bytes readable) matches the card kind, else 0.
uint16_t testATRIfV1(const uint8_t* pucAtr);
uint16_t testATRIfV2(const uint8_t* pucAtr);
uint16_t testATRIfCPS(const uint8_t* pucAtr);

}

namespace carte {

inline constexpr std::size_t TAILLE_ATR_MAX = 33;

// An ATR pattern of one card kind: the length of the whole ATR, the pattern (only the bytes that
// the card-type guess compares are set) and the kind's name.
struct TypeCarteParATR {
  uint16_t longueur;
  uint8_t motif[TAILLE_ATR_MAX];
  char nom[19];
};
extern const TypeCarteParATR TableTypesCartesParATR[5];

}  // namespace carte
