#pragma once
// Fixed-layout bytes (zones, table files, card records) are read and written with these
// big-endian helpers, never by casting structures. The caller has checked that the bytes
// are there; these helpers do no bounds checking of their own.
#include <cstddef>
#include <cstdint>

namespace thelvane::octets {

inline uint16_t lire_u16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t lire_u24(const uint8_t* p) {
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
}

inline uint32_t lire_u32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Reads `n` (0 to 8) bytes as one big-endian unsigned number.
inline uint64_t lire_be(const uint8_t* p, std::size_t n) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

inline void ecrire_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void ecrire_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Writes the low `n` (0 to 8) bytes of `v`, most significant first.
inline void ecrire_be(uint8_t* p, uint64_t v, std::size_t n) {
  for (std::size_t i = n; i > 0; --i) {
    p[i - 1] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace thelvane::octets
