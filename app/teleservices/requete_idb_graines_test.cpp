// The complementary insurer's requests' fuzz harness driven over its seed folder
// (graines_fuzz/requete_idb_fuzz) and over changes of those seeds, so that every test run
// compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "requete_idb_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/requete_idb_fuzz";
}

TEST(GrainesFuzz, requete_idb_fuzz) {
  const ServicesServiceAMC avant = ServiceAMC_DefinirServices(ServicesServiceAMC{});
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines(), requete_idb_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 60, 40, "[]=;+/\n0123456789\x01\x6D\x80",
      [](const std::string& g) {
        requete_idb_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
  ServiceAMC_DefinirServices(avant);
}

}  // namespace
