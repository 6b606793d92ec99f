// The replacing practitioner's harness driven over its seed folder, so that every test run
// compiles and exercises it: a replacing practitioner's card with room to spare, with no room
// (the holder's longer identity refused), another practitioner, no situation, a zone cut inside
// a field, fields of hundreds of bytes, three situations.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "praticiens_remplacants_fuzz.cpp"

namespace {

TEST(GrainesFuzzRemplacants, praticiens_remplacants_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/people/graines_fuzz/praticiens_remplacants_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, praticiens_remplacants_fuzz::exercer), 7u);
  Ini_ReinitialiserPourTests();
}

}  // namespace
