// The words of the first-generation patient card: compaction by format, its inverse, and the
// control bits added and removed.
#include "compactage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Octets = std::vector<uint8_t>;

// The data bits of a word stream as "0"/"1", without the control bits.
std::string bits_donnees(const uint8_t* d, uint32_t nombre) {
  std::string s;
  for (uint32_t p = 0; p < nombre; ++p) s += UC_GetBit((p / 30) * 32 + 2 + p % 30, d) ? '1' : '0';
  return s;
}

TEST(Compactage, writes_each_type_in_its_bits_after_the_control_bits) {
  const struct {
    const char* format;
    std::string texte;
    std::string bits;
    uint16_t mots;
    std::string relu;
  } cas[] = {
      {"2A", "AB", "0000100010", 1, "AB"},
      {"2a", "Z'", "1101011101", 1, "Z'"},          // "'" becomes "]" (29)
      {"3A", "- B", "111000000000010", 1, "- B"},   // "-" becomes "\" (28), a space 0
      {"4N", "0912", "0000100100010010", 1, "0912"},
      {"3B", "101", "101", 1, "101"},
      {"1O", "\xC3", "11000011", 1, "\xC3"},
      {"2X", "a@", "100001100000", 1, "A@"},        // 0x61 - 64, 0x40 - 32; read back + 32
      {"8N", "12345678", "00010010001101000101011001111000", 2, "12345678"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.format);
    uint8_t sortie[16];
    uint16_t mots = 0, necessaires = 0;
    ASSERT_EQ(UC_Compactage(2, c.texte.data(), static_cast<uint16_t>(c.texte.size()), c.format,
                            sortie, &mots, &necessaires, sizeof sortie, 0),
              0);
    EXPECT_EQ(mots, c.mots);
    EXPECT_EQ(necessaires, c.mots);
    EXPECT_EQ(bits_donnees(sortie, static_cast<uint32_t>(c.bits.size())), c.bits);
    // Control bits 1 then 0 on every word; the bits past the data stay at 1.
    for (uint16_t m = 0; m < mots; ++m) {
      EXPECT_EQ(UC_GetBit(m * 32u, sortie), 1);
      EXPECT_EQ(UC_GetBit(m * 32u + 1, sortie), 0);
    }
    const uint32_t apres = (mots - 1u) * 32 + 2 + (c.bits.size() - 1) % 30 + 1;
    if (apres < mots * 32u) {
      EXPECT_EQ(UC_GetBit(apres, sortie), 1);
    }

    char texte[32];
    uint16_t lg = 0;
    uint8_t valide = 9;
    ASSERT_EQ(UC_Decompactage(sortie, static_cast<uint16_t>(mots * 4), &valide, c.format, texte,
                              &lg, sizeof texte, 0),
              0);
    EXPECT_EQ(valide, 0);  // the first control bit is 1
    EXPECT_EQ(std::string(texte, lg), c.relu);
  }
}

