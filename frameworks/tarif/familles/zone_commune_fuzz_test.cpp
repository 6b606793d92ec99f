// The common zone's fuzz harness, driven here over its seeds and pseudo-random changes of them,
// so that every test run exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define ZONE_COMMUNE_FUZZ_DANS_TEST
#include "zone_commune_fuzz.cpp"

namespace {

TEST(ZoneCommuneFuzz, RunsOverItsSeedsAndTheirChanges) {
  const auto graines = thelvane::test::graines_du_dossier(TARIFR_GRAINES_ZONE);
  ASSERT_GE(graines.size(), 4u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 63, 400, std::string_view("0123456789ABCDE !\"#$%&'()*+,-./?@_\x7f", 36), [](const std::string& m) {
        zone_commune_fuzz::exercer(reinterpret_cast<const uint8_t*>(m.data()), m.size());
      });
  tarification_familles_fuzz::liberer();
}

}  // namespace
