// The harness of the invoice exoneration's answer reader driven over its seed folder and variants
// of the seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "exoneration_facture_fuzz.cpp"

namespace {

TEST(GrainesFuzzExonerationFacture, exoneration_facture_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/exoneration_facture_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, exoneration_facture_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 97, 300, std::string("0123GNC\x0C\x03\x80\x84\0", 12),
      [](const std::string& s) {
        exoneration_facture_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
