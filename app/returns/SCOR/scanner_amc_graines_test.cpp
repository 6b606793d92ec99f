// The scanner answer and batch header harnesses driven over their seeds and variants of them, so
// that every test run compiles and exercises them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "lots_pj_fuzz.cpp"
#include "scanner_amc_fuzz.cpp"

namespace {

TEST(GrainesFuzz, scanner_amc_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/returns/SCOR/graines_fuzz/scanner_amc_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, scanner_amc_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 849, 200, "OK/E\r\n.",
      [](const std::string& s) {
        scanner_amc_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

TEST(GrainesFuzz, lots_pj_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/returns/SCOR/graines_fuzz/lots_pj_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, lots_pj_fuzz::exercer), 4u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 603, 60, "<>/.ELD",
      [](const std::string& s) {
        lots_pj_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  Ini_ReinitialiserPourTests();
}

}  // namespace
