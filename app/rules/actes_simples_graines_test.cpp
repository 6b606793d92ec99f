// The harness of simple act pricing and the agreement corrections: NGAP acts with a free-care
// invoice and its code lists, CCAM and AMC items with every kind of modifier and supplement over
// an APIAS invoice, a refused and a too small agreement, numbered prestation sections, a zone cut
// inside a group, a length past the input, and nothing, driven over its seed folder and variants
// of the seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "actes_simples_fuzz.cpp"

namespace {

// Separators and letters of the act file, digits, and bytes of group ids and coded lengths.
constexpr char kAlphabet[] = "0123456789+,$=[]?\r\nCNOUHG_\\0\\x06\\x10\\x15\\x16\\x20\\x40";

TEST(GrainesFuzzActesSimples, actes_simples_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/actes_simples_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, actes_simples_fuzz::exercer), 7u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 41, 12,
      std::string(kAlphabet, sizeof kAlphabet - 1), [](const std::string& s) {
        actes_simples_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
