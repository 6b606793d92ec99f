// The update answers' fuzz harness, driven over its seeds and their variants so that every test
// run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "mises_a_jour_fuzz.cpp"

namespace {

TEST(GrainesFuzz, mises_a_jour_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/distant/graines_fuzz/mises_a_jour_fuzz");
  ASSERT_GT(graines.size(), 2u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 47, 400, "\r\n:0 ;+,.", [](const std::string& g) {
        mises_a_jour_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
