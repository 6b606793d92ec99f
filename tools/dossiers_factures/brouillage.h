#pragma once
// The builder's own scrambler and digests, written from the scrambled-file layout rather than
// with the application's memory files, so that a fault shared by the application's writer and
// reader cannot hide behind its own round trip.
//
// Scrambled file:
//   offset  size  content
//        0     1  0x00
//        1     1  'a'
//        2     1  0x00
//        3    12  plain length, octal ASCII digits, most significant first, zero-filled
//       15     1  0x00
//       16        the plain bytes zero-padded to whole 16-byte blocks, each block n (from 0)
//                 through AES-256 under the base key plus (multiplicateur * n + ajout) mod 256
//                 added to every byte
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dossiers {

struct Cles {
  std::array<uint8_t, 32> base{};
  uint8_t multiplicateur = 0;
  uint8_t ajout = 0;
};

// The project's default key material: the base key is the SHA-256 of the seed text
// "ThelvaneOSX/brouilleur/cle-de-base/1", the adjustment 0x9D * n + 0x3B.
Cles cles_par_defaut();

// The scrambled file of `clair`.
std::string brouiller(std::string_view clair, const Cles& cles);
// The plain content of a scrambled file; nothing when the header is not that of a scrambled
// file or its length does not fit the blocks that follow.
std::optional<std::string> debrouiller(std::string_view fichier, const Cles& cles);
// True when the bytes start with the scrambled file's header mark (0x00 'a' 0x00).
bool est_brouille(std::string_view fichier);

// SHA-256 of the bytes, 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view octets);

}  // namespace dossiers
