// The portable reader terminal's answer harness, driven over its seed folder
// (graines_fuzz/tla_fuzz) so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "tla_fuzz.cpp"

TEST(GrainesFuzz, tla_fuzz) {
  const std::string graines = thelvane::test::dossier_sources() + "/app/core/graines_fuzz/tla_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines, tla_fuzz::exercer), 5u);
  Commande_ReinitialiserPourTests();
  TLA_ReinitialiserPourTests();
}
