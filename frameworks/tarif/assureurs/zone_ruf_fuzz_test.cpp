// The card-zone harness, driven here over its seeds and pseudo-random changes of them, so that
// every test run exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define ZONE_RUF_FUZZ_DANS_TEST
#include "zone_ruf_fuzz.cpp"

namespace {

TEST(ZoneRufFuzz, RunsOverItsSeedsAndTheirChanges) {
  const auto graines = thelvane::test::graines_du_dossier(TARIF4_GRAINES_ZCC);
  ASSERT_GE(graines.size(), 5u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 61, 300, std::string_view("01 !\"#@A_`/Q\x5c\x57\x58\x5f\x00\x7f\xff", 19),
      [](const std::string& m) {
        zone_ruf_fuzz::exercer(reinterpret_cast<const uint8_t*>(m.data()), m.size());
      });
  // The package the harness opened is the test's: released here.
  thelvane::tarif::usSTSSIpkg_LibererPackage(&thelvane::tarif::assureurs::cadre().package);
  thelvane::tarif::assureurs::cadre().bInitDone = 0;
}

}  // namespace
