/*
 * Locates the historical bytes of a raw answer to reset, and tests a raw answer against three card
 * kinds by comparing bytes at fixed offsets. The two jobs are independent: the tests use neither
 * the analysis nor the pattern table, which holds matching patterns as plain data. No state is
 * kept between calls, so they may come in any order.
 */
#include "atr_carte.h"

#include <algorithm>
#include <cstddef>

namespace carte {

const TypeCarteParATR TableTypesCartesParATR[5] = {
    {17, {0x3B, 0, 0, 0, 0, 0x00, 0x12, 0x25, 0x00, 0x64, 0x80, 0, 0, 0, 0x00, 0x90}, "CPS"},
    {9, {0, 0, 0, 0, 0, 0x09, 0x69, 0x90}, "ORBILE1 SCOT"},
    {9, {0, 0, 0, 0, 0, 0x09, 0x68, 0x90}, "ORBILE 1 DEMO"},
    {9, {0, 0, 0, 0, 0, 0x09, 0x6A, 0x90, 0x00}, "ORBILE1 IGEA"},
    {10, {0, 0, 0, 0, 0, 0, 0x09, 0xEA, 0x90, 0x00}, "ORBILE2"},
};

}  // namespace carte

extern "C" {

void UC_AnalyseAtr(const uint8_t* pucAtr, uint16_t* pusLongueur, const uint8_t** ppucHistoriques,
                   uint16_t* pusNombre) {
  const uint8_t t0 = pucAtr[1];
  std::size_t pos = 2;  // next interface byte
  uint8_t indicateur = t0;
  for (;;) {
    std::size_t presents = 0;
    for (int b = 4; b < 8; ++b)
      if (indicateur & (1u << b)) ++presents;
    const bool td = (indicateur & 0x80) != 0;
    // T0 = 0x9F has bits 4 and 7 set: pos goes from 2 to 4, and TD1 is at index 3.
    pos += presents;
    if (!td || pos > carte::TAILLE_ATR_MAX) break;
    indicateur = pucAtr[pos - 1];  // TDi, the last byte of its group
  }
  // The historical bytes stay inside the ATR's room whatever interface bytes and count a
  // hostile answer announces: a reader of them never runs past its 33 bytes.
  if (pos > carte::TAILLE_ATR_MAX) pos = carte::TAILLE_ATR_MAX;
  const auto nombre =
      static_cast<uint16_t>(std::min<std::size_t>(t0 & 0x0F, carte::TAILLE_ATR_MAX - pos));
  *pusNombre = nombre;
  *ppucHistoriques = pucAtr + pos;
  *pusLongueur = static_cast<uint16_t>(pos + nombre);
}

uint16_t testATRIfV1(const uint8_t* a) {
  // Bit 4 is dropped before comparing, so 0x79 matches like 0x69.
  const uint8_t m = a[6] & static_cast<uint8_t>(~0x10);
  const bool modele = m == (0x69 & ~0x10) || m == (0x68 & ~0x10) || m == (0x6A & ~0x10);
  return a[5] == 0x09 && modele && a[7] == 0x90 && (a[8] & 0x0E) == 0 ? 1 : 0;
}

uint16_t testATRIfV2(const uint8_t* a) {
  // Bit 4 of a[7] is ignored (0xEA or 0xFA); a[9] may be 0x00 or 0x40.
  return a[6] == 0x09 && (a[7] | 0x10) == (0xEA | 0x10) && a[8] == 0x90 && (a[9] & ~0x40) == 0 ? 1 : 0;
}

uint16_t testATRIfCPS(const uint8_t* a) {
  return a[0] == 0x3B && a[5] == 0x00 && a[6] == 0x12 && a[7] == 0x25 && a[8] == 0x00 &&
                 a[9] == 0x64 && a[10] == 0x80 && a[14] == 0x00
             ? 1
             : 0;
}

}