TEST(Compactage, variable_elements_end_at_their_terminator) {
  const struct {
    const char* nom;
    const char* format;
    std::string texte;
    uint8_t strict;
    uint16_t mots;
    std::string relu;
  } cas[] = {
      // Non-strict A: filled with spaces up to its last position, where "_" goes.
      {"alpha_padded", "#10A2N", "AB_12", 0, 2, "AB_12"},
      // Strict A, or X: the element ends right after the terminator.
      {"alpha_strict", "#10A2N", "AB_12", 1, 1, "AB_12"},
      {"extended", "#10X2N", "ab[12", 0, 1, "AB[12"},
      {"full_without_terminator", "#3A1N", "ABC7", 0, 1, "ABC7"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    uint8_t sortie[16];
    uint16_t mots = 0, necessaires = 0;
    ASSERT_EQ(UC_Compactage(0, c.texte.data(), static_cast<uint16_t>(c.texte.size()), c.format,
                            sortie, &mots, &necessaires, sizeof sortie, c.strict),
              0);
    EXPECT_EQ(mots, c.mots);
    char texte[32];
    uint16_t lg = 0;
    uint8_t valide = 0;
    ASSERT_EQ(UC_Decompactage(sortie, static_cast<uint16_t>(mots * 4), &valide, c.format, texte,
                              &lg, sizeof texte, c.strict),
              0);
    EXPECT_EQ(valide, 1);
    EXPECT_EQ(std::string(texte, lg), c.relu);
  }
}

TEST(Compactage, refuses_bad_formats_short_texts_and_small_outputs) {
  const struct {
    const char* nom;
    const char* format;
    const char* texte;
    uint16_t taille_sortie;
  } cas[] = {
      {"count_zero", "0A", "A", 8},     {"no_count", "A", "A", 8},
      {"unknown_letter", "2Q", "AB", 8}, {"text_ends_first", "3A", "AB", 8},
      {"second_word_does_not_fit", "8N", "12345678", 7},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    uint8_t sortie[8] = {};
    uint16_t mots = 0, necessaires = 0;
    EXPECT_EQ(UC_Compactage(0, c.texte, static_cast<uint16_t>(std::strlen(c.texte)), c.format,
                            sortie, &mots, &necessaires, c.taille_sortie, 0),
              0x80);
  }
  // A word that ends exactly at the output size fits.
  uint8_t sortie[8];
  uint16_t mots = 0, necessaires = 0;
  EXPECT_EQ(UC_Compactage(0, "12345678", 8, "8N", sortie, &mots, &necessaires, 8, 0), 0);
  EXPECT_EQ(mots, 2);

  // Decompaction: input exhausted, output too small.
  char texte[4];
  uint16_t lg = 0;
  uint8_t valide = 0;
  const uint8_t mot[4] = {0x3F, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(UC_Decompactage(mot, 4, &valide, "7A", texte, &lg, sizeof texte, 0), 0x80);
  EXPECT_EQ(UC_Decompactage(mot, 4, &valide, "3A", texte, &lg, 3, 0), 0x80);
  EXPECT_EQ(UC_Decompactage(mot, 4, &valide, "3A", texte, &lg, 4, 0), 0);
}

TEST(Compactage, control_bits_are_added_and_removed_word_by_word) {
  const Octets donnees = {0x12, 0x34, 0x56, 0x78, 0x9A};  // 40 bits: two words
  uint8_t mots_sortie[8];
  uint16_t mots = 0;
  ASSERT_EQ(UC_AjouteVC(1, donnees.data(), 5, mots_sortie, &mots, sizeof mots_sortie), 0);
  EXPECT_EQ(mots, 2);
  EXPECT_EQ(UC_GetBit(0, mots_sortie), 0);
  EXPECT_EQ(UC_GetBit(1, mots_sortie), 1);

  uint8_t retour[8];
  uint16_t lg = 0;
  uint8_t valide = 0;
  ASSERT_EQ(UC_SuppVC(mots_sortie, 8, &valide, retour, &lg, sizeof retour), 0);
  EXPECT_EQ(valide, 1);
  EXPECT_EQ(lg, 8);  // 60 data bits
  EXPECT_EQ(Octets(retour, retour + 5), donnees);
  EXPECT_EQ(retour[5], 0xFF);  // the padding of the second word

  // A word whose first control bit is 1 is valid only with bytes 1 and 2 at FF.
  const uint8_t marque[8] = {0xC0, 0xFF, 0xFF, 0x00, 0x80, 0x12, 0xFF, 0x00};
  ASSERT_EQ(UC_SuppVC(marque, 4, &valide, retour, &lg, sizeof retour), 0);
  EXPECT_EQ(valide, 1);
  ASSERT_EQ(UC_SuppVC(marque, 8, &valide, retour, &lg, sizeof retour), 0);
  EXPECT_EQ(valide, 0);

  // Full outputs.
  EXPECT_EQ(UC_AjouteVC(3, donnees.data(), 5, mots_sortie, &mots, 6), 0x64);
  EXPECT_EQ(mots, 1);
  EXPECT_EQ(UC_SuppVC(mots_sortie, 8, &valide, retour, &lg, 5), 0x64);
  EXPECT_EQ(lg, 5);
  // Empty inputs.
  EXPECT_EQ(UC_AjouteVC(3, donnees.data(), 0, mots_sortie, &mots, 8), 0);
  EXPECT_EQ(mots, 0);
  EXPECT_EQ(UC_SuppVC(mots_sortie, 0, &valide, retour, &lg, 8), 0);
  EXPECT_EQ(lg, 0);
  EXPECT_EQ(valide, 1);
}

TEST(Compactage, counts_words_and_sets_bits_from_the_top_of_byte_zero) {
  EXPECT_EQ(UC_NbMot(0), 0);
  EXPECT_EQ(UC_NbMot(30), 1);
  EXPECT_EQ(UC_NbMot(31), 2);
  EXPECT_EQ(UC_NbMot(60), 2);
  uint8_t d[2] = {0, 0xFF};
  UC_SetBit(0, 1, d);
  UC_SetBit(15, 0, d);
  EXPECT_EQ(d[0], 0x80);
  EXPECT_EQ(d[1], 0xFE);
  EXPECT_EQ(UC_GetBit(8, d), 1);
  EXPECT_EQ(UC_GetBit(15, d), 0);
}

}  // namespace
