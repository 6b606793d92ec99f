// Conversions between binary, hexadecimal, BCD and decimal text.
#include "conversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Octets = std::vector<uint8_t>;

// The same four bytes are read both as a binary number and as BCD, so a mix-up of the two readings
// would show.
TEST(Conversions, binary_and_bcd_values) {
  const uint8_t be[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(UC_BufHexaToShort(be), 0x1234);
  EXPECT_EQ(UC_BufHexaToLong(be), 0x12345678u);
  uint8_t sortie[4];
  UC_LongToBufHexa(0xCAFEBABE, sortie);
  EXPECT_EQ(Octets(sortie, sortie + 4), (Octets{0xCA, 0xFE, 0xBA, 0xBE}));
  EXPECT_EQ(UC_BcdToHexa(0x59), 59);
  EXPECT_EQ(UC_BcdToHexa(0x00), 0);
  EXPECT_EQ(UC_BufBcdToLong(be), 12345678u);
  const struct {
    const char* texte;
    // Covers the leading zero given to a single digit and the empty text, which reads as 0.
    uint8_t valeur;
  } bcd[] = {{"7", 7}, {"42", 42}, {"09", 9}, {"", 0}};
  for (const auto& c : bcd) EXPECT_EQ(UC_AsciiBcdToChar(c.texte), c.valeur) << c.texte;
}

TEST(Conversions, decimal_digits_right_aligned_with_leading_zeros) {
  char s[32];
  // The '#' filling shows where a function stops writing: the sixth character must still be '#'
  // after five columns.
  std::memset(s, '#', sizeof s);
  UC_ShortToAsciiDeci(123, s, 5);
  EXPECT_EQ(std::string(s, 6), "00123#");  // no NUL
  UC_HexaToAsciiDeci(255, s, 2);
  EXPECT_EQ(std::string(s, 2), "55");  // digits beyond drop out
  UC_LongToAsciiDeci(9876543210ull, s, 12);
  EXPECT_STREQ(s, "009876543210");
  // 10^18 has 19 digits, so 20 columns leave one leading zero. The value needs the byte-by-byte
  // division over all eight bytes.
  const uint8_t grand[8] = {0x0D, 0xE0, 0xB6, 0xB3, 0xA7, 0x64, 0x00, 0x00};  // 10^18
  UC_BufHexaToAsciiDeci(grand, 8, s, 20);
  EXPECT_STREQ(s, "01000000000000000000");
  const uint8_t nombre[3] = {0x01, 0xE2, 0x40};  // 123456
  UC_BufHexaToAsciiDeci(nombre, 3, s, 4);
  EXPECT_STREQ(s, "3456");
  uint8_t quatre[4];
  EXPECT_EQ(UC_BufAsciiDeciTo4Hexa("0012345678", quatre), 12345678u);
  // 12345678 is 0x00BC614E, written with the high byte first.
  EXPECT_EQ(Octets(quatre, quatre + 4), (Octets{0x00, 0xBC, 0x61, 0x4E}));
  EXPECT_EQ(UC_BufAsciiDeciTo4Hexa("991234567890", quatre), 1234567890u);  // last ten digits
  EXPECT_EQ(UC_BufAsciiDeciTo4Hexa("", quatre), 0u);
}

TEST(Conversions, hexadecimal_texts_read_into_bytes_and_values) {
  const struct {
    const char* texte;
    Octets octets;
  } cas[] = {{"ABC", {0xAB, 0xCF}},  {"0a1B", {0x0A, 0x1B}}, {"", {}},
             {"G1", {0x101 & 0xFF}}, {"?1", {0xF1}}};
  // Both names are run on the same cases, as they must give the same bytes.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    uint8_t sortie[4] = {};
    // Starts at a value no case produces, so a count that was not written would show, also for the
    // empty text.
    uint16_t n = 99;
    EXPECT_EQ(UC_StringToHexa(c.texte, sortie, &n), 0);
    EXPECT_EQ(Octets(sortie, sortie + n), c.octets);
    UC_AsciiToHexa(c.texte, sortie, &n);
    EXPECT_EQ(Octets(sortie, sortie + n), c.octets);
  }
  // The same "ABC" gives AB CF above but 0A BC in place, since here the missing half-byte goes in
  // front.
  char en_place[] = "ABC";
  EXPECT_EQ(UC_ToHexa(en_place), 2);
  EXPECT_EQ(static_cast<uint8_t>(en_place[0]), 0x0A);
  EXPECT_EQ(static_cast<uint8_t>(en_place[1]), 0xBC);
  char pair[] = "3F00";
  // The second byte is 0, so the length can come only from the returned count, not from a search
  // for a NUL.
  EXPECT_EQ(UC_ToHexa(pair), 2);
  EXPECT_EQ(static_cast<uint8_t>(pair[0]), 0x3F);
  EXPECT_EQ(static_cast<uint8_t>(pair[1]), 0x00);

  const struct {
    const char* texte;
    // "1?3" checks that a bad character copies its right neighbour, and "123456" that only the
    // last four digits count.
    uint16_t valeur;
  } courts[] = {{"1A2b", 0x1A2B}, {"123456", 0x3456}, {"F", 0xF}, {"1?3", 0x133}, {"", 0}};
  for (const auto& c : courts) {
    EXPECT_EQ(UC_StringHexaToShort(c.texte), c.valeur) << c.texte;
    EXPECT_EQ(UC_AsciiHexaToShort(c.texte), c.valeur) << c.texte;
  }
}

