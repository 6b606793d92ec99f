// The beneficiary records' fuzz harness driven over its seed folder (graines_fuzz/), so that
// every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "beneficiaires_fuzz.cpp"
#include "praticiens_fuzz.cpp"
#include "flux_ps_fuzz.cpp"
#include "flux_patient_fuzz.cpp"

namespace {

TEST(GrainesFuzz, beneficiaires_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/beneficiaires_fuzz";
  // EXPECT_GE sets a floor, not an exact count: adding an eighth seed keeps the test green, while
  // a result of 6 or less, as from an emptied folder, fails it. Lower the floor only when seeds
  // are removed on purpose.
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, beneficiaires_fuzz::exercer), 7u);
  // EXPECT_GE does not stop the test on failure, so this reset still runs and the next harness in
  // the same process does not depend on this one's outcome.
  Ini_ReinitialiserPourTests();
}

TEST(GrainesFuzz, praticiens_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/praticiens_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, praticiens_fuzz::exercer), 7u);
  Ini_ReinitialiserPourTests();
}

TEST(GrainesFuzz, flux_ps_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/flux_ps_fuzz";
  // The harness takes its first byte as the invoice room and returns at once on an empty seed.
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, flux_ps_fuzz::exercer), 8u);
  Ini_ReinitialiserPourTests();
}

TEST(GrainesFuzz, flux_patient_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/flux_patient_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, flux_patient_fuzz::exercer), 6u);
  Ini_ReinitialiserPourTests();
}

}  // namespace
