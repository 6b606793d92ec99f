// The complementary insurer flux's harness driven over its seed folder, so that every test run
// compiles and exercises it: separate and single management, no room at all, a name after the
// mutual number, an unknown management, an empty flux, a long number with an unreadable date.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "amc_definition_fuzz.cpp"

namespace {

TEST(GrainesFuzzDefinitionAMC, amc_definition_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/amc_definition_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, amc_definition_fuzz::exercer), 6u);
  Ini_ReinitialiserPourTests();
}

}  // namespace
