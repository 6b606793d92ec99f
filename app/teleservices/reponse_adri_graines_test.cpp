// The online rights request's fuzz harness driven over its seed folder
// (graines_fuzz/reponse_adri_fuzz) and over changes of those seeds, so that every test run
// compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "reponse_adri_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/reponse_adri_fuzz";
}

TEST(GrainesFuzz, reponse_adri_fuzz) {
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines(), reponse_adri_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 110, 40, "[]=;\r\n \x01\x04\x07\x68\x70\x80",
      [](const std::string& g) {
        reponse_adri_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
