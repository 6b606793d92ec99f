/*
 * Turns numbers and byte buffers into hexadecimal or decimal text and back, and classifies
 * characters. The exported functions are thin wrappers over a few local helpers: one pair of digit
 * readers, a byte reader, a 16-bit reader and a decimal writer. They keep no state and allocate
 * nothing for the caller, who provides output buffers large enough for the result. Bad characters
 * are not reported as errors: they take a defined value. Whether a NUL is added differs between
 * functions, so check it before using a result as a string.
 */
#include "conversions.h"

#include <cstring>
#include <vector>

#include "octets.h"

namespace {

constexpr char HEXA[] = "0123456789ABCDEF";

bool lettre_maj(char c) { return c >= 'A' && c <= 'Z'; }
bool lettre_min(char c) { return c >= 'a' && c <= 'z'; }
bool chiffre(char c) { return c >= '0' && c <= '9'; }

// A half-byte of the byte readers: any other character is F.
int quartet_octet(char c) {
  if (chiffre(c)) return c - '0';
  // 'A' is 65 and gives 10. Letters after F are not refused: 'G' gives 16, and in "G1" 16 * 16 + 1
  // = 257 is cut to the byte 0x01.
  if (lettre_maj(c)) return c - 55;
  if (lettre_min(c)) return c - 87;
  return 0xF;
}

// The digit of the 16-bit readers: -1 for a character that takes its right neighbour's value.
int quartet_court(char c) {
  if (chiffre(c)) return c - '0';
  if (lettre_maj(c)) return c - 55;
  if (lettre_min(c)) return c - 87;
  return -1;
}

// Right-aligned decimal digits of `valeur` on `n` columns.
void decimal(uint64_t valeur, char* sortie, uint16_t n) {
  // Fills from the right: 123 on 5 columns writes 3, 2, 1, 0, 0 and reads "00123", while 255 on 2
  // columns keeps "55". No NUL is written.
  for (uint16_t i = n; i-- > 0;) {
    sortie[i] = static_cast<char>('0' + valeur % 10);
    valeur /= 10;
  }
}

// A null text counts as empty. The output needs (n + 1) / 2 bytes: "ABC" gives AB CF, the missing
// last half-byte being F. The return value is always 0; the count goes to *octets.
uint16_t vers_hexa(const char* texte, uint8_t* sortie, uint16_t* octets) {
  const std::size_t n = texte != nullptr ? std::strlen(texte) : 0;
  uint16_t k = 0;
  for (std::size_t i = 0; i < n; i += 2, ++k) {
    const int haut = quartet_octet(texte[i]);
    const int bas = i + 1 < n ? quartet_octet(texte[i + 1]) : 0xF;
    sortie[k] = static_cast<uint8_t>(haut * 16 + bas);
  }
  if (octets != nullptr) *octets = k;
  return 0;
}

uint16_t hexa_court(const char* texte) {
  const std::size_t n = std::strlen(texte);
  const std::size_t debut = n > 4 ? n - 4 : 0;
  uint16_t valeur = 0;
  int droite = 0;
  int poids = 0;
  // Goes right to left so that a bad character can copy the digit just read: "1?3" gives 3, then
  // 0x30, then 0x100, in all 0x133. A bad character at the far right takes the starting 0.
  for (std::size_t i = n; i-- > debut; ++poids) {
    int q = quartet_court(texte[i]);
    if (q < 0) q = droite;
    droite = q;
    valeur = static_cast<uint16_t>(valeur + (q << (4 * poids)));
  }
  return valeur;
}

}  // namespace

extern "C" {

uint16_t UC_BufHexaToShort(const uint8_t* b) { return thelvane::octets::lire_u16(b); }
uint32_t UC_BufHexaToLong(const uint8_t* b) { return thelvane::octets::lire_u32(b); }
void UC_LongToBufHexa(uint32_t v, uint8_t* b) { thelvane::octets::ecrire_u32(b, v); }

uint8_t UC_BcdToHexa(uint8_t bcd) { return static_cast<uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F)); }

uint32_t UC_BufBcdToLong(const uint8_t* b) {
  uint32_t v = 0;
  // Each byte adds two decimal digits: 12 34 56 78 goes through 12, 1234 and 123456 to 12345678.
  for (int i = 0; i < 4; ++i) v = v * 100 + UC_BcdToHexa(b[i]);
  return v;
}

uint8_t UC_AsciiBcdToChar(const char* t) {
  std::size_t n = 0;
  while (n < 3 && t[n] != '\0') ++n;
  // Starting from "00" makes an empty text 0 and gives a single digit its leading zero: "7" is
  // read as "07".
  char deux[2] = {'0', '0'};
  if (n % 2 == 1) {
    deux[1] = t[0];
  } else if (n != 0) {
    deux[0] = t[0];
    deux[1] = t[1];
  }
  return static_cast<uint8_t>((deux[0] - '0') * 10 + (deux[1] - '0'));
}

