/*
 * Keeps one 32-byte key for the whole process in a function-local static that starts as the
 * default and is replaced or reset by the two setters. Readers get a pointer into that static, so
 * a later change shows through a pointer taken earlier.
 */
#include "cle_integrite.h"

#include <array>
#include <cstring>

#include "cryptographie.h"

namespace kob {
namespace {

// The project's default: every installation that sets no key of its own seals with this one.
constexpr std::array<uint8_t, LG_CLE_INTEGRITE> CLE_DEFAUT = {
    0xDF, 0xE5, 0x3F, 0x45, 0x66, 0x4C, 0xD1, 0x08, 0x64, 0x97, 0x90, 0x36, 0x6B, 0x04, 0xAD, 0x64,
    0xF4, 0x1A, 0x69, 0x66, 0x97, 0x5C, 0xF2, 0xAB, 0xDB, 0xC8, 0x69, 0x51, 0xED, 0x48, 0xA3, 0x27};

std::array<uint8_t, LG_CLE_INTEGRITE>& cle() {
  static std::array<uint8_t, LG_CLE_INTEGRITE> c = CLE_DEFAUT;
  return c;
}

int chiffre_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const uint8_t* cle_integrite() { return cle().data(); }

bool definir_cle_integrite_hexa(const char* pcHexa) {
  if (pcHexa == nullptr || std::strlen(pcHexa) != 2 * LG_CLE_INTEGRITE) return false;
  // Digits are decoded into a scratch array, so a bad one found halfway leaves the key in use
  // untouched.
  std::array<uint8_t, LG_CLE_INTEGRITE> nouvelle{};
  for (std::size_t i = 0; i < LG_CLE_INTEGRITE; ++i) {
    const int h = chiffre_hexa(pcHexa[2 * i]);
    const int l = chiffre_hexa(pcHexa[2 * i + 1]);
    if (h < 0 || l < 0) {
      thelvane::cryptographie::effacer(nouvelle.data(), nouvelle.size());
      return false;
    }
    // The first digit is the high half: "3F" gives 3 << 4 | 15 = 0x3F.
    nouvelle[i] = static_cast<uint8_t>(h << 4 | l);
  }
  cle() = nouvelle;
  thelvane::cryptographie::effacer(nouvelle.data(), nouvelle.size());
  return true;
}

void retablir_cle_integrite() { cle() = CLE_DEFAUT; }

}  // namespace kob
