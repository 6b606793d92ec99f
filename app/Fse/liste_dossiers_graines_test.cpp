// The folder index's fuzz harness, driven over its seed folder (graines_fuzz/liste_dossiers_fuzz)
// and variants of the seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "liste_dossiers_fuzz.cpp"

namespace {

TEST(GrainesFuzz, liste_dossiers_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/liste_dossiers_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, liste_dossiers_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 13, 40, ",\r\n 0?L",
      [](const std::string& s) {
        liste_dossiers_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
