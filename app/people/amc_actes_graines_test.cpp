// The harness of the complementary rights applied to the acts driven over its seed folder, so
// that every test run compiles and exercises it: closed rights at the reference date, acts
// outside the rights with the scheme's formula split, a zone without room, zones cut inside a
// field, no rights zone.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "amc_actes_fuzz.cpp"

namespace {

TEST(GrainesFuzzActesAMC, amc_actes_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/amc_actes_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, amc_actes_fuzz::exercer), 6u);
  ActesAMC_InstallerServiceCLC(nullptr);
  Ini_ReinitialiserPourTests();
}

}  // namespace
