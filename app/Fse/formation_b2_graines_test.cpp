// The B2 file recording's fuzz harness, driven over its seed folder (graines_fuzz/
// formation_b2_fuzz) and variants of the seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "formation_b2_fuzz.cpp"

namespace {

TEST(GrainesFuzz, formation_b2_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/formation_b2_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, formation_b2_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 63, 60, std::string("\x00\x14\x15\x19\x1a\x81\x82\xff", 8),
      [](const std::string& s) {
        formation_b2_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  FichiersMemoire_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace
