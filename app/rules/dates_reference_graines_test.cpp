// The harness of the reference dates and the device coherence: acts after a prescription, a
// pharmacist's mixed and type-R lines, closed complementary rights, an auxiliary with an AMC
// period, régime 4 on one day, no act, a zone cut inside a group, a length past the input, and
// nothing, driven over its seed folder and variants of the seeds, so that every test run compiles
// and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"
#include "tables_dentaires_essai_test.h"

#define FUZZ_EXERCER_SEUL
#include "dates_reference_fuzz.cpp"

namespace {

// Digits, separators, the letters read, and bytes of group ids and coded lengths.
constexpr char kAlphabet[] = "0123456789/RS\\0\\x04\\x06\\x07\\x11\\x16\\x17\\x44\\x56\\x64\\x69";

TEST(GrainesFuzzDatesReference, dates_reference_fuzz) {
  // The norm's tables in place, so that the lookups find lines as well as miss them.
  essai_regles::EnvironnementRegles env;
  const std::string dossier = thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/dates_reference_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, dates_reference_fuzz::exercer), 7u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 98, 100, std::string(kAlphabet, sizeof kAlphabet - 1),
      [](const std::string& s) { dates_reference_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size()); });
}

}  // namespace
