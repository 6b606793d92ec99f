// The counters' fuzz harness, driven over its seed folder (graines_fuzz/compteurs_fuzz) and
// variants of the seeds, so that every test run compiles and exercises it.
#include <gtest/gtest.h>

#include <string>

#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "compteurs_fuzz.cpp"

namespace {

TEST(GrainesFuzz, compteurs_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/compteurs_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, compteurs_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 13, 40, "[]\r\n=0AZ\xE9\x01h",
      [](const std::string& s) {
        compteurs_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  IdFactureCourante_Definir(nullptr);
  FichiersMemoire_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace
