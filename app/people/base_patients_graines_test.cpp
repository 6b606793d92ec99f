// The patient base's harness driven over its seed folder, so that every test run compiles and
// exercises it: index files of two lines, of odd separators and empty lines, empty, with a cut
// scrambled header; base files under a former name, without an identifier, with a long name.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "base_patients_fuzz.cpp"

namespace {

TEST(GrainesFuzzBasePatients, base_patients_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/base_patients_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, base_patients_fuzz::exercer), 7u);
  RepertoireCharge_Definir("OB", "");
  Ini_ReinitialiserPourTests();
}

}  // namespace
