// The mail reader's fuzz harness, driven over its seed folder (graines_fuzz/
// reception_courrier_fuzz) and variants of the seeds, so that every test run exercises it.
#include <gtest/gtest.h>

#include <string>

#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "reception_courrier_fuzz.cpp"

namespace {

TEST(GrainesFuzz, reception_courrier_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/reception_courrier_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, reception_courrier_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 17, 40, "\r\n:=;\"-/ABSKWam\x01",
      [](const std::string& s) {
        reception_courrier_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  Ini_ReinitialiserPourTests();
}

}  // namespace