TEST(Conversions, values_written_in_upper_case_hexadecimal) {
  char s[40];
  // The filling proves that the functions without NUL leave the next character alone.
  std::memset(s, '#', sizeof s);
  UC_CharToAscii(0xA5, s);
  UC_QuartetToAscii(0x0C, s + 2);
  EXPECT_EQ(std::string(s, 4), "A5C#");
  UC_ShortToAscii(0x0BEF, s);
  EXPECT_EQ(std::string(s, 5), "0BEF#");
  UC_LongToAscii(0x0123ABCD, s);
  EXPECT_EQ(std::string(s, 9), "0123ABCD#");
  UC_ShortToStringHexa(0xBEEF, s);
  EXPECT_STREQ(s, "BEEF");
  UC_LongToStringHexa(0xDEADBEEF, s);
  EXPECT_STREQ(s, "DEADBEEF");
  const uint8_t b[3] = {0x00, 0x7F, 0xFE};
  UC_BufToAscii(b, 3, s);
  EXPECT_STREQ(s, "007FFE");
  // Zero bytes must still give a terminated, empty string.
  UC_BufToAscii(b, 0, s);
  EXPECT_STREQ(s, "");
  UC_HexaToString(b, 3, s, 6);  // room for two bytes and the NUL
  EXPECT_STREQ(s, "007F");
  // Seven places are the exact fit: six characters for three bytes, and the NUL.
  UC_HexaToString(b, 3, s, 7);
  EXPECT_STREQ(s, "007FFE");
}

TEST(Conversions, character_tests) {
  const struct {
    char c;
    uint8_t n, maj, min, a, x;
  } cas[] = {{'5', 1, 0, 0, 0, 1}, {'Q', 0, 1, 0, 1, 1}, {'q', 0, 0, 1, 1, 1},
             {'-', 0, 0, 0, 0, 0}, {'\xE9', 0, 0, 0, 0, 0}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(UC_TestN(c.c), c.n);
    EXPECT_EQ(UC_TestAMaj(c.c), c.maj);
    EXPECT_EQ(UC_TestAMin(c.c), c.min);
    EXPECT_EQ(UC_TestA(c.c), c.a);
    EXPECT_EQ(UC_TestX(c.c), c.x);
  }
}

}  // namespace
