// The history cache reader's fuzz harness, driven over its seed folder
// (graines_fuzz/historique_liste_fuzz) and variants of the seeds, so that every test run
// compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "historique_liste_fuzz.cpp"

namespace {

TEST(GrainesFuzz, historique_liste_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/historique_liste_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, historique_liste_fuzz::exercer), 4u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 74, 300, "\xFF\x8F\x80\n 0aA\xB0",
      [](const std::string& s) {
        historique_liste_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
