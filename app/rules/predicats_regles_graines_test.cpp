// The harness of the per-act predicates and the care-pathway tests, driven over its seed folder
// and variants of the seeds, so that every test run compiles and exercises it: invoices of KC
// and KFA acts on a Sunday with a travel allowance, CMU-C and ACS in tiers payant with an
// optical act, an accident at work with a refused agreement and a CCAM act, impossible dates,
// associated and incompatible acts, a zone cut inside a group, a group length running past the
// zone, negative act numbers, and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"
#include "tables_dentaires_essai_test.h"

#define FUZZ_EXERCER_SEUL
#include "predicats_regles_fuzz.cpp"

namespace {

// Digits, the letters the predicates look for, and bytes of group ids and coded lengths.
constexpr char kAlphabet[] = "0123456789FNUGKC\0\x06\x16\x19\x84\xff";

TEST(GrainesFuzzPredicats, predicats_regles_fuzz) {
  // The norm's tables in place, so that the lookups find lines as well as miss them.
  essai_regles::EnvironnementRegles env;
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/predicats_regles_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, predicats_regles_fuzz::exercer), 9u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 101, 40,
      std::string(kAlphabet, sizeof kAlphabet - 1), [](const std::string& s) {
        predicats_regles_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
