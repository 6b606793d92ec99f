// The NOEMIE statement harness driven over its seeds and variants of them, so that every test
// run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "noemie_fuzz.cpp"

namespace {

TEST(GrainesFuzz, noemie_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/returns/graines_fuzz/noemie_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, noemie_fuzz::exercer), 4u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 84, 40, "0129@ N",
      [](const std::string& s) {
        noemie_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  FichiersMemoire_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace
