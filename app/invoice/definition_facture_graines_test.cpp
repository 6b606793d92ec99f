// The invoice definition's fuzz harness, driven over its seeds and their variants so that every
// test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "definition_facture_fuzz.cpp"

namespace {

TEST(GrainesFuzz, definition_facture_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/invoice/graines_fuzz/definition_facture_fuzz");
  ASSERT_GT(graines.size(), 5u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 69, 150, "=\r\n[],/0123456789ANOX", [](const std::string& g) {
        definition_facture_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
  Ini_ReinitialiserPourTests();
}

}  // namespace
