// The act-flux item reader's fuzz harness, driven over its seeds and their variants so that every
// test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "saisie_actes_fuzz.cpp"

namespace {

TEST(GrainesFuzz, saisie_actes_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/invoice/graines_fuzz/saisie_actes_fuzz");
  ASSERT_GT(graines.size(), 3u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 93, 200, std::string("+,\x01\x00\xff" "C5", 7), [](const std::string& g) {
        saisie_actes_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
