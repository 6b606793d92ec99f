// The act dialog's harness driven over its seed folder and variants of the seeds, so that every
// test run compiles and exercises it. Seeds (graines_fuzz/controles_saisie_fuzz: a byte of
// speciality class and boxes, a byte of quantity and reduction, then texts 0, 1, 6, 7, 8, 9
// separated by NUL): a code with a blank, a CCAM act in lower case with night and Sunday, biology
// codes with leading zeros and a word, a pharmacist's LPP items cut at '\', an AM reduction on a
// free qualifier, a GHS number, the compulsory consultations, illicit and accented characters,
// and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "controles_saisie_fuzz.cpp"

namespace {

class GrainesFuzzSaisie : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(GrainesFuzzSaisie, controles_saisie_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/controles_saisie_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, controles_saisie_fuzz::exercer), 9u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 77, 150, std::string("CCAMBGHSIK0x\\ \xe9\0", 15),
      [](const std::string& s) {
        controles_saisie_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
