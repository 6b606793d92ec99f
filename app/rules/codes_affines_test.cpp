/*
 * Runs Acte_AjouterCodeAffine on a small invoice zone written as text, one group per line with
 * fields split by bars, and compares the whole zone as text afterwards. The fixture points the
 * global ZoneFacture at its own buffer, so facture() has to run before the function under test,
 * and a second call starts a fresh zone. The cases cover the appended group and its count, the
 * limit of fifty, and edits refused for lack of room or of the act.
 */
#include "codes_affines.h"

#include <gtest/gtest.h>

#include <string>

#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

class CodesAffines : public ::testing::Test {
 protected:
  // Two act lines; the second, being entered, is the last one of the zone.
  void facture(const std::string& compte2, uint64_t marge = 4096) {
    // `compte2` lands in field 10 of the second 1610 group, the count of codes; an empty text is
    // an act without codes yet.
    zone_ = depuis_texte("1100||0\n1600|1|1610|1\n1610|1|20260615||B|||||||||||||\n"
                         "1600|2|1610|2\n1610|2|20260615||B||||||" + compte2 + "||||||\n");
    // The used length is taken before the resize, and the zone is set after it because resizing
    // can move the bytes. Capacity exceeds the used length by exactly `marge`.
    const uint64_t utilise = zone_.size();
    zone_.resize(utilise + marge);
    ZoneFacture = ZoneGroupes{zone_.data(), zone_.size(), utilise, 0};
  }
  // ZoneFacture points into zone_, which dies with the fixture, so it is cleared here.
  void TearDown() override { ZoneFacture = ZoneGroupes{}; }
  std::string texte() const { return vers_texte(ZoneFacture.donnees, ZoneFacture.utilise); }

  Octets zone_;
};

TEST_F(CodesAffines, a_code_is_appended_on_eight_digits_and_counted_on_its_act) {
  facture("");
  // The empty count reads 0 and becomes 1, then 2; the second code already has eight digits and
  // gets no zeros.
  ASSERT_EQ(Acte_AjouterCodeAffine(2, 7, 1234), 1);
  ASSERT_EQ(Acte_AjouterCodeAffine(2, 7, 98765432), 1);
  EXPECT_EQ(texte(),
            "1100||0\n1600|1|1610|1\n1610|1|20260615||B|||||||||||||\n"
            "1600|2|1610|2\n1610|2|20260615||B||||||2||||||\n"
            "1710|7|00001234\n1710|7|98765432\n");
}

TEST_F(CodesAffines, the_fifty_first_code_and_codes_below_one_change_nothing) {
  struct Cas {
    const char* compte;
    int32_t code;
    int32_t attendu;
    const char* compte_apres;  // field 10 after; "" unchanged
    bool ajoute;
  };
  const Cas cas[] = {
      {"49", 11, 1, "50", true},  // the fiftieth
      {"50", 11, 0, "50", false},  // the fifty-first refused
      {"99", 11, 0, "99", false},
      {"", 0, 1, "", false},       // nothing to add
      {"3", -5, 1, "3", false},
      {"x", 11, 1, "1", true},     // an unreadable count reads 0
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.compte) + " / " + std::to_string(c.code));
    facture(c.compte);
    const std::string avant = texte();
    EXPECT_EQ(Acte_AjouterCodeAffine(2, 1, c.code), c.attendu);
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    std::string compte;
    if (KOB_Find_field(1610, 2, 10, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0)
      compte.assign(reinterpret_cast<const char*>(d), l);
    EXPECT_EQ(compte, c.compte_apres);
    EXPECT_EQ(KOB_Struct_exists(1710, 1, ZoneFacture.donnees, ZoneFacture.utilise), c.ajoute ? 1 : 0);
    if (!c.ajoute) {
      EXPECT_EQ(texte(), avant);
    }
  }
}

TEST_F(CodesAffines, a_zone_without_room_or_without_the_act_is_left_unchanged) {
  // The group needs 3 + 1 + 1 + 1 + 8 = 14 bytes and the count "10" needs 2 + 4 = 6, so margins 0
  // to 19 are refused and 20 to 23 reach the edit.
  for (uint64_t marge = 0; marge < 24; ++marge) {
    SCOPED_TRACE(marge);
    facture("9", marge);
    const std::string avant = texte();
    const int32_t r = Acte_AjouterCodeAffine(2, 1, 1234);
    if (r == 0) EXPECT_EQ(texte(), avant);
    else EXPECT_EQ(texte(), avant.substr(0, avant.find("||9|")) + "||10||||||\n1710|1|00001234\n");
    EXPECT_LE(ZoneFacture.utilise, ZoneFacture.capacite);
  }
  // With 4096 spare bytes, only the absent third act can cause the refusal.
  facture("");
  const std::string avant = texte();
  EXPECT_EQ(Acte_AjouterCodeAffine(3, 1, 1234), 0);
  EXPECT_EQ(texte(), avant);
}

}  // namespace
