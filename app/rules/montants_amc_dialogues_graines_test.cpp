// The harness of the AMC amounts of the act flux and of the answer read by the amount steps,
// driven over its seed folder and variants of the seeds, so that every test run compiles and
// exercises it: a total, a negative or unreadable one, per-act lists under strict and lax syntax,
// empty items, numbers beyond any range, "Néant", the whole-remaining case, answers with and
// without attributes, a cut answer, too little room, forty acts, and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"
#include "tables_dentaires_essai_test.h"

#define FUZZ_EXERCER_SEUL
#include "montants_amc_dialogues_fuzz.cpp"

namespace {

// Digits, decimal marks, list separators, and bytes of group ids and coded lengths.
constexpr char kAlphabet[] = "0123456789.,+-eOFN \0\x06\x4a\x07\x76\x0e\xce\x84\xff";

TEST(GrainesFuzzMontantsAMC, montants_amc_dialogues_fuzz) {
  essai_regles::EnvironnementRegles env;
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/montants_amc_dialogues_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, montants_amc_dialogues_fuzz::exercer), 14u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 103, 40,
      std::string(kAlphabet, sizeof kAlphabet - 1),
      [](const std::string& s) {
        montants_amc_dialogues_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
