// The identity queries' fuzz harness driven over its seed folder (graines_fuzz/requete_insi_fuzz)
// and over changes of those seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "requete_insi_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/requete_insi_fuzz";
}

TEST(GrainesFuzz, requete_insi_fuzz) {
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines(), requete_insi_fuzz::exercer), 3u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 81, 60, "[]=\r\n \x80\xff",
      [](const std::string& g) {
        requete_insi_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
