// The teleservices' text rules' fuzz harness driven over its seed folder
// (graines_fuzz/teleservices_am_fuzz) and over changes of those seeds, so that every test run
// compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "teleservices_am_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/teleservices_am_fuzz";
}

TEST(GrainesFuzz, teleservices_am_fuzz) {
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines(), teleservices_am_fuzz::exercer), 3u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 47, 300,
      std::string_view("\0\r\n[]*><:+(1)", 13), [](const std::string& g) {
        teleservices_am_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
