// The re-application harness, driven here over its seeds, the norm's modifications file with the
// builder's faults and random changes of them (the harness puts the CRC right), so that every
// test run applies damaged rows to the norm and changes and cancels values after them (ASan,
// UBSan, LSan).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "referentiel_test.h"
#include "support_test.h"

#define APPLICATION_FUZZ_SANS_POINT_ENTREE
#include "application_fuzz.cpp"

namespace {

using namespace vod::test::referentiel;

TEST(FuzzApplication, damaged_modification_rows_are_applied_or_refused_inside_their_tables) {
  std::vector<std::string> entrees = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/frameworks/actrules/referentiel/graines_fuzz/application_fuzz");
  ASSERT_FALSE(entrees.empty());
  entrees.push_back(modifications());
  const std::string reference = norme();
  thelvane::test::exercer_graines_et_variantes(entrees, 49, 60, std::string("\0\xFF\x01 0", 5),
                                               [&](const std::string& s) {
                                                 application_fuzz::exercer(
                                                     reinterpret_cast<const uint8_t*>(s.data()), s.size(), reference);
                                               });
}

}  // namespace
