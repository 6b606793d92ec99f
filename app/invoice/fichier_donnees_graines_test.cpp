// The invoice data file's fuzz harness, driven over its seeds and their variants so that every
// test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "fichier_donnees_fuzz.cpp"

namespace {

TEST(GrainesFuzz, fichier_donnees_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/invoice/graines_fuzz/fichier_donnees_fuzz");
  ASSERT_GT(graines.size(), 3u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 71, 300, std::string("\x00\x01\x03\x05\x06\x80\x81\x84\x85\xAB\xBB" "OBK", 14),
      [](const std::string& g) {
        fichier_donnees_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
