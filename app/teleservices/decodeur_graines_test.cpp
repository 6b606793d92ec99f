// The answer decoder's fuzz harness driven over its seed folder (graines_fuzz/decodeur_reponse_fuzz)
// and over changes of those seeds, so that every test run compiles and exercises it, with the
// reproducers of the faults it found kept among the seeds.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "decodeur_reponse_fuzz.cpp"

namespace {

std::string graines() {
  return thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/decodeur_reponse_fuzz";
}

TEST(GrainesFuzz, decodeur_reponse_fuzz) {
  ASSERT_EQ(Fen_Ouvrir(decodeur_reponse_fuzz::kFenetre), 0);
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines(), decodeur_reponse_fuzz::exercer), 10u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(graines()), 86, 12, "<>/|:=\"&;\n\r \xc3\xa9",
      [](const std::string& g) {
        decodeur_reponse_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
  Fen_Fermer(decodeur_reponse_fuzz::kFenetre);
}

}  // namespace
