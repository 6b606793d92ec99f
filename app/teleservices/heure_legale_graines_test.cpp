// The time-zone readers' fuzz harness driven over its seed folder (graines_fuzz/heure_legale_fuzz)
// and over changes of those seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "heure_legale_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/heure_legale_fuzz";
}

TEST(GrainesFuzz, heure_legale_fuzz) {
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines(), heure_legale_fuzz::exercer), 3u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 31, 200, std::string_view("\0\1\x7f\xff,.M/-+", 10),
      [](const std::string& g) {
        heure_legale_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
