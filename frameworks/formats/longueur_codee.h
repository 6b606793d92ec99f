#pragma once
// Coded length (LongueurCodee): how zones of groups and fields, and the variable strings of
// binary table files, write every length.
//
//   first byte b      | bytes | length
//   0x00 .. 0x7F      | 1     | b
//   0x80              | 1     | 128, or 0 for the application (never written)
//   0x81 .. 0x84      | 1 + n | the n = b - 0x80 following bytes, big-endian
//   0x85 .. 0xFF      | -     | invalid: it announces more than four length bytes
//
// Readers. Every reader accepts every form; a length whose bytes do not all lie inside the data
// is invalid. They differ on two first bytes, each rule named below (Lecture):
//
//   reader                                         | lone 0x80 | first byte 0x00
//   common services, sessionosx, binary table files | 128       | length 0 on 1 byte
//   the application's groups data zones             | 0         | length 0 on 1 byte
//   kobosx's zone codec                             | 128       | length 0 on 0 bytes
//
// kobosx builds its output zones in zero-filled blocks and leaves the length slot of a group
// just added as the zero byte behind its id: a first byte 0 there means "no length coded yet",
// so its codec reads it as no byte at all; in a field walk it counts an empty field (the single
// byte 0) as one byte again.
//
// Writers choose the form by thresholds: a length L takes the shortest form whose threshold L is
// below. The 5-byte form carries 4 bytes, so a length above 0xFFFFFFFF cannot be coded at all and
// is refused (size 0), never truncated.
//
//   thresholds      | 2 bytes from | 3 bytes from | 4 bytes from | 5 bytes from
//   SEUILS_COMMUNS  | 128          | 255          | 65535        | 0xFFFFFF
//   SEUILS_PLEINS   | 128          | 256          | 65536        | 0x1000000
//   SEUILS_TARIF    | 127          | 256          | 65536        | 0x1000000
//
// SEUILS_COMMUNS: the common services, sessionosx and kobosx's zone codec. SEUILS_PLEINS (each form
// used as long as the length fits its bytes): the application's groups data zones and the
// variable strings of binary table files. SEUILS_TARIF: the zone helpers of the tariff frameworks,
// which write 127 already in two bytes (81 7F) and read a lone 0x80 as 0 (LECTURE_APPLICATION),
// though their format check refuses that byte.
//
// So the common writer gives 127 -> 7F, 128 -> 81 80, 254 -> 81 FE, 255 -> 82 00 FF,
// 65535 -> 83 00 FF FF, 0xFFFFFF -> 84 00 FF FF FF; the full-byte writer 255 -> 81 FF,
// 256 -> 82 01 00, 65535 -> 82 FF FF, 65536 -> 83 01 00 00. Both stay as they are: zones and
// files already written carry them, and every reader takes both.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "octets.h"

namespace thelvane::longueur_codee {

// The smallest length written on 2, 3, 4 and 5 bytes.
using Seuils = std::array<uint64_t, 4>;

inline constexpr Seuils SEUILS_COMMUNS{128, 255, 65535, 0xFFFFFF};
inline constexpr Seuils SEUILS_PLEINS{128, 256, 65536, 0x1000000};
inline constexpr Seuils SEUILS_TARIF{127, 256, 65536, 0x1000000};

inline constexpr uint64_t LONGUEUR_MAX = 0xFFFFFFFF;
inline constexpr std::size_t TAILLE_MAX = 5;
inline constexpr std::size_t OCTETS_ANNONCES_MAX = 4;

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

// The size a writer counts for `longueur` when it sizes room: beyond 32 bits, the 5-byte form it
// would take (the length itself cannot be written).
constexpr std::size_t taille_comptee(uint64_t longueur, const Seuils& seuils = SEUILS_COMMUNS) {
  return longueur > LONGUEUR_MAX ? TAILLE_MAX : taille(longueur, seuils);
}

// Writes the long form of `longueur` on exactly `taille` bytes (2 to 5): 0x80 + taille - 1, then
// the length big-endian. A length read from outside in a wider form than the writer's keeps that
// width when it is rewritten, so no stray byte is left behind.
inline void ecrire_sur(uint8_t* p, uint64_t longueur, std::size_t taille) {
  p[0] = static_cast<uint8_t>(0x80 + (taille - 1));
  thelvane::octets::ecrire_be(p + 1, longueur, taille - 1);
}

// Writes the coded form of `longueur` at `p` (room for taille() bytes); gives the bytes
// written, 0 (nothing written) when it cannot be coded.
inline std::size_t ecrire(uint8_t* p, uint64_t longueur, const Seuils& seuils = SEUILS_COMMUNS) {
  const std::size_t n = taille(longueur, seuils);
  if (n == 1) p[0] = static_cast<uint8_t>(longueur);
  if (n > 1) ecrire_sur(p, longueur, n);
  return n;
}

// A reader's rule for the two first bytes on which readers differ (table above).
struct Lecture {
  uint64_t longueur_80;     // the length a lone 0x80 gives
  std::size_t taille_zero;  // bytes a first byte 0x00 takes
};

inline constexpr Lecture LECTURE_COMMUNE{128, 1};
inline constexpr Lecture LECTURE_APPLICATION{0, 1};
inline constexpr Lecture LECTURE_KOBOSX{128, 0};

// The number of big-endian bytes a first byte announces after itself: b - 0x80 above 0x80
// (valid up to OCTETS_ANNONCES_MAX), 0 for a one-byte form.
constexpr std::size_t octets_annonces(uint8_t premier) {
  return premier > 0x80 ? premier - 0x80u : 0u;
}

// False for a first byte that announces more than four length bytes (0x85 and above).
constexpr bool premier_valide(uint8_t premier) {
  return octets_annonces(premier) <= OCTETS_ANNONCES_MAX;
}

struct Lue {
  uint64_t longueur;   // the length
  std::size_t taille;  // bytes of its coded form
};

// The length a one-byte form (first byte 0x80 or below) gives under `lecture`; nullopt for a
// first byte that announces following bytes or is invalid.
constexpr std::optional<Lue> forme_courte(uint8_t premier, const Lecture& lecture) {
  if (premier > 0x80) return std::nullopt;
  if (premier == 0x80) return Lue{lecture.longueur_80, 1};
  if (premier == 0) return Lue{0, lecture.taille_zero};
  return Lue{premier, 1};
}

// Reads the coded length at `offset` of `donnees`; nullopt when the first byte is 0x85 or more
// or when a byte of the coded form lies at or past the end of `donnees`.
inline std::optional<Lue> lire(std::span<const uint8_t> donnees, std::size_t offset,
                               const Lecture& lecture = LECTURE_COMMUNE) {
  if (offset >= donnees.size()) return std::nullopt;
  const uint8_t b = donnees[offset];
  if (const auto courte = forme_courte(b, lecture)) return courte;
  if (!premier_valide(b)) return std::nullopt;
  const std::size_t n = octets_annonces(b);
  if (donnees.size() - offset <= n) return std::nullopt;
  return Lue{thelvane::octets::lire_be(donnees.data() + offset + 1, n), n + 1};
}

}  // namespace thelvane::longueur_codee
