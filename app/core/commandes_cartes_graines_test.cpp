// The card-reading commands' harness, driven over its seed folder
// (graines_fuzz/commandes_cartes_fuzz) so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "commandes_cartes_fuzz.cpp"

TEST(GrainesFuzz, commandes_cartes_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/core/graines_fuzz/commandes_cartes_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines, commandes_cartes_fuzz::exercer), 7u);
  Ini_ReinitialiserPourTests();
}
