// The registry's harness, driven here over its seed, the test norm with the builder's faults on
// the description tables and random changes of them (the harness puts the CRC right), so that
// every test run builds the registry from damaged descriptions (ASan, UBSan, LSan).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "essai_vod_test.h"
#include "support_test.h"

#define DESCRIPTIONS_FUZZ_SANS_POINT_ENTREE
#include "descriptions_fuzz.cpp"

namespace {

TEST(FuzzDescriptions, a_registry_built_from_damaged_descriptions_stays_inside_its_tables) {
  std::vector<std::string> entrees = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/frameworks/actrules/graines_fuzz/descriptions_fuzz");
  ASSERT_FALSE(entrees.empty());
  entrees.push_back(vod::test::norme());
  // A root whose child is itself, and a child naming a group past the table.
  entrees.push_back(vod::test::norme({{"t053_fils_super_groupes.txt", "GROUPE r1_CCAM-1\nLIGNE P:050/g3100 S:65535 S:1 S:1",
                                       "GROUPE r1_CCAM-1\nLIGNE S:65535 P:049/r1_CCAM-1 S:1 S:1"}}));
  entrees.push_back(vod::test::norme({{"t053_fils_super_groupes.txt", "GROUPE r1_CCAM-1\nLIGNE P:050/g3100 S:65535 S:1 S:1",
                                       "GROUPE r1_CCAM-1\nLIGNE S:65535 S:65535 S:1 S:1"}}));
  thelvane::test::exercer_graines_et_variantes(entrees, 52, 40, std::string("\0\xFF\x01 0", 5),
                                               [](const std::string& s) {
                                                 descriptions_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()),
                                                                            s.size());
                                               });
}

}  // namespace
