// The card side's fuzz harnesses, driven over their seed folders (graines_fuzz/<harness>) so that
// every test run compiles and exercises them.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "carte_tlv_fuzz.cpp"
#include "nfc_lecture_fuzz.cpp"

namespace {

std::string graines(const char* harnais) {
  return thelvane::test::dossier_sources() + "/app/carte/graines_fuzz/" + harnais;
}

#define GRAINES(harnais)                                                               \
  TEST(GrainesFuzz, harnais) {                                                         \
    EXPECT_GT(banc_fuzz::pour_chaque_graine(graines(#harnais), harnais::exercer), 2u); \
  }

GRAINES(carte_tlv_fuzz)
GRAINES(nfc_lecture_fuzz)

}  // namespace
