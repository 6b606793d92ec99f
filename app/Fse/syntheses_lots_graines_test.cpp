// The lot summaries' fuzz harness, driven over its seed folder (graines_fuzz/syntheses_lots_fuzz)
// and variants of the seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "syntheses_lots_fuzz.cpp"

namespace {

TEST(GrainesFuzz, syntheses_lots_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/syntheses_lots_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, syntheses_lots_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 75, 40, "\r\n[]=+,O0A\xFF",
      [](const std::string& s) {
        syntheses_lots_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
