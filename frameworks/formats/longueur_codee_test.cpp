/*
 * Checks the writers and readers of coded lengths against fixed tables. Lengths around each change
 * of form are written under both threshold sets and compared byte for byte, then hand-made octets
 * are read under the three reading modes. The last test joins both sides by reading back what each
 * threshold set writes.
 */
#include "longueur_codee.h"

#include <gtest/gtest.h>

#include <vector>

namespace lc = thelvane::longueur_codee;

namespace {

using Octets = std::vector<uint8_t>;

// The buffer starts at the largest size, filled with 0xEE, and is cut to the count ecrire returns,
// so a byte that is counted but not written shows up in the comparison.
Octets ecrit(uint64_t longueur, const lc::Seuils& seuils) {
  Octets o(lc::TAILLE_MAX, 0xEE);
  o.resize(lc::ecrire(o.data(), longueur, seuils));
  return o;
}

TEST(LongueurCodee, each_writer_moves_to_the_next_form_at_its_own_thresholds) {
  struct Cas {
    uint64_t longueur;
    Octets communs;
    Octets pleins;
  };
  // The columns part only at 255, 65535 and 0xFFFFFF: the common thresholds already move to the
  // next form there, with a leading zero byte (82 00 FF), while the full ones still use the
  // shorter form (81 FF).
  const Cas cas[] = {
      {0, {0x00}, {0x00}},
      {127, {0x7F}, {0x7F}},
      {128, {0x81, 0x80}, {0x81, 0x80}},
      {254, {0x81, 0xFE}, {0x81, 0xFE}},
      {255, {0x82, 0x00, 0xFF}, {0x81, 0xFF}},
      {256, {0x82, 0x01, 0x00}, {0x82, 0x01, 0x00}},
      {65534, {0x82, 0xFF, 0xFE}, {0x82, 0xFF, 0xFE}},
      {65535, {0x83, 0x00, 0xFF, 0xFF}, {0x82, 0xFF, 0xFF}},
      {65536, {0x83, 0x01, 0x00, 0x00}, {0x83, 0x01, 0x00, 0x00}},
      {0xFFFFFE, {0x83, 0xFF, 0xFF, 0xFE}, {0x83, 0xFF, 0xFF, 0xFE}},
      {0xFFFFFF, {0x84, 0x00, 0xFF, 0xFF, 0xFF}, {0x83, 0xFF, 0xFF, 0xFF}},
      {0x1000000, {0x84, 0x01, 0x00, 0x00, 0x00}, {0x84, 0x01, 0x00, 0x00, 0x00}},
      {0xFFFFFFFF, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x100000000, {}, {}},  // no coded form: nothing written
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(ecrit(c.longueur, lc::SEUILS_COMMUNS), c.communs) << c.longueur;
    EXPECT_EQ(ecrit(c.longueur, lc::SEUILS_PLEINS), c.pleins) << c.longueur;
    EXPECT_EQ(lc::taille(c.longueur, lc::SEUILS_COMMUNS), c.communs.size()) << c.longueur;
  }
  // A length without a coded form counts as the maximum size here, whereas taille gives 0 for the
  // same value.
  EXPECT_EQ(lc::taille_comptee(0x100000000), lc::TAILLE_MAX);
  EXPECT_EQ(lc::taille_comptee(254), 2u);
}

TEST(LongueurCodee, a_wider_form_keeps_its_width_when_rewritten) {
  Octets o(3);
  // The caller chooses the width: 5 would fit in one byte, but three are asked for, so the value
  // is padded with a zero.
  lc::ecrire_sur(o.data(), 5, 3);
  EXPECT_EQ(o, (Octets{0x82, 0x00, 0x05}));
}

TEST(LongueurCodee, readers_differ_only_on_a_lone_0x80_and_a_first_byte_0) {
  struct Cas {
    Octets octets;
    std::optional<lc::Lue> commune, application, kobosx;
  };
  const Cas cas[] = {
      {{0x00}, lc::Lue{0, 1}, lc::Lue{0, 1}, lc::Lue{0, 0}},
      {{0x7F}, lc::Lue{127, 1}, lc::Lue{127, 1}, lc::Lue{127, 1}},
      {{0x80}, lc::Lue{128, 1}, lc::Lue{0, 1}, lc::Lue{128, 1}},
      {{0x81, 0x80}, lc::Lue{128, 2}, lc::Lue{128, 2}, lc::Lue{128, 2}},
      {{0x84, 0x00, 0x00, 0x01, 0x00}, lc::Lue{256, 5}, lc::Lue{256, 5}, lc::Lue{256, 5}},
      {{0x84, 0x00, 0x00, 0x01}, std::nullopt, std::nullopt, std::nullopt},  // cut by the end
      {{0x85, 0, 0, 0, 0, 0}, std::nullopt, std::nullopt, std::nullopt},     // five bytes
      {{}, std::nullopt, std::nullopt, std::nullopt},
  };
  // Two absent results are equal and one alone is not; the fields are compared only once both
  // exist.
  auto egal = [](const std::optional<lc::Lue>& a, const std::optional<lc::Lue>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return a->longueur == b->longueur && a->taille == b->taille;
  };
  for (const Cas& c : cas) {
    EXPECT_TRUE(egal(lc::lire(c.octets, 0, lc::LECTURE_COMMUNE), c.commune));
    EXPECT_TRUE(egal(lc::lire(c.octets, 0, lc::LECTURE_APPLICATION), c.application));
    EXPECT_TRUE(egal(lc::lire(c.octets, 0, lc::LECTURE_KOBOSX), c.kobosx));
  }
  // octets_annonces only takes the count out of the first byte; premier_valide is what refuses
  // more than four.
  EXPECT_EQ(lc::octets_annonces(0x85), 5u);
  EXPECT_FALSE(lc::premier_valide(0x85));
  EXPECT_TRUE(lc::premier_valide(0x84));
}

TEST(LongueurCodee, every_form_a_writer_gives_reads_back) {
  for (const lc::Seuils* seuils : {&lc::SEUILS_COMMUNS, &lc::SEUILS_PLEINS}) {
    for (uint64_t l : {0ull, 1ull, 127ull, 128ull, 254ull, 255ull, 256ull, 65535ull, 65536ull,
                       0xFFFFFFull, 0x1000000ull, 0xFFFFFFFFull}) {
      const Octets o = ecrit(l, *seuils);
      const auto lu = lc::lire(o, 0);
      ASSERT_TRUE(lu.has_value()) << l;
      EXPECT_EQ(lu->longueur, l);
      EXPECT_EQ(lu->taille, o.size());
    }
  }
}

}  // namespace
