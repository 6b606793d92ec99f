// The invoice index marks' fuzz harness, driven over its seed folder
// (graines_fuzz/formation_lots_fuzz) and variants of the seeds, so that every test run compiles
// and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "formation_lots_fuzz.cpp"

namespace {

TEST(GrainesFuzz, formation_lots_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/formation_lots_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, formation_lots_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 139, 400, "[]\r\n=0aD\x82\x01",
      [](const std::string& s) {
        formation_lots_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  FichiersMemoire_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace
