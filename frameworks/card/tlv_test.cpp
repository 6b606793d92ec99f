// BER-TLV reading and length building.
#include "tlv.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "statuts_carte.h"

#define FUZZ_EXERCER_SEUL
#include "tlv_fuzz.cpp"

namespace {

using Octets = std::vector<uint8_t>;

// The cases sit on both sides of each change of form: 127 and 128, 255 and 256, then the largest
// 16-bit length.
TEST(Tlv, formats_each_length_in_its_shortest_form) {
  const struct {
    uint16_t longueur;
    Octets attendu;
  } cas[] = {{0, {0x00}},         {127, {0x7F}},           {128, {0x81, 0x80}},
             {255, {0x81, 0xFF}}, {256, {0x82, 0x01, 0x00}}, {0xFFFF, {0x82, 0xFF, 0xFF}}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.longueur);
    // Three bytes hold the longest form, 82 and two length bytes.
    uint8_t sortie[3] = {};
    uint16_t taille = 0;
    // The function returns the size and also stores it in `taille`; both are checked, the second
    // through the bytes compared next.
    EXPECT_EQ(UC_FormateLongueur(c.longueur, sortie, &taille), c.attendu.size());
    EXPECT_EQ(Octets(sortie, sortie + taille), c.attendu);
    // Read back, it is the same length.
    uint16_t relu = 0, taille_relue = 0;
    EXPECT_EQ(UC_AnalyseLongueur(sortie, &relu, &taille_relue), 0);
    EXPECT_EQ(relu, c.longueur);
    EXPECT_EQ(taille_relue, taille);
  }
}

