// The assertions' fuzz harness driven over its seed folder (graines_fuzz/assertions_fuzz), so
// that every test run compiles and exercises it, with the reproducers of the faults it found
// kept among the seeds.
#include <gtest/gtest.h>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "assertions_fuzz.cpp"

namespace {

TEST(GrainesFuzz, assertions_fuzz) {
  EXPECT_GT(banc_fuzz::pour_chaque_graine(
                thelvane::test::dossier_sources() + "/app/teleservices/graines_fuzz/assertions_fuzz",
                assertions_fuzz::exercer),
            2u);
}

}  // namespace
