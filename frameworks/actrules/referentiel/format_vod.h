#pragma once
// Byte layout of the act-coding reference files, table_v2.vod (the referential, read only) and
// modrefv2.vod (the user's modifications), read by Lecteur and written by Ecrivain.
//
// Header, ASCII, fixed positions up to the comment:
//   0  4  CRC, four hexadecimal digits (capitals when written) of everything from offset 4
//   4  1  separator (a space; any byte when reading)
//   5 12  file name, space-padded ("table_v2.vod" / "modrefv2.vod"), read as a word
//  17  1  separator, a white-space byte
//  18  4  referential version          22 separator
//  23  5  CCAM base version            28 separator
//  29  8  date "YYYYMMDD"              37 separator
//  38  4  minimum software version     42 separator
//  43  5  revision, five digits        48 separator
//  49 10  variant                      59 separator
//  60  .  comment, up to a carriage return; then CR LF 0x1A
//
// Then the tables, each an 11-byte header and its rows:
//   0  3  identifier, three ASCII digits ("000" to "068")
//   3  4  number of rows, big-endian
//   7  4  data size: bytes of the rows that follow, big-endian
// Rows are their fields one after the other, no separator, no length:
//   fixed text n bytes | variable text + NUL (absent: a lone NUL) | unsigned char 1 |
//   short 2 BE | long 4 BE | double 8 packed decimal | date 4 (year 2 BE, month, day)
// In table_v2.vod the act records follow the last table up to the end of the file.
//
// CRC: register R from 0; each byte b enters above it: x = R + b * 65536, then 8 times x = x odd
// ? (x >> 1) ^ 0x8408 : x >> 1; R = x. The value stored is R with its two bytes exchanged:
// "123456789" -> 7F50, "abc" -> ED11.
//
// Packed decimal (8 bytes, 15 nibbles): byte 0 high nibble 1 for a negative value (reading: any
// non-zero), low nibble the first digit; then 14 nibbles, the digits and 0xF for the point: the
// value written "%.*f" with 14 - d decimals (d integer digits, at most 14; with 14 the point
// ends the text). 3.5 -> 03 F5 00 00 00 00 00 00; -12.25 -> 11 2F 25 00 00 00 00 00.
#include <cstddef>
#include <cstdint>

namespace vod::format {

inline constexpr std::size_t TAILLE_CRC = 4;
inline constexpr std::size_t TAILLE_NOM_FICHIER = 12;
inline constexpr std::size_t TAILLE_VERSION = 4;
inline constexpr std::size_t TAILLE_VERSION_BASE = 5;
inline constexpr std::size_t TAILLE_DATE = 8;
inline constexpr std::size_t TAILLE_VERSION_MINIMALE = 4;
inline constexpr std::size_t TAILLE_REVISION = 5;
inline constexpr std::size_t TAILLE_VARIANTE = 10;
inline constexpr long POSITION_VERSION = 18;
inline constexpr long DEBUT_CRC = 4;  // the CRC covers the file from here to its end
inline constexpr char FIN_COMMENTAIRE = '\r';

inline constexpr std::size_t TAILLE_IDENTIFIANT = 3;
inline constexpr std::size_t TAILLE_ENTETE_TABLE = 11;

inline constexpr std::size_t TAILLE_DOUBLE = 8;
inline constexpr int CHIFFRES_DOUBLE = 14;  // digits after the first nibble, point included
inline constexpr uint8_t DEMI_POINT = 0xF;
inline constexpr std::size_t TAILLE_DATE_BINAIRE = 4;

inline constexpr char NOM_REFERENTIEL[] = "table_v2.vod";
inline constexpr char NOM_MODIFICATIONS[] = "modrefv2.vod";

}  // namespace vod::format
