// The invoice builder's fuzz harness, driven over its seeds and their variants so that every
// test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "couverture_fuzz.cpp"

using namespace thelvane::cp1252;

namespace {

TEST(GrainesFuzz, couverture_fuzz) {
  // An application folder of its own: the reference and working dates come from its profile.
  thelvane::test::DossierTemporaire dossier;
  Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
  Ini_ReinitialiserPourTests();
  thelvane::test::ecrire_fichier(
      Chemin_ProfilPrincipal(),
      "[Paramètres]\nDate_du_jour=15/06/26\n[Bénéficiaire]\nDate_référence=15/06/25\n"_w1252.c_str());
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/invoice/graines_fuzz/couverture_fuzz");
  ASSERT_GT(graines.size(), 2u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 83, 400, std::string("\x00\x01\x02\x03\x68\x69\x6a\x6b\x80\x81\x84\x85\x06\x40" "0169OU", 20),
      [](const std::string& g) {
        couverture_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
  Ini_ReinitialiserPourTests();
}

}  // namespace
