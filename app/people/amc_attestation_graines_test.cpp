// The attestation code's harness driven over its seed folder, so that every test run compiles
// and exercises it: both convention kinds, another version, another first field, a field
// carrying a section, text after '/', a long organism number, a NUL inside a field.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "amc_attestation_fuzz.cpp"

namespace {

TEST(GrainesFuzzAttestationAMC, amc_attestation_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/amc_attestation_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, amc_attestation_fuzz::exercer), 8u);
  Ini_ReinitialiserPourTests();
}

}  // namespace
