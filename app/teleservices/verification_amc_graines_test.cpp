// The signed-answer checks' fuzz harness driven over its seed folder
// (graines_fuzz/verification_amc_fuzz) and over changes of those seeds, so that every test run
// compiles and exercises it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "verification_amc_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/verification_amc_fuzz";
}

TEST(GrainesFuzz, verification_amc_fuzz) {
  ASSERT_EQ(Fen_Ouvrir(verification_amc_fuzz::kFenetre), 0);
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines(), verification_amc_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 112, 16, "<>/=\"#&;:_-+ \n\r0Aa",
      [](const std::string& g) {
        verification_amc_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
  Fen_Fermer(verification_amc_fuzz::kFenetre);
}

// The signed seeds pass; the altered ones, a second answer element beside the signed one, a
// document type, a reference to the whole document and an unknown transform do not.
TEST(GrainesFuzz, verification_amc_seeds_pass_only_when_signed_as_they_are) {
  ASSERT_EQ(Fen_Ouvrir(verification_amc_fuzz::kFenetre), 0);
  for (const auto& entree : std::filesystem::directory_iterator(graines())) {
    const std::string nom = entree.path().filename();
    const std::string g = thelvane::test::lire_fichier(entree.path());
    const bool attendu = nom == "idb_signee.xml" || nom == "clc_signee.xml";
    EXPECT_EQ(verification_amc_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size()),
              attendu)
        << nom;
  }
  Fen_Fermer(verification_amc_fuzz::kFenetre);
}

}  // namespace
