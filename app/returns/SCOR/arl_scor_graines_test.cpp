// The SCOR acknowledgement harness driven over its seeds and variants of them, so that every
// test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "arl_scor_fuzz.cpp"

namespace {

TEST(GrainesFuzz, arl_scor_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/returns/SCOR/graines_fuzz/arl_scor_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, arl_scor_fuzz::exercer), 8u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 124, 60, "<>/-.RAK",
      [](const std::string& s) {
        arl_scor_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  Ini_ReinitialiserPourTests();
}

}  // namespace
