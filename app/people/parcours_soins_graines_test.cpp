// The referring-doctor file's harness driven over its seed folder, so that every test run
// compiles and exercises it: the patient's own and another patient's key, an accented first name,
// names of hundreds of bytes, an empty file, no section, NUL bytes, repeated and broken sections.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "parcours_soins_fuzz.cpp"

namespace {

TEST(GrainesFuzzParcoursSoins, parcours_soins_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/parcours_soins_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, parcours_soins_fuzz::exercer), 8u);
  Ini_ReinitialiserPourTests();
}

}  // namespace
