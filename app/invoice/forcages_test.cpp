#include "forcages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zone_essai_test.h"
#include "zone_groupes.h"

using thelvane::test::GroupeEssai;

namespace {

using thelvane::test::Octets;
using Groupes = std::vector<GroupeEssai>;

Octets octets(const Groupes& groupes) {
  Octets z;
  for (const auto& [id, champs] : groupes) thelvane::test::groupe(z, id, champs);
  return z;
}

// The invoice zone over a buffer of the given capacity (spare bytes filled, so that a write past
// the used length shows).
class Forcages : public ::testing::Test {
 protected:
  void facture(const Groupes& groupes, uint64_t capacite = 4096) {
    const Octets z = octets(groupes);
    tampon_.assign(capacite, 0xA5);
    std::copy(z.begin(), z.end(), tampon_.begin());
    ZoneFacture = {tampon_.data(), capacite, z.size()};
  }
  Octets zone() const { return Octets(tampon_.begin(), tampon_.begin() + ZoneFacture.utilise); }
  void TearDown() override { ZoneFacture = {}; }
  Octets tampon_;
};

TEST(CombinaisonForcages, letters_combine_by_pairs_and_combined_letters_stay) {
  const struct {
    char actuelle, lettre, attendue;
  } cas[] = {
      {'M', 'D', 'O'}, {'D', 'M', 'O'}, {'O', 'N', 'O'}, {'O', 'T', 'O'},
      {'M', 'N', 'P'}, {'N', 'M', 'P'}, {'P', 'D', 'P'},
      {'M', 'S', 'R'}, {'S', 'M', 'R'}, {'R', 'A', 'R'},
      {'S', 'D', 'G'}, {'D', 'S', 'G'}, {'G', 'M', 'G'},
      {'S', 'N', 'H'}, {'N', 'S', 'H'}, {'H', 'D', 'H'},
      {'A', 'D', 'I'}, {'D', 'A', 'I'}, {'I', 'N', 'I'},
      {'A', 'N', 'J'}, {'N', 'A', 'J'}, {'J', 'Y', 'J'},
      {'Y', 'A', 'Y'}, {'Y', 'T', 'Y'}, {'Y', 'M', 'Y'},
      {'D', 'N', 'N'}, {'N', 'D', 'D'}, {'M', 'A', 'A'}, {'A', 'M', 'M'},  // no pair: replaced
      {'M', 'T', 'M'}, {'A', 'U', 'A'}, {'S', 'W', 'S'}, {'N', 'T', 'N'},   // T, U, W never replace
      {'T', 'U', 'U'}, {'U', 'M', 'M'}, {'X', 'T', 'T'}, {'B', 'W', 'W'},   // ... other letters
      {'\0', 'T', 'T'}, {'\0', 'D', 'D'}, {'M', 'M', 'M'}, {'O', 'Y', 'O'},
      {'M', 'Y', 'Y'}, {'5', 'D', 'D'},
  };
  for (const auto& c : cas)
    EXPECT_EQ(Forcage_CombinerLettres(c.actuelle, c.lettre), c.attendue)
        << "'" << c.actuelle << "' then '" << c.lettre << "'";
}

TEST_F(Forcages, the_invoice_forcing_record_keeps_the_combined_and_the_last_letters) {
  facture({{1100, {"0", "0"}}, {1440, {"", "", ""}}, {1511, {"", "N"}}});
  // The referential version (field 3) stays empty without the act-coding framework.
  const struct {
    char lettre;
    std::string combinee, derniere;
  } suite[] = {{'M', "M", "M"}, {'T', "M", "T"}, {'D', "O", "D"}, {'N', "O", "N"}, {'\0', "O", "N"}};
  for (const auto& s : suite) {
    EXPECT_EQ(Facture_NoterForcage(s.lettre), 1);
    EXPECT_EQ(Facture_NoterLettreForcage(s.lettre), 1);
    EXPECT_EQ(zone(), octets({{1100, {"0", "0"}}, {1440, {s.combinee, s.derniere, ""}}, {1511, {"", "N"}}}))
        << s.lettre;
  }
}

TEST_F(Forcages, an_invoice_without_forcing_group_is_left_as_it_was) {
  const Groupes sans_1440 = {{1100, {"0", "0"}}, {1511, {"", "N"}}};
  facture(sans_1440);
  EXPECT_EQ(Facture_NoterForcage('M'), 1);
  EXPECT_EQ(Facture_NoterLettreForcage('M'), 1);
  EXPECT_EQ(zone(), octets(sans_1440));
}

// Two acts: act 1 (1610 occurrence 1) with its 2020, act 2 (1620 occurrence 1) without one,
// then the totals.
Groupes deux_actes() {
  return {{1100, {"0", "0"}},
          {1440, {"", "", ""}},
          {1600, {"1", "1610", "1"}},
          {1610, {"1", "202506150000", "0", "C"}},
          {1820, {"1", "0"}},
          {2020, {"1", ""}},
          {2030, {"1", "P", ""}},
          {1600, {"2", "1620", "1"}},
          {1620, {"2", "202506150000", "IC"}},
          {1910, {"2", "", "", "", "", ""}}};
}

TEST_F(Forcages, an_act_forcing_goes_in_front_of_its_complement_and_once_only) {
  facture(deux_actes());
  Groupes attendu = deux_actes();
  EXPECT_EQ(Acte_NoterForcage(1610, 1, 12, '\0'), 1);
  EXPECT_EQ(zone(), octets(attendu));

  ASSERT_EQ(Acte_NoterForcage(1610, 1, 12, 'A'), 1);
  attendu.insert(attendu.begin() + 5, {2000, {"12", "A"}});
  EXPECT_EQ(zone(), octets(attendu));
  // Forced again: another letter changes nothing, '5' only the letter.
  ASSERT_EQ(Acte_NoterForcage(1610, 1, 40, 'B'), 1);
  EXPECT_EQ(zone(), octets(attendu));
  ASSERT_EQ(Acte_NoterForcage(1610, 1, 40, '5'), 1);
  attendu[5] = {2000, {"12", "5"}};
  EXPECT_EQ(zone(), octets(attendu));

  // The last act has no 2020: at the end of its block, in front of the totals.
  ASSERT_EQ(Acte_NoterForcage(1620, 1, 7, 'N'), 1);
  attendu.insert(attendu.end() - 1, {2000, {"7", "N"}});
  EXPECT_EQ(zone(), octets(attendu));
  // An act that does not exist: nothing.
  ASSERT_EQ(Acte_NoterForcage(1630, 1, 7, 'N'), 1);
  ASSERT_EQ(Acte_NoterForcage(1610, 2, 7, 'N'), 1);
  EXPECT_EQ(zone(), octets(attendu));
}

TEST_F(Forcages, an_act_forcing_without_room_writes_nothing) {
  const Octets z = octets(deux_actes());
  // Room for a group 2000 of rule "1": 3 + 2 + 2 bytes; one byte short refuses it.
  facture(deux_actes(), z.size() + 6);
  const Octets avant = tampon_;
  EXPECT_EQ(Acte_NoterForcage(1610, 1, 1, 'A'), 0);
  EXPECT_EQ(tampon_, avant);
  EXPECT_EQ(ZoneFacture.utilise, z.size());
  facture(deux_actes(), z.size() + 7);
  EXPECT_EQ(Acte_NoterForcage(1610, 1, 1, 'A'), 1);
  EXPECT_EQ(ZoneFacture.utilise, ZoneFacture.capacite);
  // The full zone refuses the letters that would grow the empty forcing record.
  const Octets plein = tampon_;
  EXPECT_EQ(Facture_NoterLettreForcage('M'), 0);
  EXPECT_EQ(Facture_NoterForcage('D'), 0);
  EXPECT_EQ(tampon_, plein);
}

}  // namespace
