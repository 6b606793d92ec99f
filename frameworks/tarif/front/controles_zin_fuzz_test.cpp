// The fuzz harness, driven here over its seeds and pseudo-random changes of them, so that every
// test run exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#include "controles_zin_fuzz.cpp"

namespace {

TEST(ControlesZinFuzz, runs_over_its_seeds_and_their_changes) {
  const auto graines = thelvane::test::graines_du_dossier(TARIF_GRAINES_FRONT);
  ASSERT_GE(graines.size(), 5u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 57, 400, std::string_view("0123456789AMR\x00\x7f", 15), [](const std::string& m) {
        controles_zin_fuzz::exercer(reinterpret_cast<const uint8_t*>(m.data()), m.size());
      });
}

}  // namespace
