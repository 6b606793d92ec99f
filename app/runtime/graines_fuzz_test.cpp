// The file readers' fuzz harnesses, driven over their seed folders (graines_fuzz/<harness>) so
// that every test run compiles and exercises them, with the reproducers of the faults they
// found kept among the seeds.
#include <gtest/gtest.h>

#include <string>

#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "analyse_http_fuzz.cpp"
#include "archives_fuzz.cpp"
#include "cache_historique_fuzz.cpp"
#include "encodages_fuzz.cpp"
#include "enregistrements_fuzz.cpp"
#include "fichier_brouille_fuzz.cpp"
#include "flux_xml_fuzz.cpp"
#include "fusion_profils_fuzz.cpp"
#include "profils_fuzz.cpp"
#include "reponses_xml_fuzz.cpp"
#include "tables_tab_fuzz.cpp"
#include "tar_fuzz.cpp"
#include "verrous_fuzz.cpp"
#include "xml_fuzz.cpp"

namespace {

std::string graines(const char* harnais) {
  return thelvane::test::dossier_sources() + "/app/runtime/graines_fuzz/" + harnais;
}

struct GrainesFuzz : ::testing::Test {
  void SetUp() override {
    FichiersMemoire_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override {
    FichiersMemoire_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
};

#define GRAINES(harnais)                                                               \
  TEST_F(GrainesFuzz, harnais) {                                                       \
    EXPECT_GT(banc_fuzz::pour_chaque_graine(graines(#harnais), harnais::exercer), 2u); \
  }

GRAINES(analyse_http_fuzz)
GRAINES(archives_fuzz)
GRAINES(cache_historique_fuzz)
GRAINES(encodages_fuzz)
GRAINES(enregistrements_fuzz)
GRAINES(fichier_brouille_fuzz)
GRAINES(flux_xml_fuzz)
GRAINES(fusion_profils_fuzz)
GRAINES(profils_fuzz)
GRAINES(tables_tab_fuzz)
GRAINES(tar_fuzz)
GRAINES(verrous_fuzz)
GRAINES(xml_fuzz)

TEST_F(GrainesFuzz, reponses_xml_fuzz) {
  ASSERT_EQ(Fen_Ouvrir(3), 0);
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines("reponses_xml_fuzz"), reponses_xml_fuzz::exercer),
            2u);
}

}  // namespace
