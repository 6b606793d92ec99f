// The transfer lists' fuzz harness, driven over its seed folder
// (graines_fuzz/transfert_messagerie_fuzz) and variants of the seeds, so that every test run
// compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "transfert_messagerie_fuzz.cpp"

namespace {

TEST(GrainesFuzz, transfert_messagerie_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/transfert_messagerie_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, transfert_messagerie_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 17, 60, "+,\x01" "ab.",
      [](const std::string& s) {
        transfert_messagerie_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
