// The detail messages' harness, driven here over its seeds and random changes of them, so that
// every test run feeds hostile formats to the substituter (ASan, UBSan).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support_test.h"

#define SUBSTITUTION_FUZZ_SANS_POINT_ENTREE
#include "substitution_fuzz.cpp"

namespace {

TEST(FuzzSubstitution, hostile_formats_stay_within_the_room_of_a_detail) {
  const std::vector<std::string> graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/frameworks/actrules/regles/graines_fuzz/substitution_fuzz");
  ASSERT_FALSE(graines.empty());
  thelvane::test::exercer_graines_et_variantes(graines, 52, 400, "%sfn.0123456789\x01", [](const std::string& s) {
    substitution_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  });
}

}  // namespace
