// The invoice templates' fuzz harness, driven over its seed folder (graines_fuzz/factures_types_fuzz)
// and variants of the seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "factures_types_fuzz.cpp"

namespace {

// The bytes the variants draw from, a NUL among them.
constexpr char kAlphabet[] = "[]\r\n=\0CodePrestation+MT\xE9\x01";

TEST(GrainesFuzz, factures_types_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/factures_types_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, factures_types_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 88, 50, std::string_view(kAlphabet, sizeof kAlphabet - 1),
      [](const std::string& s) {
        factures_types_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  Ini_ReinitialiserPourTests();
}

}  // namespace
