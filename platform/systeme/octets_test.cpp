/*
 * Checks the big-endian helpers on one shared buffer, then the Windows-1252 conversion of
 * literals, single bytes and code points.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "cp1252.h"
#include "octets.h"

namespace thelvane {
namespace {

TEST(Octets, big_endian_round_trip_at_every_width) {
  uint8_t b[8] = {};
  octets::ecrire_u16(b, 0xABCD);
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(b[1], 0xCD);
  EXPECT_EQ(octets::lire_u16(b), 0xABCD);
  octets::ecrire_u32(b, 0x01020304);
  EXPECT_EQ(std::memcmp(b, "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(octets::lire_u32(b), 0x01020304u);
  // Only the first three of the four bytes just written are read.
  EXPECT_EQ(octets::lire_u24(b), 0x010203u);
  octets::ecrire_be(b, 0xFFFFFE, 3);
  EXPECT_EQ(std::memcmp(b, "\xFF\xFF\xFE", 3), 0);
  EXPECT_EQ(octets::lire_be(b, 3), 0xFFFFFEu);
  // A width of zero reads no byte and gives 0.
  EXPECT_EQ(octets::lire_be(b, 0), 0u);
}

TEST(Cp1252, accented_literals_become_single_bytes) {
  using namespace cp1252;
  constexpr std::string_view r = "Répertoires"_w1252;
  // The literal has 11 characters but 12 bytes in UTF-8, where 'é' takes two; the size proves the
  // conversion.
  EXPECT_EQ(r.size(), 11u);
  EXPECT_EQ(static_cast<uint8_t>(r[1]), 0xE9);
  EXPECT_STREQ("Paramètres"_w1252.c_str(), "Param\xE8tres");
  EXPECT_STREQ("Fournitures non intègres"_w1252.c_str(), "Fournitures non int\xE8gres");
  // These characters come from the 0x80 to 0x9F table: indexes 0, 28 and 18 give 0x80, 0x9C and
  // 0x92.
  EXPECT_STREQ("€œ’"_w1252.c_str(), "\x80\x9C\x92");
  EXPECT_STREQ("ASCII"_w1252.c_str(), "ASCII");
}

TEST(Cp1252, maps_bytes_and_code_points_both_ways) {
  EXPECT_EQ(cp1252::code_point(0x80), U'\u20AC');
  EXPECT_EQ(cp1252::code_point(0x81), 0u);
  EXPECT_EQ(cp1252::code_point(0xE9), U'\u00E9');
  EXPECT_EQ(cp1252::octet(U'\u0153'), 0x9C);
  EXPECT_EQ(cp1252::octet(U'\u4E2D'), -1);
}

}  // namespace
}  // namespace thelvane
