/*
 * Checks the texts read from acts against small zones built in memory, so no invoice being built
 * (ZoneFacture) is needed. The helper builds the usual single-act zone; cases needing another
 * header, act group or second act line write their groups out.
 */
#include "textes_actes.h"

#include <gtest/gtest.h>

#include <string>

#include "zone_essai_test.h"

namespace {

using thelvane::test::zone_essai;

// One 1610 act: header, act group (code, coefficient, flag), then an optional CCAM detail.
std::vector<uint8_t> acte(const char* code, const char* coefficient, const char* drapeau,
                          const char* ccam = nullptr) {
  // Without a CCAM code the group 2100 is left out altogether, not written with an empty field.
  if (ccam == nullptr)
    return zone_essai({{1600, {"1", "1610", "1"}},
                       {1610, {"", "20240115", "", code, "", "", "", coefficient, drapeau}}});
  return zone_essai({{1600, {"1", "1610", "1"}},
                     {1610, {"", "20240115", "", code, "", "", "", coefficient, drapeau}},
                     {2100, {"", ccam}}});
}

// Coefficients are in hundredths: "1025" gives 10.25, and "100" is left out, as is a flag of 1. A
// group 2100 replaces the act's own code, even when that is not "CCAM" ("X" gives ABCD123). Group
// 1620 holds its code in field 3 and its flag in field 5.
TEST(TextesActes, SummaryOfAnAct) {
  struct Cas {
    std::vector<uint8_t> zone;
    const char* attendu;
  } cas[] = {
      {acte("K", "150", "1"), "K 1.5"},
      {acte("K", "100", "1"), "K"},
      {acte("K", "100", "2"), "2 K"},
      {acte("K", "1025", "1"), "K 10.25"},
      {acte("K", "1200", "1"), "K 12"},
      {acte("CCAM", "100", "1", "YYYY0011"), "YYYY001"},
      {acte("X", "100", "3", "ABCD123"), "3 ABCD123"},
      {zone_essai({{1600, {"", "1610", "1"}}, {1610, {"", "", "", "K", "", "", "", "150", "2"}}}),
       ""},
      {zone_essai({{1600, {"1", "1620", "1"}}, {1620, {"", "", "AMI", "", "4"}}}), "4 AMI"},
  };
  for (const auto& k : cas)
    EXPECT_STREQ(Zone_DecrireActe(1, k.zone.data(), k.zone.size()), k.attendu);
}

TEST(TextesActes, CcamCodeStaysInsideTheActsBlock) {
  const auto z = acte("K", "100", "1", "ABCD123");
  EXPECT_STREQ(Acte_LireCodeCCAM(1610, 1, z.data(), z.size()), "ABCD123");
  // The group 2100 follows the second header, so it lies outside the first act's block.
  const auto apres = zone_essai({{1600, {"1", "1610", "1"}},
                                 {1610, {"", "", "", "K"}},
                                 {1600, {"2", "1610", "2"}},
                                 {2100, {"", "ABCD123"}}});
  EXPECT_STREQ(Acte_LireCodeCCAM(1610, 1, apres.data(), apres.size()), "");
  EXPECT_EQ(Acte_EstCCAMZone(1610, 1, apres.data(), apres.size()), 0);
  // The zone has no third group 1610.
  EXPECT_STREQ(Acte_LireCodeCCAM(1610, 3, apres.data(), apres.size()), "");
}

TEST(TextesActes, LongTextsAreCutTo63) {
  const std::string long_code(100, 'C');
  // Uncut, the summary would take 74 characters: 70 of code, then " 1.5".
  const auto z = zone_essai({{1600, {"1", "1610", "1"}},
                             {1610, {"", "", "", long_code.substr(0, 70), "", "", "", "150", "1"}}});
  EXPECT_EQ(std::string(Zone_DecrireActe(1, z.data(), z.size())).size(), 63u);
}

}  // namespace
