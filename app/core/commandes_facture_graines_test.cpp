// The invoice commands' harness, driven over its seed folder (graines_fuzz/commandes_facture_fuzz)
// so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "commandes_facture_fuzz.cpp"

TEST(GrainesFuzz, commandes_facture_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/core/graines_fuzz/commandes_facture_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines, commandes_facture_fuzz::exercer), 10u);
  Commande_ReinitialiserPourTests();
  CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  CommandesFacture_ReinitialiserPourTests();
  Messages_ReinitialiserPourTests();
  thelvane::coquille::installer(nullptr);
  Pont_DefinirServices(ServicesPont{});
  Ini_ReinitialiserPourTests();
}
