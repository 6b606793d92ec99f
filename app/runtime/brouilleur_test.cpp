/*
 * Checks the block scrambler through its two in-place calls: padded lengths, round trips, fixed
 * expected blocks, and the dependence of a block's result on its number. Buffers are sized for the
 * length rounded up to 16, since scrambling writes its padding past the given length. The key
 * material is process-wide, so the test that replaces it runs under a fixture that puts the
 * built-in keys back, and the others rely on those being in force.
 */
#include "brouilleur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> octets_de(std::string_view texte, std::size_t place) {
  // The 0xEE filler makes zeros found after the text the scrambler's own padding. `place` must be
  // at least the text's length, as the copy does not grow the vector.
  std::vector<uint8_t> v(place, 0xEE);
  std::copy(texte.begin(), texte.end(), v.begin());
  return v;
}

std::string hex(const uint8_t* p, std::size_t n) {
  static const char* chiffres = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += chiffres[p[i] >> 4];
    s += chiffres[p[i] & 15];
  }
  return s;
}

// Restores the built-in keys after a test that changes them.
struct BrouilleurCles : ::testing::Test {
  // Without this, the replaced keys would stay in force for later tests in the same process, and
  // the fixed blocks would no longer match.
  void TearDown() override { Brouilleur_DefinirCles(Brouilleur_ClesParDefaut()); }
};

TEST(Brouilleur, scrambles_to_the_padded_length_and_reads_back_with_zero_padding) {
  struct Cas {
    int64_t longueur;
    int64_t brouille;
  };
  for (const Cas c :
       {Cas{0, 0}, Cas{1, 16}, Cas{15, 16}, Cas{16, 16}, Cas{17, 32}, Cas{100, 112}}) {
    SCOPED_TRACE(c.longueur);
    // Padding adds at most 15 bytes: length 1 grows to 16 and 17 to 32.
    std::vector<uint8_t> donnees(static_cast<std::size_t>(c.longueur) + 15);
    for (std::size_t i = 0; i < donnees.size(); ++i) donnees[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> original(donnees.begin(), donnees.begin() + c.longueur);
    EXPECT_EQ(Brouiller_Blocs(donnees.data(), c.longueur, 0), c.brouille);
    if (c.longueur > 0) {
      EXPECT_NE(std::memcmp(donnees.data(), original.data(), 1), 0);
    }
    EXPECT_EQ(Debrouiller_Blocs(donnees.data(), c.brouille, 0), c.brouille);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), donnees.begin()));
    EXPECT_TRUE(std::all_of(donnees.begin() + c.longueur, donnees.begin() + c.brouille,
                            [](uint8_t o) { return o == 0; }));
  }
}

TEST(Brouilleur, seventeen_bytes_come_back_followed_by_fifteen_zero_bytes) {
  auto donnees = octets_de("ABCDEFGHIJKLMNOPQ", 32);
  ASSERT_EQ(Brouiller_Blocs(donnees.data(), 17, 0), 32);
  ASSERT_EQ(Debrouiller_Blocs(donnees.data(), 32, 0), 32);
  EXPECT_EQ(std::string(donnees.begin(), donnees.begin() + 17), "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(std::count(donnees.begin() + 17, donnees.end(), 0), 15);
}

// Scrambled files of every build must stay readable: the built-in key material never changes.
// The expected blocks were computed apart from this code (AES-256-ECB under the base key plus
// the block's adjustment).
TEST(Brouilleur, built_in_keys_give_the_fixed_blocks_of_the_file_format) {
  // The call overwrites the six filler bytes after the ten digits with zeros, so the expected
  // block is that of the zero-padded text.
  auto bloc0 = octets_de("0123456789", 16);
  ASSERT_EQ(Brouiller_Blocs(bloc0.data(), 10, 0), 16);
  EXPECT_EQ(hex(bloc0.data(), 16), "fa1246ea2312f9f1d7fa6c0138e6a0fe");

  auto bloc1 = octets_de("ABCDEFGHIJKLMNOP", 16);
  ASSERT_EQ(Brouiller_Blocs(bloc1.data(), 16, 1), 16);
  EXPECT_EQ(hex(bloc1.data(), 16), "52248384f4dd4e0322306b9d359805e0");
}

TEST(Brouilleur, every_block_has_its_own_key_from_its_number) {
  std::vector<uint8_t> deux(32, 'x');
  ASSERT_EQ(Brouiller_Blocs(deux.data(), 32, 0), 32);
  // Both halves hold the same text, so only the keys can make them differ: the base key bytes plus
  // 0x3B for block 0, plus 0x9D + 0x3B = 0xD8 for block 1.
  EXPECT_NE(std::memcmp(deux.data(), deux.data() + 16, 16), 0);

  std::vector<uint8_t> seul(16, 'x');
  ASSERT_EQ(Brouiller_Blocs(seul.data(), 16, 1), 16);
  EXPECT_EQ(std::memcmp(seul.data(), deux.data() + 16, 16), 0);
}

// A long buffer is scrambled in one call exactly as block by block under each block's number
// (blocks 256 apart share their key, so the buffer spans several rounds of the 256 keys and
// starts at an odd number), and reads back whole, in one call as block by block.
TEST(Brouilleur, a_long_buffer_gives_the_bytes_of_its_blocks_scrambled_one_by_one) {
  constexpr int64_t kBlocs = 700;
  constexpr int64_t kPremier = 301;
  // 11195 bytes: the last block holds 11 and gets 5 of padding. The 700 blocks make two full
  // rounds of 256 keys and 188 blocks of a third.
  const int64_t longueur = kBlocs * 16 - 5;
  std::vector<uint8_t> entier(static_cast<std::size_t>(kBlocs * 16));
  for (std::size_t i = 0; i < entier.size(); ++i) entier[i] = static_cast<uint8_t>(i * 13 + 5);
  std::vector<uint8_t> par_bloc = entier;
  const std::vector<uint8_t> original(entier.begin(), entier.begin() + longueur);

  ASSERT_EQ(Brouiller_Blocs(entier.data(), longueur, kPremier), kBlocs * 16);
  for (int64_t b = 0; b < kBlocs; ++b)
    ASSERT_EQ(Brouiller_Blocs(par_bloc.data() + b * 16, std::min<int64_t>(16, longueur - b * 16),
                              kPremier + b),
              16);
  EXPECT_EQ(entier, par_bloc);

  ASSERT_EQ(Debrouiller_Blocs(entier.data(), kBlocs * 16, kPremier), kBlocs * 16);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), entier.begin()));
  for (int64_t b = 0; b < kBlocs; ++b)
    ASSERT_EQ(Debrouiller_Blocs(par_bloc.data() + b * 16, 16, kPremier + b), 16);
  // Compares the five padding bytes too, which the check against `original` leaves out.
  EXPECT_EQ(entier, par_bloc);
}

TEST(Brouilleur, a_final_partial_block_is_left_as_it_is) {
  auto donnees = octets_de("ABCDEFGHIJKLMNOPQRS", 32);
  ASSERT_EQ(Brouiller_Blocs(donnees.data(), 16, 0), 16);
  // 19 bytes hold one whole block; "QRS" was never scrambled, so it must still read as plain text.
  EXPECT_EQ(Debrouiller_Blocs(donnees.data(), 19, 0), 16);
  EXPECT_EQ(std::string(donnees.begin(), donnees.begin() + 19), "ABCDEFGHIJKLMNOPQRS");
}

TEST_F(BrouilleurCles, configured_keys_replace_the_built_in_ones) {
  auto avec_defaut = octets_de("0123456789", 16);
  Brouiller_Blocs(avec_defaut.data(), 10, 0);

  ClesBrouilleur autres = Brouilleur_ClesParDefaut();
  // One changed bit in the base key is enough to give block 0 a different key, whatever its
  // adjustment.
  autres.base[0] ^= 1;
  Brouilleur_DefinirCles(autres);
  auto avec_autres = octets_de("0123456789", 16);
  Brouiller_Blocs(avec_autres.data(), 10, 0);
  EXPECT_NE(avec_autres, avec_defaut);
  Debrouiller_Blocs(avec_autres.data(), 16, 0);
  EXPECT_EQ(std::string(avec_autres.begin(), avec_autres.begin() + 10), "0123456789");
}

}  // namespace
