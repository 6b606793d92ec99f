#include "tables_tab.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
namespace fs = std::filesystem;

std::string w(std::string_view utf8_converti) { return std::string(utf8_converti); }

// A table of `n` data lines "Knnnnn,Libellé n,<n mod 7>,..." between the header and "#FIN".
std::string grande_table(int n) {
  std::string t = "Grande table\r\nVersion: 5000\r\n#DEBUT\r\n";
  for (int i = 1; i <= n; ++i) {
    char ligne[96];
    std::snprintf(ligne, sizeof ligne, "K%05d,Libelle %d,%d,01/01/20,31/12/29\r\n", i, i, i % 7);
    t += ligne;
  }
  return t + "#FIN\r\n";
}

// Each test gets its own tables directory holding copies of the fixture tables, fresh slot
// tables and a cleared engine state.
struct Tables : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  std::string tables;

  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    FichiersMemoire_ReinitialiserPourTests();
    tables = dossier / "Tables";
    fs::create_directory(tables);
    const std::string fixtures = thelvane::test::dossier_sources() + "/fixtures/tab";
    for (const auto& e : fs::directory_iterator(fixtures)) {
      if (e.path().extension() == ".tab")
        fs::copy_file(e.path(), tables + "/" + e.path().filename().string());
    }
    RepertoireCharge_Definir("Tables", (tables + "/").c_str());  // a trailing '/' is dropped
    Table_DefinirFichier("");
    Table_PositionnerLigne(0);
  }
  void TearDown() override {
    Table_DefinirFichier("");
    RepertoireCharge_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
  }

  std::string table(const std::string& nom) { return lire_fichier(tables + "/" + nom + ".tab"); }
  void poser(const std::string& nom, std::string_view contenu) {
    ecrire_fichier(tables + "/" + nom + ".tab", contenu);
  }
  // Every slot of the file layer is free again after an operation.
  void slots_libres() {
    for (int i = 0; i < kNombreMemFichiers; ++i) EXPECT_EQ(MemFichier_Creer("x"), i);
    FichiersMemoire_ReinitialiserPourTests();
  }
};

std::string lire(const char* code, int32_t colonne, const char* table, int* r = nullptr) {
  char sortie[128] = "inchange";
  const int resultat = Table_Lire(code, std::strlen(code), colonne, table, sortie, sizeof sortie);
  if (r != nullptr) *r = resultat;
  return sortie;
}

// ---------------------------------------------------------------------------------------------
// Lookups

TEST_F(Tables, lookups_match_keys_with_question_marks_on_either_side) {
  struct Cas {
    const char* code;
    int32_t colonne;
    int resultat;
    std::string sortie;
    uint32_t ligne;
  };
  const Cas cas[] = {
      {"01", 1, 1, w("Médecine générale"_w1252), 4},
      {"02", 2, 1, "AR", 5},                        // '+' separates columns too
      {"0?", 1, 1, w("Médecine générale"_w1252), 4},  // the first two-character key from 0
      {"71", 1, 1, "Chirurgie dentaire", 6},        // the file's key 7? matches 71
      {"75", 0, 1, "7?", 6},                        // column 0: the key as written
      {"0?", 0, 1, "01", 4},
      {"10", 1, 1, w("Pédiatrie"_w1252), 7},
      {"10", 2, 1, "", 7},                          // an empty column...
      {"10", 3, 1, "", 7},                          // ...hides every column after it
      {"01", 9, 1, "", 4},                          // a column the line lacks
      {"#FIN", 0, 1, "#FIN", 9},                    // header lines are compared too
      {"99", 1, 0, "inchange", 9},                  // not found: current line = lines read
      {"011", 1, 0, "inchange", 9},                 // lengths differ
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.code) + " col " + std::to_string(c.colonne));
    int r = -1;
    EXPECT_EQ(lire(c.code, c.colonne, "Special", &r), c.sortie);
    EXPECT_EQ(r, c.resultat);
    EXPECT_EQ(Table_LigneCourante(), c.ligne);
  }
  char sortie[8];
  EXPECT_EQ(Table_LireCode(1, 2, "Special", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "MG");
  // Output cut to size - 1 and terminated.
  char petit[4];
  EXPECT_EQ(Table_Lire("01", 2, 1, "Special", petit, sizeof petit), 1);
  EXPECT_STREQ(petit, "M\xE9" "d");
  slots_libres();
}

