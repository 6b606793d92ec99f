// The harness of the LPP coding checks, driven over its seed folder and variants of the seeds, so
// that every test run compiles and exercises it: a pharmacist's product act with purchase, rental
// and service lines, a count naming lines the block lacks, a line without fields, two acts under
// free medical care, a zone cut inside a group, and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"
#include "tables_dentaires_essai_test.h"

#define FUZZ_EXERCER_SEUL
#include "controles_lpp_fuzz.cpp"

namespace {

// Digits, the kinds' letters, and bytes of group ids and coded lengths.
constexpr char kAlphabet[] = "0123456789LSA5\0\x06\x07\x40\x64\xC3\x0B\x84";

TEST(GrainesFuzzControlesLPP, controles_lpp_fuzz) {
  // The norm's tables in place (Lpp, Lpp_013 of fund 013), so that the lookups find lines as
  // well as miss them.
  essai_regles::EnvironnementRegles env;
  WritePrivateProfileString("PS", "Caisse", "13", Chemin_ProfilPrincipal());
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/controles_lpp_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, controles_lpp_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 98, 100,
      std::string(kAlphabet, sizeof kAlphabet - 1),
      [](const std::string& s) {
        controles_lpp_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
