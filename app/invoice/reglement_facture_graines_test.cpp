// The payment entry's fuzz harness, driven over its seeds and their variants so that every test
// run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "reglement_facture_fuzz.cpp"

namespace {

TEST(GrainesFuzz, reglement_facture_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/invoice/graines_fuzz/reglement_facture_fuzz");
  ASSERT_GT(graines.size(), 2u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 92, 60,
      std::string("[]=+\r\n\x00"
                  "0159.,eE-AOACES ",
                  20),
      [](const std::string& g) {
        reglement_facture_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
