// The harness of command 12's argument readers and of the host's Tarifcv request, driven over its
// seed folder and variants of the seeds: consultations with a table of the norm's form and a
// broken one, filter criteria, exoneration triples and rights pairs cut short, a care-pathway
// invoice zone, Tarifcv rewrites, a value holding ',' and a table of LF lines, and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"
#include "tables_dentaires_essai_test.h"

#define FUZZ_EXERCER_SEUL
#include "fonctions_commande_fuzz.cpp"

namespace {

// The letters, the items' and requests' separators, the cells' separators and line ends, digits.
constexpr char kAlphabet[] = "CFEUSM\\_,+\r\n\0" "0123456789/AO";

TEST(GrainesFuzzFonctionsCommande, fonctions_commande_fuzz) {
  essai_regles::EnvironnementRegles env;
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/fonctions_commande_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, fonctions_commande_fuzz::exercer), 13u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 103, 100,
      std::string(kAlphabet, sizeof kAlphabet - 1), [](const std::string& s) {
        fonctions_commande_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
