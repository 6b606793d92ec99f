// The card layer's ini-style reader over real files: its dialect (first item a section, ";"
// comments, case-sensitive names, values up to the end of the line), its codes and defaults.
#include "lecteur_config.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "lecteur_config_fuzz.cpp"

namespace {

// Checks the reader against real files in a temporary folder, first with exact codes and texts,
// then with random damage. The fixture's fichier writes and names a file, and each test reads it
// back through the CFG calls. The reader's name and offset are global to the process and survive
// from one test to the next, so every walk here begins with mode 0 or a lookup. The fuzz source is
// included directly, with FUZZ_EXERCER_SEUL leaving out its entry point, and the last test feeds
// its exercer function.
class LecteurConfig : public ::testing::Test {
 protected:
  // The file holding `contenu`, named as the reader's file.
  void fichier(const std::string& contenu) {
    // The same name is written each time, so a second call within a test replaces the former
    // content.
    thelvane::test::ecrire_fichier(dossier_ / "torval.ini", contenu);
    // A failed ASSERT ends this helper only; the test that called it goes on.
    ASSERT_EQ(CFG_SetFileName((dossier_ / "torval.ini").c_str()), CFG_OK);
  }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(LecteurConfig, reads_keys_of_sections_in_its_dialect) {
  // In the blanks_around_equals case the key ends at the blank, "=" opens the next item and the
  // value is " 2", whose leading blank the lookup removes.
  const struct {
    const char* nom;
    std::string contenu;
    const char* section;
    const char* cle;
    // 0 stands both for a key found and for a search that ran to the end of the file, so only the
    // expected text tells the two apart.
    uint16_t code;
    const char* valeur;
  } cas[] = {
      {"plain", "[CONFIG]\nNbLecteur=2\n", "CONFIG", "NbLecteur", 0, "2"},
      {"blanks_around_equals", "[CONFIG]\nNbLecteur = 2\n", "CONFIG", "NbLecteur", 0, "2"},
      {"tabs_dropped_blanks_kept", "[L]\nNom=\tLecteur\t A \n", "L", "Nom", 0, "Lecteur A "},
      {"comment_kept_in_value", "[L]\nNom=abc ; note\n", "L", "Nom", 0, "abc ; note"},
      {"comment_lines", "; tete\n[L] ; [X]\n;Nom=faux\nNom=vrai\r\n", "L", "Nom", 0, "vrai"},
      {"last_line_without_line_feed", "[L]\nA=1\nNom=fin", "L", "Nom", 0, "fin"},
      {"second_section", "[A]\nk=1\n[B]\nk=2\n", "B", "k", 0, "2"},
      {"first_section_of_the_name_only", "[A]\nx=1\n[A]\nk=2\n", "A", "k", 0x682, "defaut"},
      {"section_case_matters", "[config]\nNbLecteur=2\n", "CONFIG", "NbLecteur", 0, "defaut"},
      {"key_case_matters", "[CONFIG]\nnblecteur=2\n", "CONFIG", "NbLecteur", 0, "defaut"},
      {"key_missing_before_next_section", "[A]\nx=1\n[B]\ny=2\n", "A", "k", 0x682, "defaut"},
      {"key_missing_from_last_section", "[A]\nx=1\n[B]\ny=2\n", "B", "k", 0, "defaut"},
      {"section_missing", "[A]\nx=1\n", "Z", "k", 0, "defaut"},
      {"first_item_a_key", "; c\nk=1\n[A]\nk=2\n", "A", "k", 0x605, "defaut"},
      {"blank_in_section_name", "[LECTEUR 01]\nk=1\n", "LECTEUR 01", "k", 0x605, "defaut"},
      {"file_ends_in_section_name", "[CONF", "CONF", "k", 0x603, "defaut"},
      {"key_without_value", "[A]\nk\nj=2\n", "A", "j", 0x605, "defaut"},
      {"key_ends_the_file", "[A]\nx=1\nk", "A", "k", 0x603, "defaut"},
      {"empty_value", "[A]\nk=\n", "A", "k", 0, ""},
      {"empty_file", "", "A", "k", 0, "defaut"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    fichier(c.contenu);
    // The place starts filled, so that the empty_value case proves the call wrote an empty text.
    char valeur[64] = "garbage";
    EXPECT_EQ(CFG_MacReadParam(c.section, c.cle, "defaut", sizeof valeur, valeur), c.code);
    EXPECT_STREQ(valeur, c.valeur);
  }
}

TEST_F(LecteurConfig, refuses_defaults_and_items_that_do_not_fit) {
  fichier("[A]\nk=0123456789\n");
  char valeur[8] = "x";
  // The value is longer than the place: the search ends with 0x604 and the default is given.
  EXPECT_EQ(CFG_MacReadParam("A", "k", "d", sizeof valeur, valeur), 0x604);
  EXPECT_STREQ(valeur, "d");

  fichier("[A]\nk=v\n");
  // The search itself ends with 0 at the end of the file; the null default turns that into 0x605.
  EXPECT_EQ(CFG_MacReadParam("A", "absente", nullptr, sizeof valeur, valeur), 0x605);
  // Eight characters need nine bytes with the terminator; the seven of the next call just fit.
  EXPECT_EQ(CFG_MacReadParam("A", "absente", "12345678", sizeof valeur, valeur), 0x605);
  EXPECT_EQ(CFG_MacReadParam("A", "absente", "1234567", sizeof valeur, valeur), 0);
  EXPECT_STREQ(valeur, "1234567");

  // A section label longer than 31 characters.
  fichier("[" + std::string(40, 'S') + "]\nk=1\n");
  // The lookup reads labels into 32 bytes, so 40 characters stop it with 0x604 before any
  // comparison, and the default is still given.
  EXPECT_EQ(CFG_MacReadParam("S", "k", "d", sizeof valeur, valeur), 0x604);
  EXPECT_STREQ(valeur, "d");
}

TEST_F(LecteurConfig, walks_the_file_item_by_item) {
  // The last value has no line feed. It comes with its text and 0x681, and one more read gives
  // 0x681 with an empty text and the kind left as it was asked.
  fichier("[CONFIG] ; tete\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur =TORPCSC");
  struct Item {
    uint16_t code;
    uint16_t type;
    std::string texte;
  };
  const Item attendu[] = {{0, CFG_ITEM_SECTION, "CONFIG"},     {0, CFG_ITEM_CLE, "NbLecteur"},
                          {0, CFG_ITEM_VALEUR, "1"},           {0, CFG_ITEM_SECTION, "LECTEUR01"},
                          {0, CFG_ITEM_CLE, "TypeLecteur"},    {0x681, CFG_ITEM_VALEUR, "TORPCSC"},
                          {0x681, CFG_ITEM_TOUS, ""}};
  uint16_t mode = 0;
  for (const Item& a : attendu) {
    SCOPED_TRACE(a.texte);
    // Set again on each turn because the call replaces it with the kind found, which would then be
    // the only kind accepted.
    uint16_t type = CFG_ITEM_TOUS;
    char texte[32];
    EXPECT_EQ(CFG_ReadItem(mode, &type, texte, sizeof texte), a.code);
    EXPECT_EQ(type, a.type);
    EXPECT_EQ(texte, a.texte);
    mode = 1;
  }

  // A kind asked for that is not the next one; a text cut to its place; unknown requests.
  uint16_t type = CFG_ITEM_CLE;
  char texte[4] = "x";
  // The first item is a section, so asking for a key fails. The text is emptied before the check,
  // hence the empty string expected next.
  EXPECT_EQ(CFG_ReadItem(0, &type, texte, sizeof texte), 0x606);
  EXPECT_STREQ(texte, "");
  type = CFG_ITEM_SECTION;
  EXPECT_EQ(CFG_ReadItem(0, &type, texte, sizeof texte), 0x604);
  EXPECT_STREQ(texte, "CON");
  type = CFG_ITEM_TOUS;
  EXPECT_EQ(CFG_ReadItem(2, &type, texte, sizeof texte), 0x604);
  // One past CFG_ITEM_VALEUR, the highest kind accepted.
  type = 5;
  EXPECT_EQ(CFG_ReadItem(0, &type, texte, sizeof texte), 0x604);

  // Sections and key/value pairs.
  char libelle[16], cle[16], valeur[16];
  // Mode 0 goes back to the start, whatever offset the reads above left.
  EXPECT_EQ(CFG_ReadLibelle(0, libelle, sizeof libelle), 0);
  EXPECT_STREQ(libelle, "CONFIG");
  EXPECT_EQ(CFG_ReadParam(cle, sizeof cle, valeur, sizeof valeur), 0);
  EXPECT_STREQ(cle, "NbLecteur");
  EXPECT_STREQ(valeur, "1");
  // The second section ends the pairs without being consumed, and so the next CFG_ReadLibelle(1)
  // returns it.
  EXPECT_EQ(CFG_ReadParam(cle, sizeof cle, valeur, sizeof valeur), 0x682);
  EXPECT_STREQ(cle, "");
  EXPECT_EQ(CFG_ReadLibelle(1, libelle, sizeof libelle), 0);
  EXPECT_STREQ(libelle, "LECTEUR01");
  // The pair is complete although the code is 0x681: the end of the file closed its value.
  EXPECT_EQ(CFG_ReadParam(cle, sizeof cle, valeur, sizeof valeur), 0x681);
  EXPECT_STREQ(valeur, "TORPCSC");
  EXPECT_EQ(CFG_ReadLibelle(1, libelle, sizeof libelle), 0x681);
  EXPECT_EQ(CFG_ReadLibelle(0, libelle, 6), 0x604);  // "CONFIG" needs 7
  EXPECT_STREQ(libelle, "");
}

TEST_F(LecteurConfig, names_its_file_and_fails_every_read_when_it_cannot_open_it) {
  EXPECT_EQ(CFG_SetFileName(""), 0x607);
  EXPECT_EQ(CFG_SetFileName(std::string(1024, 'n').c_str()), 0x607);
  // Naming does not open the file, so the longest name that fits is accepted even if nothing
  // exists there.
  EXPECT_EQ(CFG_SetFileName(std::string(1023, 'n').c_str()), 0);
  EXPECT_EQ(CFG_SetFileName(nullptr), 0);  // the old default place, which does not exist here
  char valeur[8];
  // An open failure does not keep the default from being given; the code alone shows it.
  EXPECT_EQ(CFG_MacReadParam("A", "k", "d", sizeof valeur, valeur), 0x601);
  EXPECT_STREQ(valeur, "d");
  uint16_t type = CFG_ITEM_TOUS;
  EXPECT_EQ(CFG_ReadItem(0, &type, valeur, sizeof valeur), 0x601);
  EXPECT_EQ(CFG_Open(), 0x601);
  EXPECT_EQ(CFG_Close(), 0);

  char chemin[CFG_TAILLE_NOM];
  // The slash is added here because the reader joins folder and name as they are.
  const std::string dossier = dossier_.chemin() + "/";
  EXPECT_EQ(CFG_MacSetFileName(dossier.c_str(), "torval.ini", chemin), 0x601);
  EXPECT_EQ(std::string(chemin), dossier + "torval.ini");  // given even so
  // 1020 characters and the 10 of "torval.ini" make 1030, over the limit of 1023.
  EXPECT_EQ(CFG_MacSetFileName(std::string(1020, 'd').c_str(), "torval.ini", chemin), 0x608);
  thelvane::test::ecrire_fichier(dossier + "torval.ini", "[A]\nk=v\n");
  ASSERT_EQ(CFG_MacSetFileName(dossier.c_str(), "torval.ini", chemin), 0);
  EXPECT_EQ(CFG_MacReadParam("A", "k", "d", sizeof valeur, valeur), 0);
  EXPECT_STREQ(valeur, "v");

  // Without a folder the file is looked for in /Library/Preferences of the system root.
  thelvane::test::RacineTemporaire racine;
  thelvane::test::ecrire_fichier(racine / "Library/Preferences/torval.ini", "[B]\nk=w\n");
  ASSERT_EQ(CFG_MacSetFileName(nullptr, "torval.ini", chemin), 0);
  EXPECT_EQ(std::string(chemin), racine.chemin() + "/Library/Preferences/torval.ini");
  // An empty folder takes the same route as a null one, and the lookup that follows shows that
  // this file has replaced the one holding "v".
  ASSERT_EQ(CFG_MacSetFileName("", "torval.ini", chemin), 0);
  EXPECT_EQ(CFG_MacReadParam("B", "k", "d", sizeof valeur, valeur), 0);
  EXPECT_STREQ(valeur, "w");
}

// The fuzz harness over torval.ini files cut, bent and made up from the dialect's pieces.
TEST(LecteurConfigFuzz, the_walks_end_and_texts_fit_on_damaged_files) {
  const std::string sain =
      "; torval\n[CONFIG]\nNbLecteur=2\n[LECTEUR01]\nTypeLecteur = TORPCSC\nTempoExclusivite=100\r\n"
      "[LECTEUR02]\nTypeLecteur=TORTRVRM\nNumCoupleur=1\nNomRessource=\tLAD 1 ; fin";
  const char* morceaux[] = {"[", "]", "=", ";", "\n", "\r", "\t", " ", "CONFIG", "NbLecteur", "x"};
  // The fixed seed gives the same inputs on every run, so a failing essai can be replayed.
  std::mt19937 alea(106);
  for (int essai = 0; essai < 400; ++essai) {
    std::string entree = sain;
    if (essai % 3 == 0) {
      // The length runs from 0 to the full size, both included, so the empty and the whole file
      // can occur.
      entree.resize(alea() % (sain.size() + 1));
    } else if (essai % 3 == 1) {
      // Overwrites one to four bytes with arbitrary values, null bytes among them; the length
      // stays the same.
      for (int n = 1 + alea() % 4; n > 0; --n) entree[alea() % entree.size()] = static_cast<char>(alea());
    } else {
      entree.clear();
      // Up to 39 pieces in random order, which gives sections, keys and signs in places the
      // dialect does not expect.
      for (int n = alea() % 40; n > 0; --n) entree += morceaux[alea() % std::size(morceaux)];
    }
    // A broken rule aborts the whole process inside exercer instead of failing an expectation.
    lecteur_config_fuzz::exercer(reinterpret_cast<const uint8_t*>(entree.data()), entree.size());
  }
}

}  // namespace
