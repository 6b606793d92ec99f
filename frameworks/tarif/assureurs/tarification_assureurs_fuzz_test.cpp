// The fuzz harness, driven here over its seeds and pseudo-random changes of them, so that every
// test run exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define TARIFICATION_ASSUREURS_FUZZ_DANS_TEST
#include "tarification_assureurs_fuzz.cpp"

namespace {

TEST(TarificationAssureursFuzz, RunsOverItsSeedsAndTheirChanges) {
  const auto graines = thelvane::test::graines_du_dossier(TARIF4_GRAINES);
  ASSERT_GE(graines.size(), 5u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 59, 300, std::string_view("0123456789HSPX \x00\x7f", 16), [](const std::string& m) {
        tarification_assureurs_fuzz::exercer(reinterpret_cast<const uint8_t*>(m.data()), m.size());
      });
  // The package the harness opened is the test's: released here.
  thelvane::tarif::usSTSSIpkg_LibererPackage(&thelvane::tarif::assureurs::cadre().package);
  thelvane::tarif::assureurs::cadre().bInitDone = 0;
}

}  // namespace
