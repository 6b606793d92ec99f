// The OBi flux's fuzz harness driven over its seed folder (graines_fuzz/traits_obi_fuzz) and
// over changes of those seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "traits_obi_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/traits_obi_fuzz";
}

TEST(GrainesFuzz, traits_obi_fuzz) {
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines(), traits_obi_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 111, 40,
      "[]=;+,-' \r\n/\x01\xe9\xc9" "AaZ09", [](const std::string& g) {
        traits_obi_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
