// The referential and modifications-file harnesses, driven here over their seeds, the test norm
// with the builder's faults, and random changes of them, so that every test run exercises them
// (ASan, LSan). A harness that finds a save it cannot read back aborts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "referentiel_test.h"
#include "support_test.h"

#define REFERENTIEL_FUZZ_SANS_POINT_ENTREE
#define MODIFICATIONS_FUZZ_SANS_POINT_ENTREE
#include "modifications_fuzz.cpp"
#include "referentiel_fuzz.cpp"

namespace {

using namespace vod::test::referentiel;

std::vector<std::string> graines(const char* harnais) {
  return thelvane::test::graines_du_dossier(thelvane::test::dossier_sources() +
                                            "/frameworks/actrules/referentiel/graines_fuzz/" + harnais);
}

TEST(FuzzReferentiel, the_load_of_a_damaged_norm_fails_cleanly) {
  std::vector<std::string> entrees = graines("referentiel_fuzz");
  ASSERT_FALSE(entrees.empty());
  vodbin::Defauts vide, deborde;
  vide.vider = {"060"};
  deborde.deborder = {"030/dent"};
  entrees.push_back(norme(vide));
  entrees.push_back(norme(deborde));
  thelvane::test::exercer_graines_et_variantes(entrees, 47, 120, std::string("\0\xFF\x01 0", 5),
                                               [](const std::string& s) {
                                                 referentiel_fuzz::exercer(
                                                     reinterpret_cast<const uint8_t*>(s.data()), s.size());
                                               });
}

TEST(FuzzReferentiel, a_modifications_file_read_whole_saves_and_reads_back) {
  std::vector<std::string> entrees = graines("modifications_fuzz");
  ASSERT_FALSE(entrees.empty());
  vodbin::Defauts autre;
  autre.entete = {{"VERSION", "0999"}};
  entrees.push_back(modifications(autre));
  thelvane::test::exercer_graines_et_variantes(entrees, 35, 400, std::string("\0\xFF\x01 0\r", 6),
                                               [](const std::string& s) {
                                                 modifications_fuzz::exercer(
                                                     reinterpret_cast<const uint8_t*>(s.data()), s.size());
                                               });
}

}  // namespace
