// The submission signature's fuzz harness driven over its seed folder
// (graines_fuzz/signature_dmp_fuzz) and over changes of those seeds, so that every test run
// compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "signature_dmp_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/signature_dmp_fuzz";
}

TEST(GrainesFuzz, signature_dmp_fuzz) {
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines(), signature_dmp_fuzz::exercer), 4u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 41, 200,
      std::string_view("\0<>&=,!-\"\x80\xff", 11), [](const std::string& g) {
        signature_dmp_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
