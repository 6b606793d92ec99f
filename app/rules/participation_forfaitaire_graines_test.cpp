// The harnesses of the final amount adjustments and of the biology checks driven over their
// seed folders and variants of the seeds, so that every test run compiles and exercises them.
// Seeds (graines_fuzz/participation_forfaitaire_fuzz: a byte of room, then an invoice zone): a
// consultation and its "PAV" line, a "PAV" line first, an exempting care-pathway case, CCAM acts
// with qualifiers "N" and "NR", a GHS stay and its FJA line, a zone without room for the forcing,
// an amount that does not read, a group cut short, and nothing. (graines_fuzz/
// controles_biologie_fuzz: an invoice zone of laboratory acts): "0412" and "412", 9004 on a
// Tuesday, fewer refined codes than counted, a negative count, an all-zero code, a short date,
// a coded length of five bytes, and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "controles_biologie_fuzz.cpp"
#include "participation_forfaitaire_fuzz.cpp"

namespace {

class GrainesFuzzMontants : public ::testing::Test {
 protected:
  // The reports' error file goes to a folder of the test's own.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(GrainesFuzzMontants, participation_forfaitaire_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/participation_forfaitaire_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, participation_forfaitaire_fuzz::exercer), 9u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 97, 150, std::string("PAVGHSFJA0159N\x06\x10\x84\0", 18),
      [](const std::string& s) {
        participation_forfaitaire_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

TEST_F(GrainesFuzzMontants, controles_biologie_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/controles_biologie_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, controles_biologie_fuzz::exercer), 8u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 98, 150, std::string("BP09004\x06\x10\x84\0", 11),
      [](const std::string& s) {
        controles_biologie_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
