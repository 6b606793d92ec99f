// The harness of the LPP item text and of the dental and LPP zone readers, driven over its seed
// folder and variants of the seeds, so that every test run compiles and exercises it: plain, "X"
// and "@" items with extra items, a second item on an act of quantity 2, too little room, amounts
// beyond any range, an invoice of dental and LPP acts, a zone cut inside a group, and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"
#include "tables_dentaires_essai_test.h"

#define FUZZ_EXERCER_SEUL
#include "codes_lpp_fuzz.cpp"

namespace {

// Digits, the item's separators and letters, and bytes of group ids and coded lengths.
constexpr char kAlphabet[] = "0123456789\\@XSLA,/\0\x06\x07\x17\x22\x30\x84";

TEST(GrainesFuzzCodesLPP, codes_lpp_fuzz) {
  // The norm's tables in place, so that the lookups find lines as well as miss them.
  essai_regles::EnvironnementRegles env;
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/codes_lpp_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, codes_lpp_fuzz::exercer), 9u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 97, 100,
      std::string(kAlphabet, sizeof kAlphabet - 1),
      [](const std::string& s) {
        codes_lpp_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
