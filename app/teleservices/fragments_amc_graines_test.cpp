// The complementary-insurer fragments' fuzz harness driven over its seed folder
// (graines_fuzz/fragments_amc_fuzz) and over changes of those seeds, so that every test run
// compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "fragments_amc_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/fragments_amc_fuzz";
}

TEST(GrainesFuzz, fragments_amc_fuzz) {
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines(), fragments_amc_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 112, 60,
      std::string_view("&<>\"\x00\x06\x40\x16\x10\x18\x70\x80\x81/", 15),
      [](const std::string& g) {
        fragments_amc_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
