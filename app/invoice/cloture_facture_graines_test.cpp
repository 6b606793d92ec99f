// The invoice closing's fuzz harness, driven over its seeds and their variants so that every
// test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "cloture_facture_fuzz.cpp"

namespace {

TEST(GrainesFuzz, cloture_facture_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/invoice/graines_fuzz/cloture_facture_fuzz");
  ASSERT_GT(graines.size(), 2u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 73, 60, std::string("\x00\x01\x02\x06\x07\x10\x19\x40\x4C\x50\x80\x81\x84\x85" "0129", 18),
      [](const std::string& g) {
        cloture_facture_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