// The elements may stop after their header, because the functions tested compute sizes without
// touching the value: 79 81 90 gives a header of 3 and a total of 3 + 0x90 = 0x93.
TEST(Tlv, reads_tags_lengths_and_element_sizes) {
  const struct {
    const char* nom;
    Octets element;
    uint8_t construit;
    uint16_t taille_tag;
    // Status expected from the two size functions only; UC_AnalyseTag must answer 0 even when the
    // length field is refused.
    uint16_t statut;
    uint16_t entete;
    uint32_t total;
  } cas[] = {
      {"primitive", {0x4F, 0x02, 0xA0, 0x00}, 0, 1, 0, 2, 4},
      {"constructed", {0x79, 0x81, 0x90}, 1, 1, 0, 3, 0x93},
      {"two_byte_tag", {0x5F, 0x20, 0x82, 0x01, 0x00}, 0, 2, 0, 5, 0x105},
      {"three_byte_tag", {0xBF, 0x81, 0x01, 0x00}, 1, 3, 0, 4, 4},
      {"three_length_bytes", {0x4F, 0x83, 0x00, 0x00, 0x01}, 0, 1, 0xA0, 0, 0},
      {"indefinite_length", {0x30, 0x80}, 1, 1, 0xA0, 0, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Starts at 9, neither of the two possible flags, so a flag left unwritten is noticed.
    uint8_t construit = 9;
    uint16_t taille_tag = 0, entete = 0;
    uint32_t total = 0;
    EXPECT_EQ(UC_AnalyseTag(c.element.data(), &construit, &taille_tag), 0);
    EXPECT_EQ(construit, c.construit);
    EXPECT_EQ(taille_tag, c.taille_tag);
    EXPECT_EQ(UC_LgTagLg(c.element.data(), &entete), c.statut);
    EXPECT_EQ(UC_LgTagLgVal(c.element.data(), &total), c.statut);
    // A refused length leaves no sizes to compare.
    if (c.statut == 0) {
      EXPECT_EQ(entete, c.entete);
      EXPECT_EQ(total, c.total);
    }
  }
}

// Covers the choice of occurrence, the descent into constructed elements, and each kind of refusal
// on small hand-made buffers.
TEST(Tlv, finds_the_value_named_by_a_path_of_one_or_two_tags) {
  // 61 { 4F AID1, 50 label }, 61 { 4F AID2 }, 9F 7F primitive
  const Octets donnees = {0x61, 0x08, 0x4F, 0x02, 0xA1, 0xA2, 0x50, 0x02, 'L', '1',
                          0x61, 0x04, 0x4F, 0x02, 0xB1, 0xB2, 0x9F, 0x7F, 0x01, 0x33};
  const Octets carte_aid = {0x79, 0x0A, 0x4F, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    const char* nom;
    // A reference is enough, as both buffers outlive the table.
    const Octets& buffer;
    // Kept apart from the buffer's size so that a case can announce fewer bytes than exist. In
    // cut_value 19 of the 20 bytes are given: the header 9F 7F 01 fits but its one value byte does
    // not.
    std::size_t longueur;
    Octets chemin;
    uint16_t occurrence;
    uint16_t statut;
    Octets valeur;
  } cas[] = {
      {"card_directory", carte_aid, carte_aid.size(), {0x79, 0x4F, 0}, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"card_directory_no_second", carte_aid, carte_aid.size(), {0x79, 0x4F, 0}, 2, 0xA0, {}},
      {"first_of_a_kind", donnees, donnees.size(), {0x61, 0x4F, 0}, 1, 0, {0xA1, 0xA2}},
      {"second_of_a_kind", donnees, donnees.size(), {0x61, 0x4F, 0}, 2, 0, {0xB1, 0xB2}},
      {"third_absent", donnees, donnees.size(), {0x61, 0x4F, 0}, 3, 0xA0, {}},
      {"one_tag_inside_constructed", donnees, donnees.size(), {0x50, 0}, 1, 0, {'L', '1'}},
      {"two_byte_tag", donnees, donnees.size(), {0x9F, 0x7F, 0}, 1, 0, {0x33}},
      {"occurrence_zero", donnees, donnees.size(), {0x61, 0x4F, 0}, 0, 0xA0, {}},
      {"absent_tag", donnees, donnees.size(), {0x5A, 0}, 1, 0xA0, {}},
      {"empty_path", donnees, donnees.size(), {0}, 1, 0xA0, {}},
      // The value would run past the given length: never read.
      {"cut_value", donnees, donnees.size() - 1, {0x9F, 0x7F, 0}, 1, 0xA0, {}},
      {"cut_length_field", carte_aid, 1, {0x79, 0}, 1, 0xA0, {}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const uint8_t* valeur = nullptr;
    uint16_t lg = 0xEEEE;
    EXPECT_EQ(UC_LectureASN(c.buffer.data(), static_cast<uint16_t>(c.longueur), c.chemin.data(),
                            &valeur, &lg, c.occurrence),
              c.statut);
    if (c.statut == 0) {
      // Stops the test here on null, before the pointer is used to build the value.
      ASSERT_NE(valeur, nullptr);
      EXPECT_EQ(Octets(valeur, valeur + lg), c.valeur);
    } else if (c.occurrence == 0) {
      // Occurrence 0 is refused after the output has been set, hence the buffer start and not the
      // initial null.
      EXPECT_EQ(valeur, c.buffer.data());
    }
  }
}

// The fuzz harness over card data cut, bent and made up: every value stays inside the data.
TEST(Tlv, the_card_data_harness_holds_on_damaged_and_random_data) {
  // Laid out as the harness reads it: occurrence 1, path 61 4F ended by 00, then the card data.
  // The last length is written 82 00 01, a longer form than needed that the reader accepts.
  const Octets sain = {0x01, 0x61, 0x4F, 0x00, 0x61, 0x08, 0x4F, 0x02, 0xA1, 0xA2, 0x50, 0x02, 'L',
                       '1', 0x61, 0x04, 0x4F, 0x02, 0xB1, 0xB2, 0x9F, 0x7F, 0x82, 0x00, 0x01, 0x33};
  // The fixed seed makes each run produce the same inputs, so a failing one can be replayed.
  std::mt19937 alea(23);
  for (int essai = 0; essai < 3000; ++essai) {
    Octets entree = sain;
    // The three kinds of input alternate: the sound one cut to 0 to 26 bytes, the sound one with
    // one to three bytes changed, and up to 47 made-up bytes.
    if (essai % 3 == 0) {
      entree.resize(alea() % (sain.size() + 1));
    } else if (essai % 3 == 1) {
      // About half of the replacements are 80 to 83, the values around the limit between accepted
      // and refused length forms.
      for (int n = 1 + alea() % 3; n > 0; --n)
        entree[alea() % entree.size()] = static_cast<uint8_t>(alea() % 2 ? alea() : 0x80 + alea() % 4);
    } else {
      entree.resize(alea() % 48);
      // About a quarter of the bytes are 81 or 82, so that long length fields turn up often.
      for (auto& o : entree) o = static_cast<uint8_t>(alea() % 4 == 0 ? 0x81 + alea() % 2 : alea());
    }
    // The harness checks with abort(), so a broken rule ends the whole test program instead of
    // failing this test alone.
    tlv_fuzz::exercer(entree.data(), entree.size());
  }
}

}  // namespace
