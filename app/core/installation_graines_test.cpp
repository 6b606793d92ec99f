// The installation harness, driven over its seed folder (graines_fuzz/installation_fuzz) so
// that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "installation_fuzz.cpp"

TEST(GrainesFuzz, installation_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/core/graines_fuzz/installation_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines, installation_fuzz::exercer), 11u);
  Ini_ReinitialiserPourTests();
  RepertoireCharge_ReinitialiserPourTests();
}
