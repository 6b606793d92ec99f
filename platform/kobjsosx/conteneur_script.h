#pragma once
// Compiled-script container ("KJSX"): the form in which script tables carry a script. It holds
// the source text itself, checked, and the engine compiles it when the container is decoded.
// All integers are big-endian.
//
//   offset      size  field
//   0           4     magic "KJSX"
//   4           2     version, 1
//   6           2     flags: bit 0 set = source in UTF-8, clear = source in ISO-8859-1;
//                     other bits 0
//   8           4     source length m, in bytes
//   12          4     CRC-32 (IEEE 802.3, as zlib) of the file name followed by the source
//   16          2     file-name length n, 1 to 255 bytes
//   18          n     file name (bytes 0x20 to 0x7E)
//   18+n        m     source
//   18+n+m      0/1   one pad byte 0 when 18+n+m is odd: the total is even, because script
//                     tables are read back as 16-bit units
//
// Decoding accepts a container only when every field holds and the total is exactly the sum.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace thelvane::kobjs {

inline constexpr char kMagieConteneur[4] = {'K', 'J', 'S', 'X'};
inline constexpr uint16_t kVersionConteneur = 1;
inline constexpr uint16_t kDrapeauSourceUtf8 = 0x0001;
inline constexpr std::size_t kTailleEnteteConteneur = 18;
inline constexpr std::size_t kLongueurNomMax = 255;

// Why a container was refused.
enum class RefusConteneur {
  aucun,
  tronque,           // shorter than its header or than the lengths it announces
  magie,             // not "KJSX"
  version,           // another version
  drapeaux,          // unknown flag bits
  nom,               // empty, too long or not printable ASCII
  longueur,          // total not exactly header + name + source + pad, or odd
  remplissage,       // pad byte not 0
  crc,               // CRC-32 differs
  source,            // UTF-8 flag but the source is not valid UTF-8
};

// A decoded container: views into the bytes that were decoded.
struct ScriptConteneur {
  std::string_view nom_fichier;
  std::string_view source;
  bool source_utf8 = false;
};

// Checks and splits a container; `refus` tells why when the result is empty.
std::optional<ScriptConteneur> decoder_conteneur(std::span<const uint8_t> octets,
                                                 RefusConteneur* refus = nullptr);

// Writes a container (with its pad byte when needed). Empty when the name is not acceptable
// or the source does not fit in 32 bits.
std::optional<std::string> encoder_conteneur(std::string_view nom_fichier, std::string_view source,
                                             bool source_utf8);

// The text of a refusal, as the engine reports it.
const char* texte_refus(RefusConteneur refus);

// CRC-32 of the file name followed by the source.
uint32_t crc_conteneur(std::string_view nom_fichier, std::string_view source);

}  // namespace thelvane::kobjs
