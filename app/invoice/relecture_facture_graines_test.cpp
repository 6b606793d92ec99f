// The stored-invoice readers' fuzz harness, driven over its seeds and their variants so that
// every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "relecture_facture_fuzz.cpp"

namespace {

TEST(GrainesFuzz, relecture_facture_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/invoice/graines_fuzz/relecture_facture_fuzz");
  ASSERT_GT(graines.size(), 5u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 73, 120, std::string("\x00\x01\x03\x04\x05\x06\x07\x80\x81\x84\x85\xAB\xBB" "13", 15),
      [](const std::string& g) {
        relecture_facture_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
