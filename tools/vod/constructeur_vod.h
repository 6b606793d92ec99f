#pragma once
// The builder of the act-coding reference files (table_v2.vod, modrefv2.vod) from a readable
// source, written from the byte layout with tools/tablebin's own CRC and packed-decimal encoders,
// independent of the framework's reader and writer.
//
// Source, one statement a line, '#' starts a comment line:
//   FICHIER <name>            VERSION <4>        BASE <5>         DATE <YYYYMMDD>
//   LOGICIEL <4>              REVISION <n>       VARIANTE <10>    COMMENTAIRE "<text>"
//   TABLE <id> [LIGNES=<n>]   a table; LIGNES states another row count than the rows given
//   LIGNE <field> ...         a row of the current table
// Fields: F<n>:"text" (fixed width, spaces after) | V:"text" (variable; V: alone is absent) |
//   C:<0-255> or C:"c" | S:<n> s:<n> (short, unsigned / signed) | L:<n> l:<n> (long) |
//   D:<decimal text> (packed) | J:<YYYYMMDD> (date; 00000000 unset) | X:<hex> (raw bytes).
// Quoted texts are UTF-8 turned into Windows-1252, with \xHH for a raw byte, \" and \\.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vodbin {

using Octets = std::vector<uint8_t>;

struct Erreur : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Faults written on purpose, to test the reader.
struct Defauts {
  std::vector<std::pair<std::string, std::string>> entete;  // header statement replaced (CRC kept right)
  std::optional<std::size_t> inverser;                       // byte XOR 0xFF after the CRC
  std::optional<std::size_t> couper;                         // file cut to this size
};

// The file's bytes from the source text; Erreur on a bad statement.
Octets construire(const std::string& source, const Defauts& defauts = {});

// The CRC text stored at offset 0 for `octets` (the whole file, from offset 4 on).
uint16_t crc_fichier(const Octets& octets);

}  // namespace vodbin
