// The invoice prints' fuzz harness, driven over its seeds and their variants so that every test
// run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "impressions_facture_fuzz.cpp"

namespace {

TEST(GrainesFuzz, impressions_facture_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/invoice/graines_fuzz/impressions_facture_fuzz");
  ASSERT_GT(graines.size(), 3u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 71, 12, std::string("[]=\n\x00+,- 019OBK", 16),
      [](const std::string& g) {
        impressions_facture_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
  Ini_ReinitialiserPourTests();
}

}  // namespace
