// The harness of the act flux stay dates and of the final rules' zone readers, driven over its
// seed folder and variants of the seeds, so that every test run compiles and exercises it: a
// dental invoice with its start of care and agreement, date and hour forms, two CCAM details,
// many detail codes, a zone cut inside a group, and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"
#include "tables_dentaires_essai_test.h"

#define FUZZ_EXERCER_SEUL
#include "regles_finales_fuzz.cpp"

namespace {

// Digits, the date's separators, letters, and bytes of group ids and coded lengths.
constexpr char kAlphabet[] = "0123456789/:h\0\x06\x07\x08\x0C\x10\x40\x64\x84";

TEST(GrainesFuzzReglesFinales, regles_finales_fuzz) {
  // The norm's tables in place, so that the lookups find lines as well as miss them.
  essai_regles::EnvironnementRegles env;
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/regles_finales_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, regles_finales_fuzz::exercer), 7u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 97, 100,
      std::string(kAlphabet, sizeof kAlphabet - 1),
      [](const std::string& s) {
        regles_finales_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
