#pragma once
// Byte layout of a binary table file, shared by the library's reader and writer.
//
// File (offsets from the start; header text is ASCII, one byte a character):
//
//   offset  size  content
//   0       4     protection: kind 1 the CRC as four hexadecimal digits ("%04X" written,
//                 either case read); any other kind "0000"
//   4       1     ' '
//   5       12    file name, padded with blanks (a longer name is cut to 12)
//   17      1     ' '
//   18      4     version                  | each field followed by one blank; the blanks
//   23      5     runtime size (script)    | are written, never checked on reading
//   29      8     date YYYYMMDD            |
//   38      4     minimal reader version   |
//   43      5     reserve 2                |
//   49      10    reserve 3                |
//   60      n     comment, any length, no CR (read into a record room of 200 characters)
//   60+n    3     CR LF 0x1A
//   63+n    ...   the tables, one after another, up to the end of the data
//   L-128   128   kind 2 only: RSA signature of bytes 4 to L-129
//
//   End of the data E: L for kind 1, L - 128 for every other kind.
//
// Table (offsets from the start of the table):
//
//   0    10   name, padded with blanks (a reader also stops at a NUL)
//   10   4    data size: bytes after the column descriptors (big-endian)
//   14   4    record count (big-endian)
//   18   4    reserve, written 0
//   22   1    first descriptor count
//   23   1    second descriptor count
//   24   1    reserve, written 0
//   25   5 x (count1 + count2)   column descriptors, skipped
//   ...  size  the records: typed values in an order their reader knows
//
// Typed values, multi-byte integers big-endian:
//   char 1, short 2, long and size 4 (32-bit), date 4 (year on 2 bytes, then two bytes),
//   double 8 (packed decimal, below), variable string (coded length, then the bytes, no
//   terminator; a null text is the single byte 0), fixed field n bytes, UTF-16 field 2n
//   bytes (little-endian units).
//
// Coded length (longueur_codee.h), written with the full-byte thresholds SEUILS_PLEINS: below
//   128 one byte; otherwise 0x80 + k then the length on k big-endian bytes, k = 1 up to 255, 2
//   up to 65535, 3 up to 16777215, else 4. On reading a first byte of 0x80 or less is the length
//   itself (0x80 reads as 128); above, b - 0x80 gives k, and k above 4 is refused.
//
// Packed decimal double: g, the digits before the point, is floor(log10 |v|) + 1 for |v| >= 1,
//   else 1; g > 14 cannot be stored. |v| is printed with 14 - g decimals ('.' appended when g
//   is 14) and the first 15 characters are kept. Byte 0: sign in the high half (1 negative),
//   first character in the low half; bytes 1 to 7: characters 1 to 14 two by two, the earlier
//   in the high half; a digit is its value, the '.' is 0xF. 1234.5 -> 01 23 4F 50 00 00 00 00,
//   -0.25 -> 10 F2 50 00 00 00 00 00.
//
// CRC (kind 1) of the bytes from offset 4 to the end: a 16-bit register R from 0; for each
//   byte, for each bit from the least significant: o = R & 1; R = (R >> 1) | (bit << 15);
//   if o, R ^= 0x8408. The CRC is R with its two bytes swapped. "abc" -> ED11,
//   "123456789" -> 7F50, no bytes -> 0000.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "longueur_codee.h"

namespace thelvane::fichier_binaire_format {

inline constexpr std::size_t TAILLE_PROTECTION = 4;
inline constexpr std::size_t OFFSET_NOM = 5;
// Widths of the fixed header fields from the file name to reserve 3, each followed by a blank.
inline constexpr std::array<std::size_t, 7> LARGEURS_ENTETE{12, 4, 5, 8, 4, 5, 10};
inline constexpr std::size_t OFFSET_LIBELLE = 60;
inline constexpr std::array<uint8_t, 3> FIN_ENTETE{0x0D, 0x0A, 0x1A};
inline constexpr std::size_t LIBELLE_MAX = 200;

inline constexpr std::size_t TAILLE_NOM_TABLE = 10;
inline constexpr std::size_t TAILLE_ENTETE_TABLE = 25;
inline constexpr std::size_t OFFSET_TAILLE_TABLE = 10;
inline constexpr std::size_t TAILLE_DESCRIPTEUR = 5;

inline constexpr std::size_t TAILLE_SIGNATURE = 128;
inline constexpr std::size_t TAILLE_DOUBLE = 8;
inline constexpr int CHIFFRES_DOUBLE = 14;  // integer digits a double may have

// CRC-16 of the protection field, fed block by block. One step of the register per byte:
// the data byte enters the high byte without reaching bit 0, so only the feedback of the low
// byte needs a table: R' = A(R) ^ (byte << 8), with A(R) = (R >> 8) ^ T[R & 0xFF] linear.
// Two steps give A(A(R)) ^ b0 ^ (b1 << 8) (A(b0 << 8) = b0): the bytes enter as little-endian
// 16-bit words. Eight bytes at a time, R'' = A^8(R) ^ A^6(w0) ^ A^4(w1) ^ A^2(w2) ^ w3, each
// A^k(x) read from two tables (by the low and the high byte of x): only A^8(R) depends on the
// register, the other lookups run beside it.
namespace detail {
constexpr uint16_t pas_crc16(uint16_t r) {
  for (int bit = 0; bit < 8; ++bit) r = (r & 1u) != 0 ? (r >> 1) ^ 0x8408u : r >> 1;
  return r;
}
constexpr std::array<uint16_t, 256> table_crc16() {
  std::array<uint16_t, 256> t{};
  for (unsigned x = 0; x < 256; ++x) t[x] = pas_crc16(static_cast<uint16_t>(x));
  return t;
}
inline constexpr std::array<uint16_t, 256> TABLE_CRC16 = table_crc16();

constexpr uint16_t avancer_crc16(uint16_t r, int pas) {
  for (int i = 0; i < pas; ++i) r = static_cast<uint16_t>((r >> 8) ^ TABLE_CRC16[r & 0xFF]);
  return r;
}
// Tables [k][octet bas / haut][v] = A^(2k+2)(v) and A^(2k+2)(v << 8), k = 0..3.
constexpr std::array<std::array<std::array<uint16_t, 256>, 2>, 4> tables_crc16_par_8() {
  std::array<std::array<std::array<uint16_t, 256>, 2>, 4> t{};
  for (int k = 0; k < 4; ++k)
    for (unsigned v = 0; v < 256; ++v) {
      t[k][0][v] = avancer_crc16(static_cast<uint16_t>(v), 2 * k + 2);
      t[k][1][v] = avancer_crc16(static_cast<uint16_t>(v << 8), 2 * k + 2);
    }
  return t;
}
inline constexpr auto TABLES_CRC16_PAR_8 = tables_crc16_par_8();

// A^n as a 16 x 16 matrix over GF(2): column i is A^n of the register holding bit i alone.
struct Puissance16 {
  std::array<uint16_t, 16> colonnes{};
  uint16_t appliquer(uint16_t r) const {
    uint16_t x = 0;
    for (int i = 0; i < 16; ++i)
      if ((r >> i) & 1u) x = static_cast<uint16_t>(x ^ colonnes[static_cast<std::size_t>(i)]);
    return x;
  }
};
inline Puissance16 composer(const Puissance16& a, const Puissance16& b) {  // a after b
  Puissance16 c;
  for (std::size_t i = 0; i < 16; ++i) c.colonnes[i] = a.appliquer(b.colonnes[i]);
  return c;
}
// A^n, n steps of the register over zero bytes, by squaring.
inline Puissance16 puissance_a(std::size_t n) {
  Puissance16 resultat, carre;
  for (std::size_t i = 0; i < 16; ++i) {
    resultat.colonnes[i] = static_cast<uint16_t>(1u << i);
    carre.colonnes[i] = avancer_crc16(static_cast<uint16_t>(1u << i), 1);
  }
  for (; n > 0; n >>= 1) {
    if ((n & 1u) != 0) resultat = composer(carre, resultat);
    carre = composer(carre, carre);
  }
  return resultat;
}
// Eight bytes at `p` through the register.
inline uint16_t huit_octets(uint16_t r, const uint8_t* p) {
  const auto& t = TABLES_CRC16_PAR_8;
  return static_cast<uint16_t>(t[3][0][r & 0xFF] ^ t[3][1][r >> 8] ^  // A^8(R)
                               t[2][0][p[0]] ^ t[2][1][p[1]] ^        // A^6(w0)
                               t[1][0][p[2]] ^ t[1][1][p[3]] ^        // A^4(w1)
                               t[0][0][p[4]] ^ t[0][1][p[5]] ^        // A^2(w2)
                               (p[6] | (p[7] << 8)));                 // w3
}
}  // namespace detail

class Crc16 {
 public:
  void ajouter(std::span<const uint8_t> octets) {
    uint16_t r = r_;
    const uint8_t* p = octets.data();
    std::size_t n = octets.size();
    if (n >= kSeuilBandes) r = bandes(r, p, n);
    for (; n >= 8; p += 8, n -= 8) r = detail::huit_octets(r, p);
    for (; n > 0; ++p, --n)
      r = static_cast<uint16_t>((r >> 8) ^ (*p << 8) ^ detail::TABLE_CRC16[r & 0xFF]);
    r_ = r;
  }
  uint16_t valeur() const { return static_cast<uint16_t>((r_ << 8) | (r_ >> 8)); }

 private:
  static constexpr std::size_t kBandes = 4;
  static constexpr std::size_t kSeuilBandes = 16 * 1024;

  // A long run is cut into four stripes walked side by side, each register starting from 0:
  // the lookups of one stripe no longer wait for those of another. The register being
  // linear, the register over a stripe then the next is A^L (the first) ^ (the next), L the
  // stripe's length. Kept out of line: inlined into a caller holding a small buffer, the
  // compiler would warn about stripe offsets that such a caller never reaches.
  [[gnu::noinline]] uint16_t bandes(uint16_t r, const uint8_t*& p, std::size_t& n) {
    const std::size_t l = (n / kBandes) & ~std::size_t{7};
    uint16_t b[kBandes] = {r, 0, 0, 0};
    for (std::size_t i = 0; i < l; i += 8)
      for (std::size_t k = 0; k < kBandes; ++k) b[k] = detail::huit_octets(b[k], p + k * l + i);
    if (l != longueur_bandes_) {
      a_l_ = detail::puissance_a(l);
      longueur_bandes_ = l;
    }
    r = b[0];
    for (std::size_t k = 1; k < kBandes; ++k) r = static_cast<uint16_t>(a_l_.appliquer(r) ^ b[k]);
    p += kBandes * l;
    n -= kBandes * l;
    return r;
  }

  uint16_t r_ = 0;
  // A^L of the last stripe length used, computed once for the blocks of a file.
  std::size_t longueur_bandes_ = 0;
  detail::Puissance16 a_l_;
};

// Coded lengths of the variable strings.
inline constexpr const longueur_codee::Seuils& SEUILS_LONGUEUR = longueur_codee::SEUILS_PLEINS;

// The packed decimal form of `v`; nullopt when it has more than 14 integer digits or is not a
// finite number.
inline std::optional<std::array<uint8_t, TAILLE_DOUBLE>> coder_double(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  const double a = std::fabs(v);
  const int g = a >= 1.0 ? static_cast<int>(std::floor(std::log10(a))) + 1 : 1;
  if (g > CHIFFRES_DOUBLE) return std::nullopt;
  char texte[64];
  std::snprintf(texte, sizeof texte, "%.*f", CHIFFRES_DOUBLE - g, a);
  for (char& c : texte)
    if (c == ',') c = '.';
  std::array<uint8_t, 15> demis{};
  std::size_t n = 0;
  for (const char* c = texte; *c != '\0' && n < demis.size(); ++c)
    demis[n++] = *c == '.' ? 0xF : static_cast<uint8_t>(*c - '0');
  if (n < demis.size() && g == CHIFFRES_DOUBLE) demis[n++] = 0xF;
  std::array<uint8_t, TAILLE_DOUBLE> octets{};
  octets[0] = static_cast<uint8_t>(((v < 0 ? 1 : 0) << 4) | demis[0]);
  for (std::size_t i = 1; i < TAILLE_DOUBLE; ++i)
    octets[i] = static_cast<uint8_t>((demis[2 * i - 1] << 4) | demis[2 * i]);
  return octets;
}

// The value of a packed decimal double. The digits are read as one integer, then divided by
// 10 to the number of digits after the point: exact for 14 significant digits.
inline double decoder_double(const uint8_t* octets) {
  std::array<uint8_t, 15> demis{};
  demis[0] = octets[0] & 0x0F;
  for (std::size_t i = 1; i < TAILLE_DOUBLE; ++i) {
    demis[2 * i - 1] = octets[i] >> 4;
    demis[2 * i] = octets[i] & 0x0F;
  }
  std::size_t fin = demis.size();
  if (demis[fin - 1] == 0xF) --fin;  // a trailing point ends the text
  int64_t entier = 0;
  int decimales = 0;
  bool point = false;
  for (std::size_t i = 0; i < fin; ++i) {
    if (demis[i] == 0xF && !point) {
      point = true;
      continue;
    }
    if (demis[i] > 9) break;
    entier = entier * 10 + demis[i];
    if (point) ++decimales;
  }
  constexpr double puissances[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
  const double v = static_cast<double>(entier) / puissances[decimales];
  return octets[0] > 0x0F ? -v : v;
}

}  // namespace thelvane::fichier_binaire_format
