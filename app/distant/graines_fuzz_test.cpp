// The remote protocols' fuzz harness, driven over its seeds and their variants so that every
// test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "apikw_fuzz.cpp"
#include "certificat_fuzz.cpp"
#include "reponse_proxy_fuzz.cpp"

namespace {

// The three harnesses are included as source into this one file, and each `exercer` is called
// through its own qualifier, so the equal names do not clash.
TEST(GrainesFuzz, apikw_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(thelvane::test::dossier_sources() +
                                                         "/app/distant/graines_fuzz/apikw_fuzz");
  // At least three seeds must be found: with an empty list the test could pass without exercising
  // anything.
  ASSERT_GT(graines.size(), 2u);
  // The byte string begins with a zero byte, so its length is given: built from the literal alone
  // it would stop there and be empty.
  thelvane::test::exercer_graines_et_variantes(
      graines, 38, 300, std::string("\x00\x01\x02\x80\x81\x84\x85\xFF", 8),
      [](const std::string& g) {
        apikw_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

TEST(GrainesFuzz, certificat_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/distant/graines_fuzz/certificat_fuzz");
  ASSERT_GT(graines.size(), 2u);
  thelvane::test::exercer_graines_et_variantes(
      graines, 41, 150, std::string("\x00\x01\x02\x03\x30\x80\x81\x82\xFF", 9),
      [](const std::string& g) {
        certificat_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

TEST(GrainesFuzz, reponse_proxy_fuzz) {
  const auto graines = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/app/distant/graines_fuzz/reponse_proxy_fuzz");
  ASSERT_GT(graines.size(), 2u);
  // No zero byte in this set, so the plain literal carries it whole.
  thelvane::test::exercer_graines_et_variantes(
      graines, 42, 300, "\r\n 0129HTP/.", [](const std::string& g) {
        // Pointer and size are passed together, so a zero byte inside an input does not shorten
        // it.
        reponse_proxy_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
      });
}

}  // namespace
