// The harnesses of the tariff tables' reading and of the act pricing driven over their seed
// folders and variants of the seeds, so that every test run compiles and exercises them. Seeds
// (graines_fuzz/
// tarifs_conventionnels_fuzz: a byte of kind, speciality and age, a tariff zone byte, the act
// code, NUL, the table): the norm's Tarifcv for a plain code, an age limit, a second block and an
// "Autre" row; the norm's Tarifncv in zones 79 and 80; a surcharge category row; age limits
// without a number, beyond any range and after a bare '&'; dates and prices that do not read,
// negative and too long; a line of 80 blocks past the engine's line length; an empty code; and
// nothing. (graines_fuzz/prix_unitaire_fuzz: a byte of room, then an invoice zone): emergency,
// night and Sunday acts, the percentage form, a practitioner outside convention in zones 41 and
// 85, HN, complement and dental treatment codes, a GHS stay, LPP details under a huge count, a
// CCAM act second, a dentist's acts of 2020 and 2099, allowances 1620 and 1630, work accident and
// free care, fields that do not read, the largest numbers, a group cut short, no room, nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "prix_unitaire_fuzz.cpp"
#include "tarifs_conventionnels_fuzz.cpp"

namespace {

class GrainesFuzzTarifs : public ::testing::Test {
 protected:
  // The working date of the patient's age comes from a profile of the test's own.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override {
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(GrainesFuzzTarifs, tarifs_conventionnels_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/tarifs_conventionnels_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, tarifs_conventionnels_fuzz::exercer), 12u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 99, 60,
      std::string("CSB2&<,+/0139ToutAutre\r\n\xE9\0", 25),
      [](const std::string& s) {
        tarifs_conventionnels_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

TEST_F(GrainesFuzzTarifs, prix_unitaire_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/prix_unitaire_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, prix_unitaire_fuzz::exercer), 15u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 100, 60,
      std::string("CVNUFGHIK0159\x06\x10\x84\0", 17),
      [](const std::string& s) {
        prix_unitaire_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
