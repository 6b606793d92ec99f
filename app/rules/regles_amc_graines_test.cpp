// The harness of the AMC act rule reader, driven over its seed folder and variants of the seeds,
// so that every test run compiles and exercises it: each fixed rule, a percentage, blanks, a '+'
// after a '-', an unknown name, AO beyond TR, a number too long, a NUL inside, amounts beyond any
// range, and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "rapport_regles_essai_test.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "regles_amc_fuzz.cpp"

namespace {

// Operators, names, digits and marks of numbers, blanks and a NUL.
constexpr char kAlphabet[] = "*+-DRTAOM0159.,e% \0x";

class GrainesFuzzReglesAMC : public essai_regles::EssaiRegles {};

TEST_F(GrainesFuzzReglesAMC, regles_amc_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/regles_amc_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, regles_amc_fuzz::exercer), 12u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 102, 100,
      std::string(kAlphabet, sizeof kAlphabet - 1),
      [](const std::string& s) {
        regles_amc_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
