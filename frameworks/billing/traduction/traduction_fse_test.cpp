// The invoice translation's engine over the harness's norm (traduction_fse_fuzz.cpp): its seeds,
// and the same records cut at every place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "essai_kob.h"
#include "support_test.h"

#define TRADUCTION_FSE_FUZZ_DANS_LES_TESTS
#include "traduction_fse_fuzz.cpp"

namespace {

TEST(TraductionFSEMoteur, fuzz_seeds_run) {
  kob::test::Lie lie;
  ASSERT_EQ(lie.statut(), 0);
  const std::vector<std::string> graines = thelvane::test::graines_du_dossier(
      std::string(GRAINES_TRADUCTION_FSE) + "/traduction_fse_fuzz");
  ASSERT_GE(graines.size(), 5u);
  for (const std::string& g : graines) {
    traduction_fse_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
    for (std::size_t coupe = 0; coupe < g.size(); coupe += 37)
      traduction_fse_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), coupe);
  }
}

}  // namespace
