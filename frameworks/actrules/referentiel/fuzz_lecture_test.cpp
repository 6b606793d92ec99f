// The read view's harness, driven here over its seeds, the test norm with the builder's faults
// and random changes of them (the harness puts the CRC right), so that every test run walks the
// queries over damaged runs, positions and rows (ASan, UBSan, LSan).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "referentiel_test.h"
#include "support_test.h"

#define LECTURE_FUZZ_SANS_POINT_ENTREE
#include "lecture_fuzz.cpp"

namespace {

using namespace vod::test::referentiel;

TEST(FuzzLecture, queries_over_a_damaged_norm_stay_inside_their_tables) {
  std::vector<std::string> entrees = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/frameworks/actrules/referentiel/graines_fuzz/lecture_fuzz");
  ASSERT_FALSE(entrees.empty());
  entrees.push_back(norme());
  for (const char* groupe : {"026/F_g1", "062/F", "053/facture", "052/oui_non", "009/c1B", "033/liste9", "012/national"}) {
    vodbin::Defauts deborde;
    deborde.deborder = {groupe};
    entrees.push_back(norme(deborde));
  }
  thelvane::test::exercer_graines_et_variantes(entrees, 48, 60, std::string("\0\xFF\x01 0", 5),
                                               [](const std::string& s) {
                                                 lecture_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()),
                                                                       s.size());
                                               });
}

}  // namespace
