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
//   GROUPE <name>             the rows after it, up to the next GROUPE or TABLE, form a block
//                             that a row of another table names with R: or RL:
//   INCLURE <file>            reads another source there (a path beside the including one)
//   ACTE <code>               an act record, after every table; its body is the indented lines
//                             below it, written in order (below)
// Fields: F<n>:"text" (fixed width, spaces after) | V:"text" (variable; V: alone is absent) |
//   C:<0-255> or C:"c" | S:<n> s:<n> (short, unsigned / signed) | L:<n> l:<n> (long) |
//   D:<decimal text> (packed) | J:<YYYYMMDD> (date; 00000000 unset) | X:<hex> (raw bytes) |
//   R:<table>/<group> (two shorts: the block's first row and its number of rows) |
//   RL:<table>/<group> (the same as two longs) | RM:<table>/<group> (a long first row, a short
//   number of rows) | P:<table>/<group> (short: the group's first row, the group not empty) |
//   A:<code> (long: the act record's offset).
// An act body line is fields, optionally after label words (words without ':'), or
// "LISTE <label>", which writes a short count of the "- <fields>" items indented under it; an
// item's own indented lines (fields, lists) follow its fields. The acts follow the last table in
// source order; every offset and block is computed here, never written by hand.
// Quoted texts are UTF-8 turned into Windows-1252, with \xHH for a raw byte, \" and \\.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vodbin {

using Octets = std::vector<uint8_t>;

struct Erreur : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Faults written on purpose, to test the reader. All but the last two keep the CRC right.
struct Defauts {
  std::vector<std::pair<std::string, std::string>> entete;  // header statement replaced
  std::vector<std::string> vider;      // tables written without their rows (their groups empty)
  std::vector<std::string> deborder;   // "<table>/<group>": every block naming it runs one row past
                                       // its table (a P: position names the row just past it)
  std::vector<std::string> sans;       // tables left out
  std::vector<std::string> doubler;    // tables written twice in a row
  std::vector<std::string> ajouter;    // empty tables of these identifiers, before the last table
  std::optional<std::pair<std::string, std::size_t>> deplacer;  // a table moved to this place (from 1)
  std::optional<std::size_t> inverser;                       // byte XOR 0xFF after the CRC
  std::optional<std::size_t> couper;                         // file cut to this size
};

// Reads an included source by the name INCLURE gives.
using Inclusion = std::function<std::string(const std::string&)>;

// The file's bytes from the source text; Erreur on a bad statement.
Octets construire(const std::string& source, const Defauts& defauts = {},
                  const Inclusion& inclure = {});

// The bytes of a line of fields (the LIGNE syntax without R:, RL: and A:).
Octets champs(const std::string& ligne);

// The CRC text stored at offset 0 for `octets` (the whole file, from offset 4 on).
uint16_t crc_fichier(const Octets& octets);

}  // namespace vodbin
