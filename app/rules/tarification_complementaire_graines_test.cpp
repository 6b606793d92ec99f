// The harness of the tariff front's answer readers: a whole answer, short and odd diagnostics, an
// invoice without room for the answer's longer fields, amounts that are not numbers, a length
// past the input, and nothing, driven over its seed folder and variants of the seeds, so that
// every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "tarification_complementaire_fuzz.cpp"

namespace {

// Digits, the severity characters, and bytes of group ids and coded lengths.
constexpr char kAlphabet[] = "0123456789ABH\x0e\xa6\x06\x50\x05\x8a\x07\x76\x81\x84";

TEST(GrainesFuzzTarificationComplementaire, tarification_complementaire_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/tarification_complementaire_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, tarification_complementaire_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 99, 300, std::string(kAlphabet, sizeof kAlphabet - 1),
      [](const std::string& s) {
        tarification_complementaire_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
