// The fuzz harness, driven here over its seeds and pseudo-random changes of them, so that every
// test run exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define TARIFICATION_FAMILLES_FUZZ_DANS_TEST
#include "tarification_familles_fuzz.cpp"

namespace {

TEST(TarificationFamillesFuzz, RunsOverItsSeedsAndTheirChanges) {
  const auto graines = thelvane::test::graines_du_dossier(TARIFR_GRAINES);
  ASSERT_GE(graines.size(), 5u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 61, 300, std::string_view("0123456789ACMRX \x00\x7f", 18), [](const std::string& m) {
        tarification_familles_fuzz::exercer(reinterpret_cast<const uint8_t*>(m.data()), m.size());
      });
  // The packages the harness opened are the test's: released here.
  tarification_familles_fuzz::liberer();
}

}  // namespace
