#pragma once
// Coded length (LongueurCodee): how zones of groups and fields write every group and field
// length.
//
//   first byte b      | bytes | length
//   0x00 .. 0x7F      | 1     | b
//   0x80              | 1     | 128 (never written; read as 128 by the common services)
//   0x81 .. 0x84      | 1 + n | the n = b - 0x80 following bytes, big-endian
//   0x85 .. 0xFF      | -     | invalid
//
// Every reader accepts every form; a length whose bytes do not all lie inside the data is
// invalid. The writers choose the form by thresholds: a length L takes the shortest form whose
// threshold L is below. The 5-byte form carries 4 bytes, so a length above 0xFFFFFFFF cannot
// be coded at all and is refused (size 0), never truncated.
//
//   writer               | 2 bytes from | 3 bytes from | 4 bytes from | 5 bytes from
//   common services      | 128          | 255          | 65535        | 0xFFFFFF
//
// So the common writer gives 127 -> 7F, 128 -> 81 80, 254 -> 81 FE, 255 -> 82 00 FF,
// 65535 -> 83 00 FF FF, 0xFFFFFF -> 84 00 FF FF FF.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "octets.h"

namespace mc::longueur_codee {

// The smallest length written on 2, 3, 4 and 5 bytes.
using Seuils = std::array<uint64_t, 4>;

inline constexpr Seuils SEUILS_COMMUNS{128, 255, 65535, 0xFFFFFF};
inline constexpr Seuils SEUILS_APPLICATION{128, 256, 65536, 0x1000000};  // groups data zones of the application

inline constexpr uint64_t LONGUEUR_MAX = 0xFFFFFFFF;
inline constexpr std::size_t TAILLE_MAX = 5;

// Bytes the coded form of `longueur` takes (1 to 5); 0 when it cannot be coded.
constexpr std::size_t taille(uint64_t longueur, const Seuils& seuils = SEUILS_COMMUNS) {
  if (longueur > LONGUEUR_MAX) return 0;
  std::size_t n = 1;
  for (uint64_t seuil : seuils) {
    if (longueur < seuil) break;
    ++n;
  }
  return n;
}

// Writes the coded form of `longueur` at `p` (room for taille() bytes); gives the bytes
// written, 0 (nothing written) when it cannot be coded.
inline std::size_t ecrire(uint8_t* p, uint64_t longueur, const Seuils& seuils = SEUILS_COMMUNS) {
  const std::size_t n = taille(longueur, seuils);
  if (n == 0) return 0;
  if (n == 1) {
    p[0] = static_cast<uint8_t>(longueur);
  } else {
    p[0] = static_cast<uint8_t>(0x80 + (n - 1));
    thelvane::octets::ecrire_be(p + 1, longueur, n - 1);
  }
  return n;
}

struct Lue {
  uint64_t longueur;   // the length
  std::size_t taille;  // bytes of its coded form
};

// Reads the coded length at `offset` of `donnees`; nullopt when the first byte is 0x85 or more
// or when a byte of the coded form lies at or past the end of `donnees`.
inline std::optional<Lue> lire(std::span<const uint8_t> donnees, std::size_t offset) {
  if (offset >= donnees.size()) return std::nullopt;
  const uint8_t b = donnees[offset];
  if (b <= 0x80) return Lue{b, 1};
  if (b > 0x84) return std::nullopt;
  const std::size_t n = b - 0x80u;
  if (donnees.size() - offset <= n) return std::nullopt;
  return Lue{thelvane::octets::lire_be(donnees.data() + offset + 1, n), n + 1};
}

}  // namespace mc::longueur_codee
