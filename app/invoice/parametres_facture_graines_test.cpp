// The act-flux entries' fuzz harness, driven over its seeds and their variants so that every
// test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "parametres_facture_fuzz.cpp"

namespace {

TEST(GrainesFuzz, parametres_facture_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/invoice/graines_fuzz/parametres_facture_fuzz");
  ASSERT_GT(graines.size(), 3u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 92, 80, std::string("[]=\r\n\x00\x67\x03" "0149ONX?/$ ", 19),
      [](const std::string& g) {
        parametres_facture_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
