// The harness of the AMC formula groups, driven over its seed folder and variants of the seeds,
// so that every test run compiles and exercises it: each formula form, a short one, an empty item,
// an unreadable or too large count, too little room, described formulas with good and bad
// defaults, each case of the request, answer groups 3715, 3710 and 2010 after the act, a cut
// zone, and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"
#include "tables_dentaires_essai_test.h"

#define FUZZ_EXERCER_SEUL
#include "formules_amc_fuzz.cpp"

namespace {

// Digits, the formula's separator and units, and bytes of group ids and coded lengths.
constexpr char kAlphabet[] = "0123456789$MPx\0\x0e\x7e\x07\x3e\x84\xff";

TEST(GrainesFuzzFormulesAMC, formules_amc_fuzz) {
  // The norm's tables in place (TablDent, Tabcodtr), in an application folder of its own.
  essai_regles::EnvironnementRegles env;
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/formules_amc_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, formules_amc_fuzz::exercer), 15u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 101, 60,
      std::string(kAlphabet, sizeof kAlphabet - 1),
      [](const std::string& s) {
        formules_amc_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
