// The stored-invoice readers' fuzz harness, driven over its seed folder
// (graines_fuzz/espace_facture_fuzz) and variants of the seeds, so that every test run compiles
// and exercises it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "espace_facture_fuzz.cpp"

namespace {

// The bytes the variants draw from: version digits, a NUL, the cache's date sequence.
constexpr char kAlphabet[] = "1.54\0/\xFF\x80\x3C\n 0+";

TEST(GrainesFuzz, espace_facture_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/espace_facture_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, espace_facture_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 94, 24,
      std::string_view(kAlphabet, sizeof kAlphabet - 1), [](const std::string& s) {
        espace_facture_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  ZonesFacture_SelectionnerPrincipales();
}

}  // namespace
