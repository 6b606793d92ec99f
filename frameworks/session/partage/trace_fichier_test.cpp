/*
 * Drives the file half of Trace through its public calls and compares the text file it leaves,
 * line by line, once the time stamps are stripped. Tests open a file in a temporary folder, set
 * module levels, then nest entries and exits. File and levels are static state that the fixture
 * resets; the nesting depth has no reset, so a test must close each level it opens, which the
 * checks on profondeur confirm.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "statuts.h"
#include "support_test.h"
#include "trace.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// The file's lines without their time stamps; every line must carry one.
std::vector<std::string> lignes_sans_horodatage(const std::string& chemin) {
  static const std::regex horodatage(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}\t)");
  std::vector<std::string> lignes;
  const std::string texte = lire_fichier(chemin);
  std::size_t debut = 0;
  while (debut < texte.size()) {
    // A last line without a newline gives npos: substr then takes the rest of the text and the
    // loop stops after keeping it.
    const std::size_t fin = texte.find('\n', debut);
    std::string ligne = texte.substr(debut, fin - debut);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(ligne, m, horodatage)) << ligne;
    // The suffix is what follows the matched stamp, so the indentation stays in the result; m
    // points into ligne, which must still be alive here.
    lignes.push_back(m.suffix());
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return lignes;
}

class TraceFichier : public ::testing::Test {
 protected:
  void TearDown() override {
    Trace::fermer();
    for (uint16_t m = 0; m < Trace::NOMBRE_MODULES; ++m) Trace::fixerNiveau(m, 0);
  }
  std::string ouvrir() {
    const std::string chemin = dossier_ / "trace.log";
    EXPECT_EQ(Trace::ouvrir(chemin.c_str(), "w"), 0);
    return chemin;
  }
  DossierTemporaire dossier_;
};

TEST_F(TraceFichier, refuses_bad_paths_and_modes_and_opens_nothing) {
  const std::string chemin = dossier_ / "trace.log";
  struct Cas {
    const char* chemin;
    const char* mode;
    uint16_t statut;
  };
  // No file is open during these cases, so each one gets as far as its own check; modes are
  // compared as whole texts, which is why "w+" is refused.
  for (const Cas& c : {Cas{chemin.c_str(), "r", mc::MC_ERR_PARAMETRE},
                       Cas{chemin.c_str(), "w+", mc::MC_ERR_PARAMETRE},
                       Cas{nullptr, "w", mc::MC_ERR_PARAMETRE},
                       Cas{"", "w", mc::MC_ERR_PARAMETRE},
                       Cas{chemin.c_str(), nullptr, mc::MC_ERR_PARAMETRE},
                       Cas{"/nonexistent-folder/trace.log", "w", 0xD201}}) {
    EXPECT_EQ(Trace::ouvrir(c.chemin, c.mode), c.statut) << (c.mode ? c.mode : "(null)");
    EXPECT_FALSE(existe(chemin));
  }
}

TEST_F(TraceFichier, writes_start_and_end_lines_and_appends_in_mode_a) {
  const std::string chemin = ouvrir();
  // A second opening writes its start line into the file already open.
  EXPECT_EQ(Trace::ouvrir((dossier_ / "autre.log").c_str(), "a"), 0);
  EXPECT_FALSE(existe(dossier_ / "autre.log"));
  Trace::fermer();
  Trace::fermer();  // nothing open: nothing happens
  ASSERT_EQ(Trace::ouvrir(chemin.c_str(), "ab"), 0);
  Trace::fermer();
  // In order: the first opening, the second one on the same file, a single end line for the two
  // closes, then the start and end of the append.
  EXPECT_EQ(lignes_sans_horodatage(chemin),
            (std::vector<std::string>{"### DEBUT TRACE ###", "### DEBUT TRACE ###",
                                      "### FIN TRACE ###", "### DEBUT TRACE ###",
                                      "### FIN TRACE ###"}));
  ASSERT_EQ(Trace::ouvrir(chemin.c_str(), "wb"), 0);  // truncates
  Trace::fermer();
  EXPECT_EQ(lignes_sans_horodatage(chemin).size(), 2u);
}

TEST_F(TraceFichier, with_every_level_at_zero_writes_nothing) {
  const std::string chemin = ouvrir();
  const std::string avant = lire_fichier(chemin);
  // Runs past the table of 8 modules: numbers 8 to 11 read as level 0 and must be as silent as the
  // others.
  for (uint16_t m = 0; m < 12; ++m) {
    Trace::debut(m, "entree %d", 1);
    Trace::ecrire(m, "detail %s", "x");
    Trace::erreur(m, "erreur");
    Trace::debutFin(m, "bloc");
    Trace::fin(m, "sortie");
  }
  EXPECT_EQ(lire_fichier(chemin), avant);
  EXPECT_EQ(Trace::profondeur(), 0);
}

TEST_F(TraceFichier, indents_entries_details_errors_and_exits_by_level) {
  const std::string chemin = ouvrir();
  // Module 0 at 3 writes details; module 1 at 2 writes blocks and errors but no details. Both
  // share one depth, so module 1's lines are indented under module 0's entry.
  Trace::fixerNiveau(0, 3);
  Trace::fixerNiveau(1, 2);
  Trace::debut(0, "Referentiel::charger %s", "debut");
  Trace::ecrire(0, "detail %d", 7);
  Trace::ecrire(1, "pas a ce niveau");
  Trace::erreur(1, "lecture %s", "impossible");
  Trace::debutFin(1, "Texte::Texte");
  Trace::fin(0, "Code retour de Referentiel::charger : 0x%04X", 0xD640);
  Trace::debutService("service %d", 1);
  EXPECT_EQ(Trace::profondeur(), 0);
  EXPECT_EQ(lignes_sans_horodatage(chemin),
            (std::vector<std::string>{"### DEBUT TRACE ###",
                                      "{ Referentiel::charger debut",
                                      "  detail 7",
                                      "  ERREUR : lecture impossible",
                                      "  { Texte::Texte",
                                      "  }",
                                      "  Code retour de Referentiel::charger : 0xD640",
                                      "}",
                                      "service 1"}));
}

TEST_F(TraceFichier, level_one_writes_eight_nested_levels_and_only_counts_the_ninth) {
  const std::string chemin = ouvrir();
  Trace::fixerNiveau(4, 1);
  // Entries 0 to 7 meet depths 0 to 7 and are written; entry 8 meets depth 8, above the limit of
  // 7, and only raises it to 9.
  for (int i = 0; i < 9; ++i) Trace::debut(4, "entree %d", i);
  EXPECT_EQ(Trace::profondeur(), 9);
  Trace::debutFin(4, "trop profond");  // depth 9: not written
  Trace::ecrire(4, "detail");          // level 1: never
  // Exit 8 meets depth 9 and only lowers it to 8; exit 7 then meets depth 8, still within the exit
  // limit, and is written.
  for (int i = 8; i >= 0; --i) Trace::fin(4, "sortie %d", i);
  EXPECT_EQ(Trace::profondeur(), 0);

  const std::vector<std::string> lignes = lignes_sans_horodatage(chemin);
  std::vector<std::string> attendu{"### DEBUT TRACE ###"};
  for (int i = 0; i < 8; ++i) attendu.push_back(std::string(2 * i, ' ') + "{ entree " + std::to_string(i));
  for (int i = 7; i >= 0; --i) {
    // The exit text is indented before the depth drops and the brace after it: for i = 7, 16
    // blanks then 14.
    attendu.push_back(std::string(2 * (i + 1), ' ') + "sortie " + std::to_string(i));
    attendu.push_back(std::string(2 * i, ' ') + "}");
  }
  EXPECT_EQ(lignes, attendu);
}

TEST_F(TraceFichier, raised_levels_without_a_file_write_nothing_but_keep_the_depth) {
  Trace::fixerNiveau(2, 3);
  Trace::debut(2, "entree");
  Trace::erreur(2, "erreur");
  EXPECT_EQ(Trace::profondeur(), 1);
  Trace::fin(2, "sortie");
  EXPECT_EQ(Trace::profondeur(), 0);
}

TEST(Horodatage, formats_the_local_time_to_the_millisecond_with_a_tab) {
  EXPECT_TRUE(std::regex_match(std::string(Trace::horodatage()),
                               std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}\t)")));
}

}  // namespace
