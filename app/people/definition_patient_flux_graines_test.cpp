// The patient definition's harness driven over its seed folder, so that every test run compiles
// and exercises it: an insured person alone, an ascendant with every list and work-accident
// organism, invalid fields, an empty flux, values of thousands of bytes, an ended coverage.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "definition_patient_flux_fuzz.cpp"

namespace {

TEST(GrainesFuzzDefinitionPatient, definition_patient_flux_fuzz) {
  const std::string graines = thelvane::test::dossier_sources() +
                              "/app/people/graines_fuzz/definition_patient_flux_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, definition_patient_flux_fuzz::exercer), 6u);
  RepertoireCharge_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace
