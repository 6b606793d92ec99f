#pragma once
// The two computations of the reference-file format that need no file: the CRC rule and the
// packed decimal form of doubles (layout in format_vod.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vod {

// Continues the CRC register `registre` (0 to start) over the bytes; not yet byte-exchanged.
uint16_t crcRegistre(uint16_t registre, const uint8_t* octets, std::size_t n);
// The value stored in a header: the register with its two bytes exchanged.
inline uint16_t crcStocke(uint16_t registre) {
  return static_cast<uint16_t>((registre << 8) | (registre >> 8));
}
// The stored CRC of an open file from offset 4 to its end: true, or false (value 0) when the
// file cannot be positioned or read.
bool calculerCRC16(std::FILE* fichier, uint16_t& crc);

// The 8 bytes of `valeur`: VOD_OK, or VOD_ERR_ECRITURE when its integer part has more than 14
// digits (after rounding) or it is not a finite number.
uint16_t encoderDouble(double valeur, uint8_t octets[8]);
// The value of 8 packed bytes: VOD_OK, or VOD_ERR_LECTURE when a nibble is not a digit or the
// point (0xA to 0xE, a point first or twice).
uint16_t decoderDouble(const uint8_t octets[8], double& valeur);

}  // namespace vod
