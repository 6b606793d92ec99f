// The electronic patient card's fuzz harness driven over its seed folder (graines_fuzz/eob_fuzz)
// and over changes of those seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "eob_fuzz.cpp"

namespace {

std::string graines() { return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/eob_fuzz"; }

TEST(GrainesFuzz, eob_fuzz) {
  const ServicesEOB avant = EOB_DefinirServices(ServicesEOB{});
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines(), eob_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 110, 40, "[]=+,/;\r\n \x01\x80",
      [](const std::string& g) { eob_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size()); });
  EOB_DefinirServices(avant);
  EOB_ReinitialiserPourTests();
}

}  // namespace
