// The complementary part's harness driven over its seed folder, so that every test run compiles
// and exercises it: a convention found, two conventions, a mutual through the groupings, an ACS
// contract, no room at all, a rights zone cut inside a field, a conventions table of long and
// empty columns.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "services_pont.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "amc_determination_fuzz.cpp"

namespace {

TEST(GrainesFuzzDeterminationAMC, amc_determination_fuzz) {
  const ServicesPont avant = Pont_DefinirServices(ServicesPont{});
  Pont_DefinirServices(avant);
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/amc_determination_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, amc_determination_fuzz::exercer), 7u);
  Pont_DefinirServices(avant);
  RepertoireCharge_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace
