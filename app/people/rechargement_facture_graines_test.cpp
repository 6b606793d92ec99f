// The reload utilities' fuzz harness, driven over its seeds and their variants so that every
// test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "rechargement_facture_fuzz.cpp"

namespace {

TEST(GrainesFuzz, rechargement_facture_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/rechargement_facture_fuzz");
  ASSERT_GT(graines.size(), 5u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 29, 500, std::string("\x00 -+.0123456789BCRTX/", 21), [](const std::string& g) {
        rechargement_facture_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
