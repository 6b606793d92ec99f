// The fuzz harness of the invoice files read back, driven over its seeds and their variants so
// that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "chemins.h"
#include "dossier_application.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "securisation_differee_fuzz.cpp"

namespace {

TEST(GrainesFuzz, securisation_differee_fuzz) {
  thelvane::test::DossierTemporaire dossier;
  Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
  Ini_ReinitialiserPourTests();
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/invoice/graines_fuzz/securisation_differee_fuzz");
  ASSERT_GT(graines.size(), 3u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 61, 25, std::string("\x00\x01\x0d\x0a\x3d\x5b\x5d" "DOSKA05z", 15),
      [](const std::string& g) {
        securisation_differee_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
  Ini_ReinitialiserPourTests();
}

}  // namespace