// The big-endian number divided by 10 again and again: its remainders are the digits.
void UC_BufHexaToAsciiDeci(const uint8_t* b, uint16_t octets, char* sortie, uint16_t chiffres) {
  // Works on a copy, as the divisions destroy the number. 01 E2 40 (123456) becomes 00 30 39
  // (12345) with remainder 6, the last digit. The remainder is at most 9, so `courant` stays below
  // 2560 and each quotient fits a byte.
  std::vector<uint8_t> nombre(b, b + octets);
  for (uint16_t i = chiffres; i-- > 0;) {
    unsigned reste = 0;
    for (uint8_t& o : nombre) {
      const unsigned courant = reste << 8 | o;
      o = static_cast<uint8_t>(courant / 10);
      reste = courant % 10;
    }
    sortie[i] = static_cast<char>('0' + reste);
  }
  sortie[chiffres] = '\0';
}

void UC_HexaToAsciiDeci(uint8_t v, char* s, uint16_t n) { decimal(v, s, n); }
void UC_ShortToAsciiDeci(uint16_t v, char* s, uint16_t n) { decimal(v, s, n); }

void UC_LongToAsciiDeci(uint64_t v, char* s, uint16_t n) {
  decimal(v, s, n);
  // The buffer needs n + 1 characters, one more than for the two functions above.
  s[n] = '\0';
}

uint32_t UC_BufAsciiDeciTo4Hexa(const char* t, uint8_t* sortie) {
  const std::size_t n = std::strlen(t);
  uint64_t v = 0;
  // Summed in 64 bits because ten digits can reach 9999999999. The conversion below keeps the low
  // 32 bits.
  for (std::size_t i = n > 10 ? n - 10 : 0; i < n; ++i) v = v * 10 + static_cast<uint64_t>(t[i] - '0');
  const auto valeur = static_cast<uint32_t>(v);
  if (sortie != nullptr) UC_LongToBufHexa(valeur, sortie);
  return valeur;
}

uint16_t UC_StringToHexa(const char* t, uint8_t* s, uint16_t* n) { return vers_hexa(t, s, n); }
uint16_t UC_AsciiToHexa(const char* t, uint8_t* s, uint16_t* n) { return vers_hexa(t, s, n); }

uint16_t UC_ToHexa(char* t) {
  const std::size_t n = std::strlen(t);
  // An odd text is completed on the left here, not on the right as in vers_hexa: "ABC" becomes 0A
  // BC. No NUL follows the bytes, so the returned count is the only length.
  const bool impair = n % 2 == 1;
  uint16_t k = 0;
  // Byte k reads characters 2k - 1 and 2k of the odd text (the leading "0" before character 0),
  // which lie at or after k: each is read before it is overwritten.
  for (std::size_t i = 0; i < n; ++k) {
    int haut = 0, bas = 0;
    if (impair && k == 0) {
      bas = quartet_octet(t[0]);
      i = 1;
    } else {
      haut = quartet_octet(t[i]);
      bas = quartet_octet(t[i + 1]);
      i += 2;
    }
    t[k] = static_cast<char>(haut * 16 + bas);
  }
  return k;
}

uint16_t UC_StringHexaToShort(const char* t) { return hexa_court(t); }
uint16_t UC_AsciiHexaToShort(const char* t) { return hexa_court(t); }

void UC_CharToAscii(uint8_t v, char* s) {
  s[0] = HEXA[v >> 4];
  s[1] = HEXA[v & 0xF];
}
void UC_QuartetToAscii(uint8_t q, char* s) { s[0] = HEXA[q & 0xF]; }
void UC_ShortToAscii(uint16_t v, char* s) {
  UC_CharToAscii(static_cast<uint8_t>(v >> 8), s);
  UC_CharToAscii(static_cast<uint8_t>(v), s + 2);
}
void UC_LongToAscii(uint32_t v, char* s) {
  UC_ShortToAscii(static_cast<uint16_t>(v >> 16), s);
  UC_ShortToAscii(static_cast<uint16_t>(v), s + 4);
}
void UC_ShortToStringHexa(uint16_t v, char* s) {
  UC_ShortToAscii(v, s);
  s[4] = '\0';
}
void UC_LongToStringHexa(uint32_t v, char* s) {
  UC_LongToAscii(v, s);
  s[8] = '\0';
}

void UC_BufToAscii(const uint8_t* b, uint16_t n, char* s) {
  for (uint16_t i = 0; i < n; ++i) UC_CharToAscii(b[i], s + 2 * i);
  s[2 * n] = '\0';
}

void UC_HexaToString(const uint8_t* b, uint16_t n, char* s, uint16_t taille) {
  if (taille == 0) return;
  std::size_t k = 0;
  // Only whole bytes are written: with taille 6 two bytes take 4 characters, and a third would
  // need 6 where 5 are free. A taille of 1 gives an empty string.
  for (uint16_t i = 0; i < n && k + 2 <= static_cast<std::size_t>(taille - 1); ++i, k += 2)
    UC_CharToAscii(b[i], s + k);
  s[k] = '\0';
}

// These tests compare ASCII ranges, so accented letters are neither letters nor digits, whatever
// the locale.
uint8_t UC_TestN(char c) { return chiffre(c) ? 1 : 0; }
uint8_t UC_TestAMaj(char c) { return lettre_maj(c) ? 1 : 0; }
uint8_t UC_TestAMin(char c) { return lettre_min(c) ? 1 : 0; }
uint8_t UC_TestA(char c) { return lettre_maj(c) || lettre_min(c) ? 1 : 0; }
uint8_t UC_TestX(char c) { return chiffre(c) || UC_TestA(c) ? 1 : 0; }

}
