// The configuration report's harness driven over its seed folder, so that every test run
// compiles and exercises it: every group, no reader, three components, a zone cut inside a
// field, a component label of 20,000 bytes, hundreds of components, fields holding '+' and NUL.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "rapport_configuration_fuzz.cpp"

namespace {

TEST(GrainesFuzzRapportConfiguration, rapport_configuration_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/rapport_configuration_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, rapport_configuration_fuzz::exercer), 7u);
  Ini_ReinitialiserPourTests();
}

}  // namespace
