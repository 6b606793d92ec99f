#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "fichier_binaire_format.h"

namespace {

namespace fmt = thelvane::fichier_binaire_format;

// The register as the file format defines it, one bit at a time.
uint16_t crc_bit_a_bit(std::span<const uint8_t> octets) {
  uint16_t r = 0;
  for (uint8_t o : octets)
    for (int bit = 0; bit < 8; ++bit) {
      const bool sortant = (r & 1u) != 0;
      r = static_cast<uint16_t>((r >> 1) | (((o >> bit) & 1u) << 15));
      if (sortant) r ^= 0x8408;
    }
  return static_cast<uint16_t>((r << 8) | (r >> 8));
}

uint16_t crc(std::span<const uint8_t> octets) {
  fmt::Crc16 c;
  c.ajouter(octets);
  return c.valeur();
}

TEST(Crc16, gives_the_check_values_of_the_file_format) {
  const std::string abc = "abc", chiffres = "123456789";
  EXPECT_EQ(crc({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}), 0xED11);
  EXPECT_EQ(crc({reinterpret_cast<const uint8_t*>(chiffres.data()), chiffres.size()}), 0x7F50);
  EXPECT_EQ(crc({}), 0x0000);
}

// Eight bytes at a time and the bytes left one by one agree with the bit-by-bit register, for
// every length around the eight-byte steps and whatever the cuts between the blocks fed.
TEST(Crc16, agrees_with_the_bit_by_bit_register_for_any_length_and_cuts) {
  std::mt19937 alea(1214);
  std::vector<uint8_t> octets(4096 + 13);
  for (auto& o : octets) o = static_cast<uint8_t>(alea());
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 1000u, 4109u}) {
    const std::span<const uint8_t> v(octets.data(), n);
    const uint16_t attendu = crc_bit_a_bit(v);
    EXPECT_EQ(crc(v), attendu) << n;
    fmt::Crc16 par_morceaux;
    for (std::size_t p = 0; p < n;) {
      const std::size_t m = std::min<std::size_t>(n - p, alea() % 23);
      par_morceaux.ajouter(v.subspan(p, m));
      p += m;
    }
    EXPECT_EQ(par_morceaux.valeur(), attendu) << n;
  }
}

// Long runs go through four stripes side by side: any length, blocks of changing sizes fed to
// one register, and the bytes left behind the stripes agree with the bit-by-bit register.
TEST(Crc16, long_runs_cut_in_stripes_agree_with_the_bit_by_bit_register) {
  std::mt19937 alea(67);
  std::vector<uint8_t> octets(300 * 1024 + 29);
  for (auto& o : octets) o = static_cast<uint8_t>(alea());
  for (std::size_t n : {16u * 1024, 16u * 1024 + 5, 65536u + 31, 300u * 1024 + 29}) {
    const std::span<const uint8_t> v(octets.data(), n);
    const uint16_t attendu = crc_bit_a_bit(v);
    EXPECT_EQ(crc(v), attendu) << n;
    fmt::Crc16 par_blocs;
    for (std::size_t p = 0, k = 0; p < n; ++k) {
      const std::size_t m = std::min<std::size_t>(n - p, k % 2 == 0 ? 40000 + k : 20000 - k);
      par_blocs.ajouter(v.subspan(p, m));
      p += m;
    }
    EXPECT_EQ(par_blocs.valeur(), attendu) << n;
  }
}

}  // namespace
