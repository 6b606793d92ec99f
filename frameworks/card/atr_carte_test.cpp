// ATR analysis and the ATR patterns of the three card kinds.
#include "atr_carte.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Octets = std::vector<uint8_t>;

// The td_chain case follows three groups: T0 = 0x81 moves the position from 2 to 3, the byte 0x81
// at index 2 moves it to 4, and 0x31 at index 3 announces two bytes without a further TD, giving a
// start of 6.
TEST(AtrCarte, finds_the_historical_bytes_after_the_interface_bytes) {
  const struct {
    const char* nom;
    Octets atr;
    uint16_t debut;
    uint16_t nombre;
  } cas[] = {
      {"cps_like", {0x3B, 0x9F, 0x96, 0x80, 0x1F, 0xC6, 0x80, 0x31, 0xE0, 0x73, 0xFE, 0x21, 0x1B,
                    0x63, 0x3A, 0x20, 0x4E, 0x83, 0x00, 0x90, 0x00},
       6, 15},
      {"no_interface_byte", {0x3B, 0x02, 0x14, 0x50}, 2, 2},
      {"all_of_group_one", {0x3B, 0x75, 0x11, 0x22, 0x33, 1, 2, 3, 4, 5}, 5, 5},
      {"td_chain", {0x3B, 0x81, 0x81, 0x31, 0xFE, 0x45, 0xAA}, 6, 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Octets atr = c.atr;
    // Padding to 33 bytes keeps each index the analysis can read inside the vector.
    atr.resize(33);
    uint16_t longueur = 0, nombre = 0;
    const uint8_t* historiques = nullptr;
    UC_AnalyseAtr(atr.data(), &longueur, &historiques, &nombre);
    EXPECT_EQ(nombre, c.nombre);
    EXPECT_EQ(historiques, atr.data() + c.debut);
    EXPECT_EQ(longueur, c.debut + c.nombre);
  }
  // A chain of TDi running past 33 bytes stops there.
  Octets boucle(33, 0x80);
  uint16_t longueur = 0, nombre = 0;
  const uint8_t* historiques = nullptr;
  // Each 0x80 announces one more TD, so the position advances by one per turn; at 34 the loop
  // stops and the position is brought back to 33.
  UC_AnalyseAtr(boucle.data(), &longueur, &historiques, &nombre);
  EXPECT_LE(longueur, 33);
  EXPECT_LE(historiques + nombre, boucle.data() + 33);
  // A chain ending at byte 30 under a count of 15 historical bytes keeps the 3 that remain.
  Octets fin(33, 0x80);
  fin[1] = 0x8F;
  fin[29] = 0x00;
  // The zero at index 29 ends the chain at position 30, leaving min(15, 33 - 30) = 3 bytes.
  UC_AnalyseAtr(fin.data(), &longueur, &historiques, &nombre);
  EXPECT_EQ(historiques, fin.data() + 30);
  EXPECT_EQ(nombre, 3);
  EXPECT_EQ(longueur, 33);
}

TEST(AtrCarte, tests_a_raw_atr_against_each_card_kind) {
  // The zero fill also supplies the 0x00 that the CPS test demands at indexes 5, 8 and 14.
  Octets cps(33, 0);
  for (auto [i, v] : std::vector<std::pair<int, uint8_t>>{
           {0, 0x3B}, {6, 0x12}, {7, 0x25}, {9, 0x64}, {10, 0x80}, {15, 0x90}})
    cps[i] = v;
  Octets v1(33, 0);
  v1[5] = 0x09, v1[6] = 0x79, v1[7] = 0x90, v1[8] = 0xF1;  // 0x69 with bit 4 set, bits 3-1 at 0
  Octets v1_defaut = v1;
  // 0x02 sets one of bits 1 to 3, which the V1 test requires to be clear.
  v1_defaut[8] = 0x02;
  Octets v2(33, 0);
  v2[6] = 0x09, v2[7] = 0xFA, v2[8] = 0x90, v2[9] = 0x40;
  Octets v2_autre = v2;
  // 0x41 differs from the accepted 0x40 by bit 0 alone.
  v2_autre[9] = 0x41;
  const struct {
    const char* nom;
    const Octets& atr;
    uint16_t v1, v2, cps;
  } cas[] = {{"cps", cps, 0, 0, 1},          {"orbile1", v1, 1, 0, 0},
             {"orbile1_defect", v1_defaut, 0, 0, 0}, {"orbile2", v2, 0, 1, 0},
             {"orbile2_other", v2_autre, 0, 0, 0}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(testATRIfV1(c.atr.data()), c.v1);
    EXPECT_EQ(testATRIfV2(c.atr.data()), c.v2);
    EXPECT_EQ(testATRIfCPS(c.atr.data()), c.cps);
  }
  // Each pattern of the table is recognised as its kind.
  EXPECT_EQ(testATRIfCPS(carte::TableTypesCartesParATR[0].motif), 1);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(testATRIfV1(carte::TableTypesCartesParATR[i].motif), 1) << i;
  EXPECT_EQ(testATRIfV2(carte::TableTypesCartesParATR[4].motif), 1);
  EXPECT_STREQ(carte::TableTypesCartesParATR[4].nom, "ORBILE2");
  EXPECT_EQ(carte::TableTypesCartesParATR[0].longueur, 17);
}

}  // namespace
