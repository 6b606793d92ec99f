// The exchange's answer harness driven over its seed folder (graines_fuzz/echange_soap_fuzz) and
// over changes of those seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "echange_soap_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/echange_soap_fuzz";
}

TEST(GrainesFuzz, echange_soap_fuzz) {
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines(), echange_soap_fuzz::exercer), 4u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 109, 300, "<>/:-\r\n0 ",
      [](const std::string& g) {
        echange_soap_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
