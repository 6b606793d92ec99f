/*
 * Builds the two kinds of identifier as text from random bytes, the message one also from the
 * clock. Both functions draw their bytes first and answer an empty text when the draw fails, so a
 * caller tests the first character. UUID_Generer writes into one static buffer shared by all its
 * callers, Identifiant_Aleatoire into the caller's.
 */
#include "identifiants.h"

#include <cstdint>
#include <cstdio>

#include "crypto_teleservices.h"
#include "horloge.h"

namespace {

// 100-nanosecond intervals from 15 October 1582 to 1 January 1970.
constexpr uint64_t kDecalageGregorien = 0x01B21DD213814000ULL;

struct Identifiants {
  char message[37] = {};
};
Identifiants& identifiants() {
  static Identifiants i;
  return i;
}

// Byte `rang` of `v`, 0 being the lowest: octet(0x1234, 1) is 0x12.
unsigned octet(uint64_t v, int rang) { return static_cast<unsigned>((v >> (8 * rang)) & 0xFF); }

}  // namespace

const char* UUID_Generer() {
  char* texte = identifiants().message;
  uint8_t alea[8] = {};
  if (!thelvane::teleservices::octets_aleatoires(alea, sizeof alea)) {
    texte[0] = '\0';
    return texte;
  }
  const thelvane::runtime::Instant maintenant = thelvane::runtime::horloge_lire();
  // A second holds 10,000,000 intervals and a microsecond 10; the offset then moves the origin
  // from 1970 back to 1582.
  const uint64_t t = static_cast<uint64_t>(maintenant.secondes) * 10000000ULL +
                     static_cast<uint64_t>(maintenant.microsecondes) * 10ULL + kDecalageGregorien;
  // Clock sequence: 14 random bits under the variant 10; node: 6 random bytes.
  std::snprintf(texte, sizeof identifiants().message,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                octet(t, 3), octet(t, 2), octet(t, 1), octet(t, 0), octet(t, 5), octet(t, 4),
                static_cast<unsigned>(((t >> 56) & 0x0F) | 0x10), octet(t, 6),
                static_cast<unsigned>((alea[0] & 0x3F) | 0x80), static_cast<unsigned>(alea[1]),
                static_cast<unsigned>(alea[2]), static_cast<unsigned>(alea[3]),
                static_cast<unsigned>(alea[4]), static_cast<unsigned>(alea[5]),
                static_cast<unsigned>(alea[6]), static_cast<unsigned>(alea[7]));
  return texte;
}

char* Identifiant_Aleatoire(char* tampon) {
  if (tampon == nullptr) return tampon;
  // One 32-bit word per group of four digits, of which the low bits are kept: a fourth word ending
  // in abcd gives 4bcd.
  uint32_t r[8] = {};
  if (!thelvane::teleservices::octets_aleatoires(reinterpret_cast<uint8_t*>(r), sizeof r)) {
    tampon[0] = '\0';
    return tampon;
  }
  // The fifth group is the remainder by 16383, not 16384: from 8000 to bffe.
  std::snprintf(tampon, kTailleIdentifiantAleatoire, "_%04x%04x-%04x-%04x-%04x-%04x%04x%04x",
                r[0] & 0xFFFF, r[1] & 0xFFFF, r[2] & 0xFFFF, (r[3] & 0x0FFF) + 0x4000,
                (r[4] % 16383) + 0x8000, r[5] & 0xFFFF, r[6] & 0xFFFF, r[7] & 0xFFFF);
  return tampon;
}
