// The shared-record answer text's fuzz harness driven over its seed folder
// (graines_fuzz/requete_dmp_fuzz) and over changes of those seeds, so that every test run
// compiles and exercises it.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "requete_dmp_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/requete_dmp_fuzz";
}

TEST(GrainesFuzz, requete_dmp_fuzz) {
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines(), requete_dmp_fuzz::exercer), 4u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 113, 40, "={}I/ .\r\n\x01\xe9" "AaZ09_",
      [](const std::string& g) {
        requete_dmp_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
