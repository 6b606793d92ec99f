// The entity and translation-table lookups over the norm's tables (fixtures/norme/kob:
// entites.txt, traduction.txt).
#include "recherches_entites.h"

#include <gtest/gtest.h>

#include <vector>

#include "essai_recherches.h"

namespace {

using kob::test::TablesNorme;

// The norm's acknowledgement layout: message 000/999, organism 100/199, batch 200/299,
// acknowledgement 300/399, and 500/599 at level 0x7F.
TEST_F(TablesNorme, entities_by_level_and_by_number) {
  struct Niveau {
    uint8_t niveau;
    std::vector<int> attendu;  // opening id and length, closing id and length
  };
  // Level 2, for instance, opens with entity 100 on 32 bytes and closes with entity 199 on 8.
  // Level 1 is the one whose closing entity is as long as its opening one.
  for (const Niveau& n : {Niveau{1, {0, 128, 999, 128}}, Niveau{2, {100, 32, 199, 8}},
                          Niveau{3, {200, 24, 299, 8}}, Niveau{4, {300, 100, 399, 8}}}) {
    SCOPED_TRACE(int(n.niveau));
    uint16_t ouverture = 0, fermeture = 0;
    uint8_t lg_ouverture = 0, lg_fermeture = 0;
    // The status has to be asserted first: the opening id expected for level 1 is 0, the value the
    // variable already holds, so the id alone would not prove that a row was found.
    ASSERT_EQ(usGTGetParamTblNivEntite(n.niveau, &ouverture, &lg_ouverture, &fermeture, &lg_fermeture), 0);
    EXPECT_EQ(std::vector<int>({ouverture, lg_ouverture, fermeture, lg_fermeture}), n.attendu);
  }
  uint16_t ouverture = 0, fermeture = 0;
  uint8_t lg_ouverture = 0, lg_fermeture = 0;
  // Levels 0 and 5 have no row. Level 127 does have some, since 500 and 599 are found below by
  // number at that level, but the search by level must not return them.
  for (uint8_t niveau : {0, 5, 127})
    EXPECT_EQ(usGTGetParamTblNivEntite(niveau, &ouverture, &lg_ouverture, &fermeture, &lg_fermeture), 1)
        << int(niveau) << ": the row of level 0x7F is never chosen";
  struct Entite {
    uint16_t id;
    int niveau, lg;  // -1: not in table 402
  };
  for (const Entite& e : {Entite{0, 1, 128}, Entite{999, 1, 128}, Entite{199, 2, 8}, Entite{300, 4, 100},
                          Entite{500, 127, 32}, Entite{599, 127, 8}, Entite{5, -1, -1}, Entite{400, -1, -1}}) {
    SCOPED_TRACE(e.id);
    uint8_t niveau = 0, lg = 0;
    EXPECT_EQ(usGTGetParamTblEntite(e.id, &niveau, &lg), e.niveau < 0 ? 1 : 0);
    // The two lookups must agree on whether a number exists, so each entry checks both against the
    // same expected level.
    EXPECT_EQ(bGTGetIfEntiteValide(e.id), e.niveau >= 0);
    // A failed lookup leaves its outputs unchanged, so they mean something only when the entity
    // exists.
    if (e.niveau >= 0) {
      EXPECT_EQ(std::vector<int>({niveau, lg}), std::vector<int>({e.niveau, e.lg}));
    }
  }
}

TEST_F(TablesNorme, entity_fields_by_number) {
  // Each opening entity's fields: (offset, length, slot).
  struct Champs {
    uint16_t id;
    std::vector<std::vector<int>> champs;
  };
  // Fields are contiguous and stay inside their entity: for 300, 5 + 1 = 6, 6 + 10 = 16 and 16 +
  // 80 = 96, within its 100 bytes.
  for (const Champs& c : {Champs{0, {{5, 6, 2}, {11, 15, 4}}}, Champs{100, {{5, 14, 5}}},
                          Champs{200, {{5, 3, 6}, {8, 6, 7}}},
                          Champs{300, {{5, 1, 8}, {6, 10, 9}, {16, 80, 10}}}}) {
    SCOPED_TRACE(c.id);
    uint8_t nb = 0;
    ASSERT_EQ(usGTGetNbChampEntite(c.id, &nb), 0);
    // This stops the test on a wrong count, because the loop below uses the count to index the
    // expected list.
    ASSERT_EQ(nb, c.champs.size());
    for (uint8_t k = 1; k <= nb; ++k) {
      uint8_t pos = 0, lg = 0, sortie = 0;
      ASSERT_EQ(usGTGetFormatEntite(c.id, k, &pos, &lg, &sortie), 0);
      // Field numbers start at 1 and the vector at 0, hence the shift by one.
      EXPECT_EQ(std::vector<int>({pos, lg, sortie}), c.champs[k - 1u]);
    }
  }
  uint8_t nb = 0, pos = 0, lg = 0, sortie = 0;
  EXPECT_EQ(usGTGetNbChampEntite(999, &nb), 1) << "closing entities carry no field";
  for (uint8_t champ : {0, 129}) EXPECT_EQ(usGTGetFormatEntite(200, champ, &pos, &lg, &sortie), 1);
  // Field 128 of the last entity lies past table 401: not found, no read past it.
  EXPECT_EQ(usGTGetFormatEntite(300, 128, &pos, &lg, &sortie), 1);
  // Entity 301 falls between 300 and 399 but has no row of its own; the number must match exactly.
  EXPECT_EQ(usGTGetFormatEntite(301, 1, &pos, &lg, &sortie), 1);
}

TEST_F(TablesNorme, translation_groups_conditions_and_assignments) {
  uint16_t indice = 0;
  EXPECT_TRUE(bGTGetIndTrdGrp(52, 1, 2, &indice));
  EXPECT_EQ(indice, 3);
  // The same group and selector with another type must fail: the three parts of the key count
  // together.
  EXPECT_FALSE(bGTGetIndTrdGrp(52, 1, 1, &indice));
  EXPECT_TRUE(bGTGetIndiceGrp(110, &indice));
  EXPECT_EQ(indice, 2);
  EXPECT_FALSE(bGTGetIndiceGrp(111, &indice));

  uint8_t pos = 0, lg = 0, nb = 0, premier = 0, test = 0;
  ASSERT_EQ(usTrdGetInfoCond(2, &pos, &lg, &nb, &premier, &test), 0);
  EXPECT_EQ(std::vector<int>({pos, lg, nb, premier, test}), std::vector<int>({11, 5, 1, 2, 0}));
  // A table's count is the smallest index outside it, so it checks the exact edge of the bound.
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
  EXPECT_EQ(std::vector<int>({a2, a1, a5, a4, a6}), std::vector<int>({3, 1, 13, 11, 1}));
  // Comparing the two bytes as text keeps the test independent of byte order: "2A" reads as 0x4132
  // on a little-endian machine and 0x3241 on a big-endian one.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a3), 2), "2A");
  EXPECT_EQ(usGTGetTrdAffectation(g_usNbTrdAff, &a2, &a3, &a1, &a5, &a4, &a6), 1);

  uint16_t premier_champ = 0;
  ASSERT_EQ(usGTGetTRDGrpNbChp(4, &nb, &premier_champ), 0);
  EXPECT_EQ(nb, 3);
  uint8_t type = 0;
  // With three fields, the first index plus 2 is the last field of the group.
  ASSERT_EQ(usGTGetTRDChpType(premier_champ + 2, &type), 0);
  EXPECT_EQ(type, 6);
  EXPECT_EQ(usGTGetTRDChpType(g_usNbComChpGrp, &type), 1);
}

// The system groups of the norm: 50 (one field of 71 bytes: 2 + 1 + 72), 53 (fields of 2, 3 and
// 4 bytes: 2 + 1 + 12) and 1900 (1 and 3 bytes: 2 + 1 + 6) add 99 bytes to the caller's total.
TEST_F(TablesNorme, system_groups_room_adds_to_the_callers_total) {
  // Starting from 40 rather than 0 tells an addition from an overwrite: 40 + 99 gives 139.
  uint16_t total = 40;
  vTRDCumulTailleGrpSys(&total);
  EXPECT_EQ(total, 40 + 75 + 15 + 9);
}

}  // namespace
