// The harness of the exoneration decisions over invoice zones: per-act coverage codes, régime 3, a
// card-less invoice with a 1620 act, a railway coverage under régime 4, a biology act, a CCAM act
// marked 7, a zone cut inside a group, and nothing, driven over its seed folder and variants of the
// seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"
#include "tables_dentaires_essai_test.h"

#define FUZZ_EXERCER_SEUL
#include "exoneration_fuzz.cpp"

namespace {

// Digits, separators, the letters read, and bytes of group ids and coded lengths.
constexpr char kAlphabet[] = "0123456789|OBC\\0\\x06\\x07\\x10\\x16\\x18\\x40\\x41\\x8A";

TEST(GrainesFuzzExoneration, exoneration_fuzz) {
  // The norm's tables in place, so that the lookups find lines as well as miss them.
  essai_regles::EnvironnementRegles env;
  const std::string dossier = thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/exoneration_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, exoneration_fuzz::exercer), 7u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 98, 30, std::string(kAlphabet, sizeof kAlphabet - 1),
      [](const std::string& s) { exoneration_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size()); });
}

}  // namespace
