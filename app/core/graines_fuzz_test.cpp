// The web server's template, JSON and SOAP fuzz harnesses, driven over their seed folders
// (graines_fuzz/<harness>) so that every test run compiles and exercises them.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "json_par_fuzz.cpp"
#include "modeles_web_fuzz.cpp"
#include "soap_fuzz.cpp"

namespace {

std::string graines(const char* harnais) {
  return thelvane::test::dossier_sources() + "/app/core/graines_fuzz/" + harnais;
}

#define GRAINES(harnais)                                                               \
  TEST(GrainesFuzz, harnais) {                                                         \
    EXPECT_GT(banc_fuzz::pour_chaque_graine(graines(#harnais), harnais::exercer), 2u); \
  }

GRAINES(json_par_fuzz)
GRAINES(modeles_web_fuzz)
GRAINES(soap_fuzz)

}  // namespace

#include "configuration_fuzz.cpp"

namespace {

TEST(GrainesFuzz, configuration_fuzz) {
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines("configuration_fuzz"),
                                          configuration_fuzz::exercer),
            3u);
}

}  // namespace
