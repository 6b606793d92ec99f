// The masking decision with a business script named for its step (table 970, step 8), run by the
// real script host over the tests' scripts (module "masquage" of fixtures/scripts/kobosx), alone
// (mode 1) or before the mask types of table 900 (mode 3).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "essai_facturation.h"
#include "essai_kob.h"
#include "masquage_factures.h"
#include "services_attendus.h"
#include "tables_reference.h"

namespace {

using kob::test::TableEnPlace;

class DecisionMasquage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, "masquage"));
    facture_.assign(256, ' ');
    facture_[0] = '2';
    facture_[35] = 'A';
  }
  void TearDown() override { scripts_.arreter(); }

  kob::Statut decider(char operation, uint8_t signature, uint8_t* masquable, uint16_t* ligne) {
    *masquable = 0;
    *ligne = 0xFFFF;
    return kob::usSCRIPTGetTypeMasquage(operation, signature, facture_.data(), facture_.size(), masquable, ligne);
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  kob::test::EnvironnementScripts scripts_;
  std::vector<uint8_t> facture_;
  char nom_[32] = "KOB_ESSAIMasquage";
};

TEST_F(DecisionMasquage, LeScriptDecideSeul) {
  TableEnPlace<ScriptAExecuter, uint16_t> etapes(g_stScriptAExecuter, g_usNbPosteTabstScriptAExecuter,
                                                {{8, nom_, 1}});
  uint8_t masquable = 0;
  uint16_t ligne = 0;
  ASSERT_EQ(decider('1', 2, &masquable, &ligne), 0);
  EXPECT_EQ(masquable, 0);
  EXPECT_EQ(ligne, 0xFFFF);
  ASSERT_EQ(decider('3', 2, &masquable, &ligne), 0);
  EXPECT_EQ(masquable, 1);
  EXPECT_EQ(ligne, 0);
  ASSERT_EQ(decider('4', 2, &masquable, &ligne), 0);
  EXPECT_EQ(ligne, 2);
  EXPECT_EQ(decider('5', 2, &masquable, &ligne), 42);
  kob::test::CaptureTraces traces;
  EXPECT_EQ(decider('6', 2, &masquable, &ligne), 0xFFFF);
  EXPECT_TRUE(traces.contient("Erreur durant l'execution du script KOB_ESSAIMasquage"));
  // An empty name for the step is refused by the table lookup.
  char vide[1] = "";
  TableEnPlace<ScriptAExecuter, uint16_t> sans_nom(g_stScriptAExecuter, g_usNbPosteTabstScriptAExecuter,
                                                  {{8, vide, 1}});
  EXPECT_EQ(decider('3', 2, &masquable, &ligne), 0xFFFF);
}

// Mode 3: a script that answers "no mask" can still be overridden by a row of table 900 whose
// condition holds.
TEST_F(DecisionMasquage, LesTablesApresLeScript) {
  TableEnPlace<ScriptAExecuter, uint16_t> etapes(g_stScriptAExecuter, g_usNbPosteTabstScriptAExecuter,
                                                {{8, nom_, 3}});
  char operations[] = "13";
  TypeMasque t{};
  t.usCleSelection = 2;
  t.pcOperations = operations;
  TypeMasque autre = t;
  autre.usCleSelection = 1;
  TableEnPlace<TypeMasque, uint16_t> types(g_stTypeMasque, g_usNbPosteTabstTypeMasque, {autre, t});
  uint8_t masquable = 0;
  uint16_t ligne = 0;
  ASSERT_EQ(decider('1', 2, &masquable, &ligne), 0);
  EXPECT_EQ(masquable, 1);
  EXPECT_EQ(ligne, 1);
  // An operation that no row lists leaves the script's answer.
  ASSERT_EQ(decider('4', 2, &masquable, &ligne), 0);
  EXPECT_EQ(masquable, 1);
  EXPECT_EQ(ligne, 2);
  ASSERT_EQ(decider('1', 3, &masquable, &ligne), 0);
  EXPECT_EQ(masquable, 0);
}

}  // namespace