TEST_F(Tables, next_searches_columns_and_lines_follow_the_current_line) {
  char sortie[64];
  ASSERT_EQ(Table_Lire("02", 2, 2, "Special", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "AR");
  ASSERT_EQ(Table_ChercherSuivante("02", 2, 2, "Special", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "AB");
  EXPECT_EQ(Table_LigneCourante(), 8u);
  // No further line: current line kept.
  EXPECT_EQ(Table_ChercherSuivante("02", 2, 2, "Special", sortie, sizeof sortie), 0);
  EXPECT_EQ(Table_LigneCourante(), 8u);

  // The remembered line answers column reads without reading the file.
  ASSERT_EQ(Table_Lire("10", 2, 1, "Special", sortie, sizeof sortie), 1);
  EXPECT_EQ(Table_LireColonne(1, "Special", sortie, sizeof sortie), 1);
  EXPECT_EQ(sortie, w("Pédiatrie"_w1252));
  EXPECT_EQ(Table_LireColonne(3, "Special", sortie, sizeof sortie), 0);
  EXPECT_STREQ(sortie, "");

  // Without a remembered line, the current line is read first.
  Table_PositionnerLigne(6);
  EXPECT_EQ(Table_LireColonne(2, "Special", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "CD");
  Table_PositionnerLigne(2);
  EXPECT_EQ(Table_LireLigne(0, "Special", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "Version: 2024.01");
  EXPECT_EQ(Table_LireLigne(5, "Special", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "");
  Table_PositionnerLigne(10);
  EXPECT_EQ(Table_LireLigne(0, "Special", sortie, sizeof sortie), 0);
  slots_libres();
}

TEST_F(Tables, a_validity_period_picks_the_line_whose_dates_hold_the_date) {
  struct Cas {
    const char* code;
    uint64_t date;
    int resultat;
    const char* sortie;
  };
  const Cas cas[] = {
      {"AMI", 20150101, 1, "AMX"},  // both ends are in the period
      {"AMI", 20161231, 1, "AMX"},
      {"AMI", 20180301, 1, "AMY"},  // the second line has no end date
      {"AMI", 20140101, 1, "AMY"},  // ... so it is taken whatever the date
      {"AMO", 20110601, 1, "AOA"},
      {"AMO", 20140101, 1, "AOB"},
      {"AMO", 20200101, 0, ""},     // no line of the code holds the date
      {"AMP", 20490615, 1, "APA"},  // 49 is 2049
      {"AMP", 19500615, 1, "APB"},  // 50 is 1950
      {"AMZ", 20200101, 0, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.date));
    char sortie[16] = "";
    EXPECT_EQ(Table_LirePeriode(c.code, 3, 1, "Periodes", sortie, sizeof sortie, 2, c.date),
              c.resultat);
    if (c.resultat == 1) {
      EXPECT_STREQ(sortie, c.sortie);
    }
  }
}

TEST_F(Tables, searches_by_column_give_the_key_and_the_line) {
  char sortie[64];
  ASSERT_EQ(Table_ChercherParColonne("AR", 2, "Special", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "02");
  // The output holds the line's column list; read as a text it is the key.
  EXPECT_EQ(std::string(sortie, 19), w("02\0Anesthésie\0AR\0\0\0"_w1252));
  EXPECT_EQ(Table_LigneCourante(), 5u);
  EXPECT_EQ(Table_ChercherParColonneSuivante("A?", 2, "Special", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "02");
  EXPECT_EQ(Table_LigneCourante(), 8u);
  EXPECT_EQ(Table_ChercherParColonneSuivante("A?", 2, "Special", sortie, sizeof sortie), 0);
  EXPECT_EQ(Table_LigneCourante(), 8u);

  EXPECT_EQ(Table_ChercherParColonne("mg", 2, "Special", sortie, sizeof sortie), 0);
  EXPECT_EQ(Table_LigneCourante(), 9u);
  EXPECT_EQ(Table_ChercherParColonneMaj("mg", 2, "Special", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "01");
  // Accented letters are not upper-cased.
  EXPECT_EQ(Table_ChercherParColonneMaj("pÉdiatrie"_w1252.c_str(), 1, "Special", sortie,
                                        sizeof sortie), 0);
  EXPECT_EQ(Table_ChercherParColonneMaj("pédiatrie"_w1252.c_str(), 1, "Special", sortie,
                                        sizeof sortie), 1);
  // An output of 3 bytes receives the two-character key.
  char trois[3];
  EXPECT_EQ(Table_ChercherParColonne("CD", 2, "Special", trois, sizeof trois), 1);
  EXPECT_STREQ(trois, "7?");
}

TEST_F(Tables, criteria_searches_take_runs_of_one_column_as_alternatives) {
  struct Cas {
    std::vector<const char*> valeurs;
    std::vector<int32_t> colonnes;
    int resultat;
    std::string cle;
  };
  const Cas cas[] = {
      {{"C1", "A", "G1"}, {0, 1, 2}, 1, "C1"},
      {{"C1", "B", "G7"}, {0, 1, 2}, 1, "C1"},        // '?' in the file
      {{"C1", "C", "G1"}, {0, 1, 2}, 0, ""},
      {{"C2XYZ", "A"}, {0, 1}, 1, "C2*"},             // a trailing '*' in the file's key
      {{"C3", "Z", "G3"}, {0, 1, 2}, 1, "C3"},
      {{"C?", "Z"}, {0, 1}, 1, "C3"},              // '?' on both sides
      {{"G*"}, {2}, 1, "C1"},                         // a trailing '*' in the value
      {{"C9", "C3", "Z"}, {0, 0, 1}, 1, "C3"},        // a run on column 0: either code
      {{"C9", "C8"}, {0, 0}, 0, ""},
      {{"C4", ""}, {0, 2}, 1, "C4"},                  // an empty column compares as empty
      {{"C4", "500"}, {0, 3}, 0, ""},                 // ...and hides the columns after it
      {{"C1", "Z"}, {0, -1}, 1, "C1"},                // a negative column ends the list
      {{}, {}, 1, "Conventions compl\xE9mentaires"},  // empty list: the first line
  };
  for (const auto& c : cas) {
    std::vector<const char*> valeurs = c.valeurs;
    valeurs.push_back(nullptr);
    std::vector<int32_t> colonnes = c.colonnes;
    colonnes.push_back(-1);
    SCOPED_TRACE(c.valeurs.empty() ? "vide" : c.valeurs[0]);
    char sortie[64] = "";
    EXPECT_EQ(Table_ChercherCriteres(valeurs.data(), colonnes.data(), "Conventions", sortie,
                                     sizeof sortie), c.resultat);
    if (c.resultat == 1) {
      EXPECT_EQ(std::string(sortie), c.cle);
    }
  }
  const char* valeurs[] = {"A", nullptr};
  const int32_t colonnes[] = {1, -1};
  char sortie[64];
  auto suivant = [&] {
    return Table_ChercherCriteresSuivant(valeurs, colonnes, "Conventions", sortie, sizeof sortie);
  };
  ASSERT_EQ(Table_ChercherCriteres(valeurs, colonnes, "Conventions", sortie, sizeof sortie), 1);
  EXPECT_EQ(Table_LigneCourante(), 4u);
  for (const char* cle : {"C2*", "C3", "C4"}) {
    ASSERT_EQ(suivant(), 1);
    EXPECT_STREQ(sortie, cle);
  }
  EXPECT_EQ(suivant(), 0);
  EXPECT_EQ(Table_LigneCourante(), 8u);
}

TEST_F(Tables, a_separator_read_splits_at_its_character_only) {
  poser("Sep", "T\r\nV\r\n#DEBUT\r\nAB;x,y;z\r\nC*;w\r\n#FIN\r\n");
  char sortie[32];
  EXPECT_EQ(Table_LireSeparateur("AB", 2, 1, "Sep", 0, ';', sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "x,y");
  EXPECT_EQ(Table_LireSeparateur("CDE", 3, 1, "Sep", 0, ';', sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "w");
  EXPECT_EQ(Table_LireSeparateur("xxABxx", 6, 2, "Sep", 1, ';', sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "z");
  EXPECT_EQ(Table_LigneCourante(), 4u);
  EXPECT_EQ(Table_LireSeparateur("ZZ", 2, 1, "Sep", 0, ';', sortie, sizeof sortie), 0);
}

TEST_F(Tables, line_ends_and_long_lines_follow_the_reading_rules) {
  char sortie[2048];
  // LF-only line ends: the whole file is one line.
  poser("Lf", "T\nV\n#DEBUT\nA,1\n#FIN\n");
  EXPECT_EQ(Table_Lire("A", 1, 1, "Lf", sortie, sizeof sortie), 0);
  EXPECT_EQ(Table_LigneCourante(), 1u);
  // A last line without its line end still counts; empty lines count; a trailing CR adds none.
  poser("Fin", "T\r\r\nA,1\r\nB,2");
  EXPECT_EQ(Table_Lire("B", 1, 1, "Fin", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "2");
  EXPECT_EQ(Table_LigneCourante(), 4u);
  poser("Fin", "T\r\nA,1\r\n");
  EXPECT_EQ(Table_Lire("Z", 1, 1, "Fin", sortie, sizeof sortie), 0);
  EXPECT_EQ(Table_LigneCourante(), 2u);
  // A lookup keeps 1 022 bytes of a line.
  poser("Longue", "K," + std::string(1500, 'x') + "\r\nL,1\r\n");
  EXPECT_EQ(Table_Lire("K", 1, 1, "Longue", sortie, sizeof sortie), 1);
  EXPECT_EQ(std::strlen(sortie), 1020u);
  EXPECT_EQ(Table_Lire("L", 1, 1, "Longue", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "1");
}

TEST_F(Tables, missing_tables_and_the_alternative_folder) {
  char sortie[32];
  EXPECT_EQ(Table_Lire("01", 2, 1, "Absente", sortie, sizeof sortie), 0);
  EXPECT_EQ(Table_Existe("Absente"), 0);
  EXPECT_EQ(Table_Existe("Special"), 1);

  // The alternative folder names the file itself, extension included.
  const std::string certificats = dossier / "Certificats";
  fs::create_directory(certificats);
  ecrire_fichier(certificats + "/EmetConf.tab", "E\r\nV\r\n#DEBUT\r\nX1,Emetteur\r\n#FIN\r\n");
  Table_DefinirFichier((certificats + "/").c_str());
  EXPECT_EQ(std::string(Table_FichierDefini()), certificats + "/");
  EXPECT_EQ(Table_Existe("EmetConf"), 0);
  EXPECT_EQ(Table_Lire("X1", 2, 1, "EmetConf.tab", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "Emetteur");
  Table_DefinirFichier("");
  EXPECT_EQ(Table_Lire("01", 2, 2, "Special", sortie, sizeof sortie), 1);

  // Without a tables directory nothing is found.
  RepertoireCharge_Definir("Tables", (dossier / "Absent").c_str());
  EXPECT_EQ(Table_Lire("01", 2, 2, "Special", sortie, sizeof sortie), 0);
  EXPECT_EQ(Table_Existe("Special"), 0);
  RepertoireCharge_ReinitialiserPourTests();
  EXPECT_EQ(Table_Lire("01", 2, 2, "Special", sortie, sizeof sortie), 0);
  EXPECT_EQ(Table_CreerFichier("Nouvelle", "1", "T"), 0);
  slots_libres();
}

// ---------------------------------------------------------------------------------------------
// Modifications

TEST_F(Tables, modifying_a_column_rewrites_that_line_with_commas_through_the_copy) {
  const std::string avant = table("Special");
  char sortie[64];
  ASSERT_EQ(Table_Lire("02", 2, 0, "Special", sortie, sizeof sortie), 1);  // line 5, '+' line
  ASSERT_EQ(Table_ModifierColonne(2, "Special", "XX"), 1);
  std::string attendu = avant;
  attendu.replace(attendu.find("02+Anesth"), std::string("02+Anesthésie+AR"_w1252.vue()).size(),
                  w("02,Anesthésie,XX"_w1252));
  EXPECT_EQ(table("Special"), attendu);
  EXPECT_FALSE(existe(tables + "/Special.ta_"));

  // A column the line lacks: the line is written back unchanged (but the file has the line).
  EXPECT_EQ(Table_ModifierColonne(7, "Special", "YY"), 1);
  EXPECT_EQ(table("Special"), attendu);
  // A line past the end: 0.
  Table_PositionnerLigne(42);
  EXPECT_EQ(Table_ModifierColonne(1, "Special", "ZZ"), 0);
  EXPECT_EQ(table("Special"), attendu);

  // The key itself, and a line whose empty column keeps the columns after it.
  ASSERT_EQ(Table_Lire("10", 2, 0, "Special", sortie, sizeof sortie), 1);
  ASSERT_EQ(Table_ModifierColonne(0, "Special", "11"), 1);
  ASSERT_EQ(Table_ModifierColonne(1, "Special", "Pediatrie"), 1);
  EXPECT_NE(table("Special").find(w("\r\n11,Pediatrie,,Caché\r\n"_w1252)), std::string::npos);
  slots_libres();
}

// A zero byte inside a line splits it for the lookups only: the column they see past it is not
// one of the line's own, and the line is written back unchanged (this once wrote past the
// line's column list).
TEST_F(Tables, a_column_seen_only_past_a_zero_byte_is_not_rewritten) {
  const std::string contenu("Titre\r\nVersion: 1\r\n#DEBUT\r\n12\0ants\r\n#FIN\r\n", 42);
  poser("Zero", contenu);
  char sortie[64];
  ASSERT_EQ(Table_Lire("12", 2, 1, "Zero", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "ants");
  EXPECT_EQ(Table_ModifierColonne(1, "Zero", "XX"), 1);
  EXPECT_EQ(table("Zero"), contenu);
  slots_libres();
}

TEST_F(Tables, a_record_is_added_before_fin_the_way_callers_do_it) {
  char sortie[64];
  ASSERT_EQ(Table_Lire("#FIN", 4, 0, "Special", sortie, sizeof sortie), 1);
  Table_PositionnerLigne(Table_LigneCourante() - 1);
  ASSERT_EQ(Table_InsererLigneVide("Special", 0), 1);
  EXPECT_EQ(Table_LigneCourante(), 8u);  // unchanged
  // The buffer holds the new line: three "Néant" columns like line 8.
  EXPECT_EQ(Table_LireColonne(2, "Special", sortie, sizeof sortie), 1);
  EXPECT_EQ(sortie, w("Néant"_w1252));
  EXPECT_EQ(Table_LireColonne(3, "Special", sortie, sizeof sortie), 0);

  Table_PositionnerLigne(Table_LigneCourante() + 1);
  ASSERT_EQ(Table_ModifierColonne(0, "Special", "30"), 1);
  ASSERT_EQ(Table_ModifierColonne(1, "Special", "Psychiatrie"), 1);
  EXPECT_TRUE(table("Special").ends_with(
      w("02,Anesthésie bis,AB\r\n30,Psychiatrie,Néant\r\n#FIN\r\n"_w1252)));
  EXPECT_EQ(Table_Lire("30", 2, 1, "Special", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "Psychiatrie");

  // An explicit column count; no line after a line that is not there.
  Table_PositionnerLigne(3);
  ASSERT_EQ(Table_InsererLigneVide("Special", 2), 1);
  EXPECT_NE(table("Special").find(w("#DEBUT\r\nNéant,Néant\r\n01,"_w1252)), std::string::npos);
  Table_PositionnerLigne(99);
  EXPECT_EQ(Table_InsererLigneVide("Special", 2), 0);
}

TEST_F(Tables, the_remembered_line_is_edited_then_written_back_or_a_line_removed) {
  char sortie[64];
  ASSERT_EQ(Table_Lire("01", 2, 0, "Special", sortie, sizeof sortie), 1);
  EXPECT_EQ(Table_ModifierColonneMemoire(2, "GEN"), 1);
  EXPECT_EQ(Table_ModifierColonneMemoire(5, "X"), 0);
  EXPECT_EQ(Table_ModifierColonneMemoire(0, "01b"), 1);
  ASSERT_EQ(Table_EcrireLigne("Special"), 1);
  EXPECT_NE(table("Special").find(w("\r\n01b,Médecine générale,GEN\r\n02+"_w1252)),
            std::string::npos);

  ASSERT_EQ(Table_Lire("7?", 2, 0, "Special", sortie, sizeof sortie), 1);
  ASSERT_EQ(Table_SupprimerLigne("Special"), 1);
  EXPECT_EQ(table("Special").find("7?"), std::string::npos);
  EXPECT_EQ(Table_Lire("71", 2, 0, "Special", sortie, sizeof sortie), 0);
  slots_libres();
}

TEST_F(Tables, a_failed_rewrite_leaves_the_table_whole_and_no_copy) {
  poser("Grande", grande_table(5000));
  const std::string avant = table("Grande");
  char sortie[32];
  ASSERT_EQ(Table_Lire("K02500", 6, 1, "Grande", sortie, sizeof sortie), 1);

  // The copy cannot be created.
  fs::create_directory(tables + "/Grande.ta_");
  EXPECT_EQ(Table_ModifierColonne(1, "Grande", "X"), 0);
  EXPECT_EQ(table("Grande"), avant);
  fs::remove(tables + "/Grande.ta_");

  // A short write: the file size limit stops the copy after 4 096 bytes.
  int r = -1;
  {
    const thelvane::test::TailleFichierLimitee limite(4096);
    r = Table_ModifierColonne(1, "Grande", "X");
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(table("Grande"), avant);
  EXPECT_FALSE(existe(tables + "/Grande.ta_"));
  slots_libres();
}

TEST_F(Tables, a_five_thousand_line_table_is_read_and_rewritten) {
  poser("Grande", grande_table(5000));
  char sortie[32];
  EXPECT_EQ(Table_Lire("K05000", 6, 1, "Grande", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "Libelle 5000");
  EXPECT_EQ(Table_LigneCourante(), 5003u);
  EXPECT_EQ(Table_Lire("K0?999", 6, 2, "Grande", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, std::to_string(999 % 7).c_str());
  EXPECT_EQ(Table_LirePeriode("K04321", 6, 1, "Grande", sortie, sizeof sortie, 3, 20250101), 1);
  EXPECT_STREQ(sortie, "Libelle 4321");
  EXPECT_EQ(Table_ChercherParColonne("Libelle 4999", 1, "Grande", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "K04999");

  Table_PositionnerLigne(2503);  // K02500
  ASSERT_EQ(Table_ModifierColonne(1, "Grande", "Modifie"), 1);
  std::string attendu = grande_table(5000);
  attendu.replace(attendu.find("K02500,Libelle 2500"), 19, "K02500,Modifie");
  EXPECT_EQ(table("Grande"), attendu);
  char bloc[16];
  EXPECT_EQ(Table_LireBloc("Grande", bloc, sizeof bloc), 1);
  // Keys that no longer fit are left out; the '+' that still fit are appended.
  EXPECT_STREQ(bloc, "K00001+K00002++");
  slots_libres();
}

TEST_F(Tables, creating_saving_removing_renaming_and_headers) {
  // Creation: four lines; an existing file is left as it is.
  ASSERT_EQ(Table_CreerFichier("Nouvelle", "1.0", "Nouvelle table"), 1);
  EXPECT_EQ(table("Nouvelle"), "Nouvelle table\r\nVersion: 1.0\r\n#DEBUT\r\n#FIN\r\n");
  const std::string special = table("Special");
  EXPECT_EQ(Table_CreerFichier("Special", "9", "Autre"), 1);
  EXPECT_EQ(table("Special"), special);
  ASSERT_EQ(Table_CreerFichier("Longue", std::string(300, 'v').c_str(),
                               std::string(300, 't').c_str()), 1);
  EXPECT_EQ(table("Longue"), std::string(253, 't') + "\r\nVersion: " + std::string(244, 'v') +
                                 "\r\n#DEBUT\r\n#FIN\r\n");

  // Backup: "Regles" is saved as Regles.bak; an existing backup is kept unless replaced.
  poser("Regles", "R1\r\n");
  Table_Sauvegarder("Regles", 0);
  EXPECT_EQ(lire_fichier(tables + "/Regles.bak"), "R1\r\n");
  poser("Regles", "R2\r\n");
  Table_Sauvegarder("Regles", 0);
  EXPECT_EQ(lire_fichier(tables + "/Regles.bak"), "R1\r\n");
  Table_Sauvegarder("Regles", 1);
  EXPECT_EQ(lire_fichier(tables + "/Regles.bak"), "R2\r\n");

  EXPECT_EQ(Table_Supprimer("Regles"), 1);
  EXPECT_FALSE(existe(tables + "/Regles.tab"));
  EXPECT_EQ(Table_Supprimer("Regles"), 0);

  // Renaming rewrites the two header lines under the new name and removes the old file.
  ASSERT_EQ(Table_Renommer("Nouvelle", "Renommee", "2.0", "Titre neuf"), 1);
  EXPECT_FALSE(existe(tables + "/Nouvelle.tab"));
  EXPECT_EQ(table("Renommee"), "Titre neuf\r\nVersion: 2.0\r\n#DEBUT\r\n#FIN\r\n");
  ASSERT_EQ(Table_Renommer("Renommee", "Renommee", "3.0", "Titre neuf"), 1);
  EXPECT_EQ(table("Renommee"), "Titre neuf\r\nVersion: 3.0\r\n#DEBUT\r\n#FIN\r\n");

  // Header: added when the title differs; 0 when it is there without "#DEBUT" third.
  poser("Nue", "#DEBUT\r\nA,1\r\n#FIN\r\n");
  EXPECT_EQ(Table_AjouterEntete("Nue", "4", "Titre"), 1);
  EXPECT_EQ(table("Nue"), "Titre\r\nVersion: 4\r\n#DEBUT\r\nA,1\r\n#FIN\r\n");
  EXPECT_EQ(Table_AjouterEntete("Nue", "5", "Titre"), 1);
  EXPECT_EQ(table("Nue"), "Titre\r\nVersion: 4\r\n#DEBUT\r\nA,1\r\n#FIN\r\n");
  poser("Bancale", "Titre\r\nVersion: 1\r\nA,1\r\n");
  EXPECT_EQ(Table_AjouterEntete("Bancale", "2", "Titre"), 0);
  EXPECT_EQ(Table_AjouterEntete("Absente", "2", "Titre"), 1);
  EXPECT_FALSE(existe(tables + "/Absente.tab"));
  slots_libres();
}

// ---------------------------------------------------------------------------------------------
// Blocks

std::vector<std::string> lignes_vues;
int noter_ligne(const char* colonnes) {
  std::string l;
  for (const char* p = colonnes; *p != '\0'; p += std::strlen(p) + 1) l += std::string(p) + "|";
  lignes_vues.push_back(l);
  return 1;
}

TEST_F(Tables, blocks_join_their_keys_and_walk_their_lines) {
  char sortie[64];
  ASSERT_EQ(Table_LireBloc("Mutuelles", sortie, sizeof sortie), 1);
  EXPECT_STREQ(sortie, "12345678+23456789+34567890");
  // Each '+' and each key only when it fits.
  char court[20];
  ASSERT_EQ(Table_LireBloc("Mutuelles", court, sizeof court), 1);
  EXPECT_STREQ(court, "12345678+23456789+");
  EXPECT_EQ(Table_LireBloc("Absente", sortie, sizeof sortie), 0);
  EXPECT_STREQ(sortie, "");
  poser("SansBloc", "T\r\nA,1\r\n");
  EXPECT_EQ(Table_LireBloc("SansBloc", sortie, sizeof sortie), 0);

  // The block read ignores the alternative folder; the walk follows it.
  Table_DefinirFichier((dossier / "Ailleurs").c_str());
  EXPECT_EQ(Table_LireBloc("Mutuelles", sortie, sizeof sortie), 1);
  uint32_t premiere = 0;
  int32_t dernier = 0;
  EXPECT_EQ(Table_ParcourirBloc("Mutuelles.tab", &premiere, &dernier, &noter_ligne), 0);
  Table_DefinirFichier(tables.c_str());

  lignes_vues.clear();
  ASSERT_EQ(Table_ParcourirBloc("Mutuelles.tab", &premiere, &dernier, &noter_ligne), 1);
  EXPECT_EQ(premiere, 4u);
  EXPECT_EQ(dernier, 9);
  EXPECT_EQ(lignes_vues, (std::vector<std::string>{
                             w("12345678|Mutuelle générale|"_w1252),
                             w("23456789|Mutuelle des étudiants|"_w1252),
                             w("34567890|Mutuelle après reprise|"_w1252)}));
  premiere = 7;
  ASSERT_EQ(Table_ParcourirBloc("Mutuelles.tab", &premiere, &dernier, &noter_ligne), 1);
  EXPECT_EQ(premiere, 7u);
  slots_libres();
}

}  // namespace
