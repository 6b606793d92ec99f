// The directory answers' fuzz harness driven over its seed folder (graines_fuzz/annuaire_amc_fuzz)
// and over changes of those seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "annuaire_amc_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/annuaire_amc_fuzz";
}

TEST(GrainesFuzz, annuaire_amc_fuzz) {
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines(), annuaire_amc_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 37, 200, std::string_view("\0\r\n /:[]>.\x7f\xff", 12),
      [](const std::string& g) {
        annuaire_amc_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
  Ini_ReinitialiserPourTests();
}

}  // namespace
