// The card management's start from its key/value list, under a temporary system root (no PKCS#11
// module there unless the case installs one).
#include "gestion_cartes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support_test.h"

namespace {

// Runs the module's start, stop and configuration reading through the public entry points, each
// test under its own temporary root. The module state is shared by the whole process, so a test
// that starts the module must also stop it, or the next start would be refused. The expected codes
// are written as numbers, and 0xA20E is a warning that comes with a successful start.
struct Paire {
  const char* cle;
  const char* valeur;
};

uint16_t demarrer(std::vector<Paire> paires) {
  ListeInitMGC liste{};
  liste.lNombre = static_cast<int32_t>(paires.size());
  // The target array holds eight pairs and is not checked here, so a case may give no more than
  // that.
  for (std::size_t i = 0; i < paires.size(); ++i) liste.paires[i] = {paires[i].cle, paires[i].valeur};
  return MGC_Init(&liste);
}

TEST(GestionCartes, checks_the_exclusivity_settings_of_its_list) {
  thelvane::test::RacineTemporaire racine;
  struct Cas {
    const char* nom;
    std::vector<Paire> paires;
    uint16_t attendu;
  } const cas[] = {
      {"defaults", {}, 0xA20E},
      {"delay_0_alone", {{"tempo_exclu_OT", "0"}}, 0xA122},
      {"both_0", {{"tempo_exclu_OT", "0"}, {"repetiton_exclu_OT", "0"}}, 0xA20E},
      {"delay_1000", {{"tempo_exclu_OT", "1000"}}, 0xA121},
      {"delay_999", {{"tempo_exclu_OT", "999"}}, 0xA20E},
      {"leading_zero", {{"tempo_exclu_OT", "0100"}}, 0xA121},
      {"letter", {{"tempo_exclu_OT", "12a"}}, 0xA121},
      {"repetitions_100", {{"repetiton_exclu_OT", "100"}}, 0xA122},
      {"empty_values_ignored", {{"tempo_exclu_OT", ""}, {"chargement_p11_exclusif", ""}}, 0xA20E},
      {"cryptolib_missing", {{"initialisation cryptolib", ""}}, 0xA013},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(demarrer(c.paires), c.attendu);
    // Only the warning code leaves the module started; the refused settings must leave the flag at
    // 0.
    EXPECT_EQ(carte::etat_mgc().FLAG_MGC_INIT, c.attendu == 0xA20E ? 1 : 0);
    // Needed after each case, since a started module would answer 0xA00E to the next one.
    MGC_Terminer();
  }
}

TEST(GestionCartes, refuses_a_second_start_and_starts_again_after_the_stop) {
  thelvane::test::RacineTemporaire racine;
  EXPECT_EQ(MGC_Init(nullptr), 0xA20E);
  EXPECT_EQ(MGC_Init(nullptr), 0xA00E);
  EXPECT_EQ(MGC_Terminer(), 0);
  EXPECT_EQ(MGC_Init(nullptr), 0xA20E);
  MGC_Terminer();
}

TEST(GestionCartes, answers_its_configuration_items_under_a_handle) {
  thelvane::test::RacineTemporaire racine;
  const char* noms[] = {"VERSION", "VER_SMCLIB", "LIB_CRYPTO", nullptr};
  ReponseConfigMGC* reponses = nullptr;
  uint64_t handle = 0;
  ASSERT_EQ(MGC_LireConfig(noms, &reponses, &handle), 0);  // before the start, too
  EXPECT_STREQ(reponses[0].pcValeur, "5.03.05");
  // The counter runs down from the number of names, here 3, 2, 1.
  EXPECT_EQ(reponses[0].usCompteur, 3);
  // Seven characters and the terminator.
  EXPECT_EQ(reponses[0].ulTaille, 8u);
  EXPECT_EQ(reponses[1].pcValeur, nullptr);
  EXPECT_EQ(reponses[1].usStatut, 0);
  EXPECT_NE(reponses[2].usStatut, 0);  // no PKCS#11 module started
  EXPECT_EQ(MGC_LireConfig(noms, nullptr, &handle), 0xA102);
  ASSERT_EQ(MGC_Init(nullptr), 0xA20E);
  // The handle dates from before the start and is still valid after it; the second release finds
  // it gone.
  EXPECT_EQ(MGC_LibererRessource(handle), 0);
  EXPECT_EQ(MGC_LibererRessource(handle), 0xA025);
  MGC_Terminer();
  EXPECT_EQ(MGC_LibererRessource(1), 0xA022);
}

}  // namespace
