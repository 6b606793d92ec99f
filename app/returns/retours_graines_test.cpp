// The returns' fuzz harnesses, driven over their seed folders and variants of the seeds, so that
// every test run compiles and exercises them.
#include <gtest/gtest.h>

#include <string>

#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "reclamations_fuzz.cpp"
#include "retour_fichier_fuzz.cpp"

namespace {

TEST(GrainesFuzz, retour_fichier_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/returns/graines_fuzz/retour_fichier_fuzz";
  // More than five seeds must have run, so at least six: with an empty or misplaced seed folder
  // nothing would be exercised and the test would still pass.
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, retour_fichier_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 84, 40, "0129@\x1f\x8b\x08 ",
      [](const std::string& s) {
        // The length goes along with the pointer, so a variant that contains zero bytes reaches
        // the harness whole.
        retour_fichier_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  // The tests of a binary can share one process, so the in-memory files and the ini state are
  // reset here before another test starts from them.
  FichiersMemoire_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

TEST(GrainesFuzz, reclamations_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/returns/graines_fuzz/reclamations_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, reclamations_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 84, 40, "[]\r\n=:+_ARLRIy",
      [](const std::string& s) {
        reclamations_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  FichiersMemoire_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace
