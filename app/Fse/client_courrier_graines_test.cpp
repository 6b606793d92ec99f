// The mail client's reply readers' fuzz harness, driven over its seed folder
// (graines_fuzz/client_courrier_fuzz) and variants of the seeds, so that every test run compiles
// and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "client_courrier_fuzz.cpp"

namespace {

TEST(GrainesFuzz, client_courrier_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/client_courrier_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, client_courrier_fuzz::exercer), 10u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 29, 400, "\r\n.\xff+-ERO 2345",
      [](const std::string& s) {
        client_courrier_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
