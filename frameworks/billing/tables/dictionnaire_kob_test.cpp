/*
 * Checks the dictionary lookups against the tables of the norm, loaded afresh for each test. The
 * walk goes from group to field to allowed value, each call relying on the cursor set by the one
 * before it. The tests also check that a failed lookup changes neither its outputs nor the cursor,
 * and that released tables give "not found".
 */
#include "dictionnaire_kob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cadre_essai.h"
#include "chargeur_tables.h"
#include "statuts_kob.h"
#include "support_test.h"
#include "tables_reference.h"

namespace {

// The lookups over the dictionary of the norm (fixtures/norme/dictionnaire.txt).
class DictionnaireKob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kob::essai::lier_commun());
    VersionsPdT v{};
    std::memcpy(v.szVersionKOB, "0812", 5);
    std::memcpy(v.szVersionTables, "0800", 5);
    ASSERT_EQ(usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &v), 0);
  }
  void TearDown() override {
    usGTSupprTables();
    kob::essai::activer_traces(false);
  }

  struct Champ {
    uint8_t type = 0, min = 0, max = 0, presence = 0, b2 = 0, valeurs = 0;
  };
  // Passes the six outputs as one structure; the field looked up belongs to whichever group was
  // found last.
  static uint16_t champ(uint16_t n, Champ& c) {
    return usGTGetInfoChpGrp(n, &c.type, &c.min, &c.max, &c.presence, &c.b2, &c.valeurs);
  }
};

TEST_F(DictionnaireKob, walks_group_field_and_allowed_values) {
  uint8_t occurrences = 0, champs = 0;
  ASSERT_EQ(usGTGetGrpDefFonc(102, 3, &occurrences, &champs), 0);
  EXPECT_EQ(occurrences, 1);
  EXPECT_EQ(champs, 2);
  Champ c;
  ASSERT_EQ(champ(1, c), 0);
  EXPECT_EQ(c.type, 1);
  EXPECT_EQ(c.min, 1);
  EXPECT_EQ(c.max, 1);
  EXPECT_EQ(c.presence, 1);
  EXPECT_EQ(c.b2, 1);
  ASSERT_EQ(c.valeurs, 3);
  std::string valeurs;
  for (uint16_t n = 1; n <= 3; ++n) {
    uint8_t longueur = 0;
    ASSERT_EQ(usGTGetLgValElt(n, &longueur), 0);
    // The characters are read directly from table 201, so the end of the value must lie within its
    // count before the append.
    ASSERT_LE(g_usIndComValElem + longueur, g_usNbComValElem);
    valeurs.append(reinterpret_cast<const char*>(g_cComValElem + g_usIndComValElem), longueur);
    valeurs += ' ';
  }
  EXPECT_EQ(valeurs, "1 2 3 ");
  // A starting value of 9 shows whether the failed call wrote to its output; value 4 of a field
  // with three has rank 3 and is refused.
  uint8_t longueur = 9;
  EXPECT_EQ(usGTGetLgValElt(4, &longueur), kob::KOB_NON_TROUVE);
  EXPECT_EQ(longueur, 9);
}

TEST_F(DictionnaireKob, not_found_leaves_outputs_and_cursors_unchanged) {
  kob::essai::activer_traces(true);
  kob::essai::vider_traces();
  uint8_t occurrences = 7, champs = 7;
  EXPECT_EQ(usGTGetGrpDefFonc(102, 50, &occurrences, &champs), kob::KOB_NON_TROUVE);
  EXPECT_EQ(occurrences, 7);
  ASSERT_FALSE(kob::essai::traces().empty());
  EXPECT_EQ(kob::essai::traces().back(),
            "Id du groupe numero 102 n'est pas autorise pour la fonction 50");

  ASSERT_EQ(usGTGetGrpDefFonc(110, 3, &occurrences, &champs), 0);
  Champ c;
  ASSERT_EQ(champ(2, c), 0);
  // The cursor now stands on field 2, and each refused number below must leave it there. Numbers 0
  // and 65535 become ranks 65535 and 65534, far past any 8-bit count.
  const uint16_t courant = g_usIndComChpGrp;
  for (uint16_t n : {0, 4, 65535}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(champ(n, c), kob::KOB_NON_TROUVE);
    EXPECT_EQ(g_usIndComChpGrp, courant);
  }
  // A field without allowed values answers "not found" for every value.
  for (uint16_t n : {0, 1, 2}) {
    uint8_t longueur = 0;
    EXPECT_EQ(usGTGetLgValElt(n, &longueur), kob::KOB_NON_TROUVE);
  }
  uint8_t* nul = nullptr;
  EXPECT_EQ(usGTGetGrpDefFonc(110, 3, nul, &champs), 0xFFFF);
}

TEST_F(DictionnaireKob, answers_not_found_over_empty_tables) {
  // The cursors are not reset here, so the lookups must refuse from the state of the tables alone.
  usGTSupprTables();
  uint8_t occurrences = 0, champs = 0, longueur = 0;
  Champ c;
  EXPECT_EQ(usGTGetGrpDefFonc(102, 3, &occurrences, &champs), kob::KOB_NON_TROUVE);
  EXPECT_EQ(champ(1, c), kob::KOB_NON_TROUVE);
  EXPECT_EQ(usGTGetLgValElt(1, &longueur), kob::KOB_NON_TROUVE);
}

}  // namespace
