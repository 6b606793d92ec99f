// The rules' fuzz harnesses, driven over their seed folders (graines_fuzz/<harness>) and
// variants of the seeds, so that every test run compiles and exercises them.
#include <gtest/gtest.h>

#include <string>

#include "fichiers_memoire.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "cles_numeros_fuzz.cpp"
#include "organismes_destinataires_fuzz.cpp"
#include "detail_ccam_fuzz.cpp"
#include "controle_ccam_fuzz.cpp"

namespace {

// The same entry point runs twice: first on each seed file as stored, then through a lambda that
// adapts it to the std::string inputs of the variants pass.
TEST(GrainesFuzz, cles_numeros_fuzz) {
  const std::string dossier = thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/cles_numeros_fuzz";
  // At least 3 is required here, so a moved or emptied seed folder fails the test instead of
  // passing with nothing run. EXPECT, unlike ASSERT, does not return on failure, so the variants
  // and the final reset still run.
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, cles_numeros_fuzz::exercer), 2u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 83, 400, "0123456789AaBb2;\xE9",
      [](const std::string& s) {
        // The size travels with the pointer, so a NUL inside a variant does not cut the input
        // short.
        cles_numeros_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  FichiersMemoire_ReinitialiserPourTests();
}

TEST(GrainesFuzz, organismes_destinataires_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/organismes_destinataires_fuzz";
  // The floor follows the folder: 8 fails, 9 passes.
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, organismes_destinataires_fuzz::exercer), 8u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 84, 600, "0179xyTous+,\r\n\xE9",
      [](const std::string& s) {
        organismes_destinataires_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()),
                                               s.size());
      });
  // Runs last, once both passes are done, because tests in one binary can share process-wide
  // state.
  FichiersMemoire_ReinitialiserPourTests();
}

TEST(GrainesFuzz, detail_ccam_fuzz) {
  const std::string dossier = thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/detail_ccam_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, detail_ccam_fuzz::exercer), 5u);
  // The length 14 counts each escape as one byte: eleven plain characters, then \xE9, \x0C and
  // \x2E.
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 85, 400, std::string("0159+-,_ AO\xE9\x0C\x2E", 14),
      [](const std::string& s) {
        detail_ccam_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

TEST(GrainesFuzz, controle_ccam_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/controle_ccam_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, controle_ccam_fuzz::exercer), 7u);
  // The explicit length 10 is required: the first byte is NUL, and building from the bare literal
  // would give an empty string.
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 86, 400, std::string("\0\x07\xD0\x0D\xC0\x81O12F", 10),
      [](const std::string& s) {
        controle_ccam_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
