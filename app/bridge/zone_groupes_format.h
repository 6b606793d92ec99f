#pragma once
// Coded lengths of the application's groups data zones.
//
//   first byte b   | bytes | length
//   0x00 .. 0x7F   | 1     | b
//   0x80           | 1     | 0 (never written)
//   0x81 .. 0x84   | 1 + n | the n = b - 0x80 following bytes, big-endian
//   0x85 .. 0xFF   | -     | malformed (more than four length bytes)
//
//   writer        | 2 bytes from | 3 bytes from | 4 bytes from | 5 bytes from
//   application   | 128          | 256          | 65536        | 0x1000000
//
// So 127 -> 7F, 128 -> 81 80, 255 -> 81 FF, 256 -> 82 01 00, 65535 -> 82 FF FF,
// 65536 -> 83 01 00 00. The frameworks' readers take every form this writer gives; a length
// above 0xFFFFFFFF has no coded form. The common services' writer (longueur_codee.h) moves at
// 255, 65535 and 0xFFFFFF instead; both stay as they are.
#include <cstdint>
#include <optional>
#include <span>

#include "../../frameworks/common/longueur_codee.h"

namespace zone_groupes {

namespace lc = mc::longueur_codee;

// Bytes of the coded form of `longueur`; 0 when it has none.
constexpr uint64_t taille_longueur(uint64_t longueur) {
  return lc::taille(longueur, lc::SEUILS_APPLICATION);
}

// Writes the coded form at `p` (room for taille_longueur bytes); the bytes written.
inline uint64_t ecrire_longueur(uint8_t* p, uint64_t longueur) {
  return lc::ecrire(p, longueur, lc::SEUILS_APPLICATION);
}

// The coded length at `offset` of `octets`; nullopt when its first byte is above 0x84 or when
// one of its bytes lies at or past the end of `octets`.
inline std::optional<lc::Lue> lire_longueur(std::span<const uint8_t> octets, uint64_t offset) {
  if (offset < octets.size() && octets[offset] == 0x80) return lc::Lue{0, 1};
  return lc::lire(octets, offset);
}

}  // namespace zone_groupes
