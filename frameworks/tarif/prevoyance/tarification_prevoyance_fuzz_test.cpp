// The fuzz harnesses, driven here over their seeds and pseudo-random changes of them, so that
// every test run exercises them.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define TARIFICATION_PREVOYANCE_FUZZ_DANS_TEST
#define ZCC_PREVOYANCE_FUZZ_DANS_TEST
#include "tarification_prevoyance_fuzz.cpp"
#include "zcc_prevoyance_fuzz.cpp"

namespace {

void liberer_package() {
  // The package the harnesses opened is the test's: released here.
  thelvane::tarif::usSTSSIpkg_LibererPackage(&thelvane::tarif::prevoyance::cadre().package);
  thelvane::tarif::prevoyance::cadre().bInitDone = 0;
}

TEST(TarificationPrevoyanceFuzz, RunsOverItsSeedsAndTheirChanges) {
  const auto graines = thelvane::test::graines_du_dossier(TARIF8_GRAINES "/tarification_prevoyance_fuzz");
  ASSERT_GE(graines.size(), 5u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 61, 300, std::string_view("0123456789HCX7 \x00\x7f", 17), [](const std::string& m) {
        tarification_prevoyance_fuzz::exercer(reinterpret_cast<const uint8_t*>(m.data()), m.size());
      });
}

TEST(ZccPrevoyanceFuzz, RunsOverItsSeedsAndTheirChanges) {
  const auto graines = thelvane::test::graines_du_dossier(TARIF8_GRAINES "/zcc_prevoyance_fuzz");
  ASSERT_GE(graines.size(), 4u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 62, 1000, std::string_view(" !\"#$%&'()*+,-./0123456789:;<=>?@_", 34), [](const std::string& m) {
        zcc_prevoyance_fuzz::exercer(reinterpret_cast<const uint8_t*>(m.data()), m.size());
      });
  liberer_package();
}

}  // namespace
