// The entity and translation-table lookups over the norm's tables (fixtures/norme/kob:
// entites.txt, traduction.txt).
#include "recherches_entites.h"

#include <gtest/gtest.h>

#include <vector>

#include "essai_recherches.h"

namespace {

using kob::test::TablesNorme;

TEST_F(TablesNorme, entities_by_level_and_by_number) {
  uint16_t ouverture = 0, fermeture = 0;
  uint8_t lg_ouverture = 0, lg_fermeture = 0;
  ASSERT_EQ(usGTGetParamTblNivEntite(2, &ouverture, &lg_ouverture, &fermeture, &lg_fermeture), 0);
  EXPECT_EQ(std::vector<int>({ouverture, lg_ouverture, fermeture, lg_fermeture}),
            std::vector<int>({20, 14, 29, 3}));
  EXPECT_EQ(usGTGetParamTblNivEntite(127, &ouverture, &lg_ouverture, &fermeture, &lg_fermeture),
            1);
  uint8_t niveau = 0, lg = 0;
  ASSERT_EQ(usGTGetParamTblEntite(19, &niveau, &lg), 0);
  EXPECT_EQ(niveau, 1);
  EXPECT_EQ(lg, 9) << "the closing length";
  EXPECT_EQ(usGTGetParamTblEntite(5, &niveau, &lg), 1);
  EXPECT_TRUE(bGTGetIfEntiteValide(39));
  EXPECT_FALSE(bGTGetIfEntiteValide(40));
}

TEST_F(TablesNorme, entity_fields_by_number) {
  uint8_t nb = 0;
  ASSERT_EQ(usGTGetNbChampEntite(20, &nb), 0);
  EXPECT_EQ(nb, 2);
  uint8_t pos = 0, lg = 0, sortie = 0;
  ASSERT_EQ(usGTGetFormatEntite(20, 2, &pos, &lg, &sortie), 0);
  EXPECT_EQ(std::vector<int>({pos, lg, sortie}), std::vector<int>({0, 8, 6}));
  for (uint8_t champ : {0, 129}) EXPECT_EQ(usGTGetFormatEntite(20, champ, &pos, &lg, &sortie), 1);
  // Field 128 of the last entity lies past table 401: not found, no read past it.
  EXPECT_EQ(usGTGetFormatEntite(30, 128, &pos, &lg, &sortie), 1);
  EXPECT_EQ(usGTGetFormatEntite(31, 1, &pos, &lg, &sortie), 1);
}

TEST_F(TablesNorme, translation_groups_conditions_and_assignments) {
  uint16_t indice = 0;
  EXPECT_TRUE(bGTGetIndTrdGrp(52, 1, 2, &indice));
  EXPECT_EQ(indice, 3);
  EXPECT_FALSE(bGTGetIndTrdGrp(52, 1, 1, &indice));
  EXPECT_TRUE(bGTGetIndiceGrp(110, &indice));
  EXPECT_EQ(indice, 2);
  EXPECT_FALSE(bGTGetIndiceGrp(111, &indice));

  uint8_t pos = 0, lg = 0, nb = 0, premier = 0, test = 0;
  ASSERT_EQ(usTrdGetInfoCond(2, &pos, &lg, &nb, &premier, &test), 0);
  EXPECT_EQ(std::vector<int>({pos, lg, nb, premier, test}), std::vector<int>({1, 5, 1, 2, 0}));
  EXPECT_EQ(usTrdGetInfoCond(g_usNbTrdCond, &pos, &lg, &nb, &premier, &test), 1);

  uint8_t nb_aff = 0;
  uint16_t premiere = 0;
  ASSERT_EQ(usGTGetTrdGrp(1, &nb_aff, &premiere), 0);
  EXPECT_EQ(nb_aff, 3);
  EXPECT_EQ(premiere, 1);
  EXPECT_EQ(usGTGetTrdGrp(g_usNbTrdGrp, &nb_aff, &premiere), 1);
  uint8_t a2 = 0, a1 = 0, a5 = 0, a4 = 0, a6 = 0;
  uint16_t a3 = 0;
  ASSERT_EQ(usGTGetTrdAffectation(7, &a2, &a3, &a1, &a5, &a4, &a6), 0);
  EXPECT_EQ(std::vector<int>({a2, a1, a5, a4, a6}), std::vector<int>({3, 1, 13, 1, 1}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a3), 2), "2A");
  EXPECT_EQ(usGTGetTrdAffectation(g_usNbTrdAff, &a2, &a3, &a1, &a5, &a4, &a6), 1);

  uint16_t premier_champ = 0;
  ASSERT_EQ(usGTGetTRDGrpNbChp(4, &nb, &premier_champ), 0);
  EXPECT_EQ(nb, 3);
  uint8_t type = 0;
  ASSERT_EQ(usGTGetTRDChpType(premier_champ + 2, &type), 0);
  EXPECT_EQ(type, 6);
  EXPECT_EQ(usGTGetTRDChpType(g_usNbComChpGrp, &type), 1);
}

// The system groups of the norm: 50 (one field of 71 bytes: 2 + 1 + 72), 53 (fields of 2, 3 and
// 4 bytes: 2 + 1 + 12) and 1900 (1 and 3 bytes: 2 + 1 + 6) add 99 bytes to the caller's total.
TEST_F(TablesNorme, system_groups_room_adds_to_the_callers_total) {
  uint16_t total = 40;
  vTRDCumulTailleGrpSys(&total);
  EXPECT_EQ(total, 40 + 75 + 15 + 9);
}

}  // namespace
