/*
 * Expands templates, walks XML answers and turns JSON bodies into profile files, then compares the
 * CP1252 bytes and files that come out. The fixture lays down the profile values and an empty page
 * folder; a test adds its own pages, calls the engine and reads the returned buffer or the file
 * written. The template names, the history table and the teleservice context are shared by the
 * whole process, so tests reset or redefine what they depend on before use.
 */
#include "modeles_web.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "commande_essai_test.h"
#include "dialogue_web.h"
#include "reponses_web.h"
#include "table_historique.h"
#include "xml.h"

using namespace thelvane::cp1252;
using thelvane::test::dossier_sources;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

namespace {

std::string texte(Tampon* t) {
  if (t == nullptr) return "<none>";
  std::string s(TexteTampon(t), LongueurTampon(t));
  LibererTampon(t);
  return s;
}

// Profile files live in the interface folder and templates in a "Pages" folder beside them, both
// under the temporary folder of the base class.
class Modeles : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    // Template names set by Web_DefinirModeles outlive a test, so they are reset here and again in
    // TearDown, as is the global letter below.
    Web_ReinitialiserModelesPourTests();
    LettreSousCommande = 0;
    ecrire_fichier(interface("Patient.par"),
                   "[Identite]\r\nNom=DUPONTEL\r\nPrenom=Jean\r\n"
                   "[Ligne_1]\r\nActe=C\r\n[Ligne_2]\r\nActe=V\r\n[Ligne_3]\r\nActe=K\r\n");
    // Written again for every test because the engine deletes this file once a template has
    // included it. The bytes are CP1252, one per accented letter.
    ecrire_fichier(interface("inclus.par"), "d\xE9j\xE0");
    WritePrivateProfileString("Standard", "K", "valeurK", Chemin_ProfilPrincipal());
    WritePrivateProfileString("Standard", "Titre", "Titre", Chemin_ProfilPrincipal());
    WritePrivateProfileString("Standard", "Liste", "a+b+c", Chemin_ProfilPrincipal());
    // The key does exist in the profile: the empty values expected for it later come from a
    // refusal to show it, not from a missing key.
    WritePrivateProfileString("Standard", "MotEnc2", "brouille", Chemin_ProfilPrincipal());
    pages_ = dossier_ / "Pages";
    std::filesystem::create_directories(pages_);
  }
  void TearDown() override {
    Web_ReinitialiserModelesPourTests();
    LettreSousCommande = 0;
    CommandeEssai::TearDown();
  }
  // Path of a read-only template kept with the sources, unlike page(), which writes a template for
  // the running test.
  static std::string modele(const char* nom) {
    return dossier_sources() + "/fixtures/web/modeles/" + nom;
  }
  // Returns the value as a C string, so the comparisons stop at the first zero byte.
  std::string valeur(const char* chemin) {
    char v[8192];
    Web_LireValeur(chemin, v, sizeof v);
    return v;
  }
  void page(const char* nom, const char* contenu) { ecrire_fichier(pages_ + "/" + nom, contenu); }
  std::string pages_;
};

TEST_F(Modeles, templates_expand_to_their_golden_pages) {
  for (const char* nom : {"page.htm", "liste.json", "texte.txt"}) {
    // The expected text sits beside its template with ".attendu" added: "page.htm" is compared
    // with "page.htm.attendu".
    EXPECT_EQ(texte(Web_GenererPage(modele(nom).c_str(), "ligne1\nligne2")),
              lire_fichier(modele((std::string(nom) + ".attendu").c_str())))
        << nom;
  }
  EXPECT_FALSE(existe(interface("inclus.par"))) << "an included file is removed after reading";
}

// The dialog page shows a patient's data: it is written for the user alone.
// "%#n" reads the list table the history and base lists fill: its first row outside a loop,
// each of its rows inside one; a column 0, a column past the row and no table give nothing.
TEST_F(Modeles, list_table_columns_repeat_the_loop_row_for_every_row) {
  const std::string chemin = pages_ + "/liste.htm";
  // The paragraph lies outside the table row and the cells inside it, so one page shows both
  // readings of "%#1". "%_2" gives the number of the current row.
  ecrire_fichier(chemin,
                 "<html><body><p>%#1 %#0 %#9</p><table><tr><td>%_2</td><td>%#1</td>"
                 "<td>%#3</td></tr></table></body></html>");
  // Starts from no table at all, whatever an earlier test has left, since the first expectation
  // depends on it.
  TableHistorique_Liberer();
  // Without a table the row is still written once, numbered 1, with its list cells empty.
  EXPECT_EQ(texte(Web_GenererPage(chemin.c_str(), "")),
            "<html><body><p>  </p><table><tr><td>1</td><td></td><td></td></tr></table>"
            "</body></html>");
  // The table stays with the history module: the test fills it through this pointer but releases
  // it with TableHistorique_Liberer.
  Tableau* table = TableHistorique_Renouveler();
  ASSERT_NE(table, nullptr);
  Tableau_AjouterLigne(table, {"000000005", "DUPONT", "25.00"});
  // This row stops at two columns, so its "%#3" cell comes out empty while the row itself stays
  // and the numbering goes on.
  Tableau_AjouterLigne(table, {"000000004", "DURAND"});
  Tableau_AjouterLigne(table, {"000000003", "MARTIN", "30.00"});
  EXPECT_EQ(texte(Web_GenererPage(chemin.c_str(), "")),
            "<html><body><p>000000005  </p><table>"
            "<tr><td>1</td><td>000000005</td><td>25.00</td></tr>"
            "<tr><td>2</td><td>000000004</td><td></td></tr>"
            "<tr><td>3</td><td>000000003</td><td>30.00</td></tr>"
            "</table></body></html>");
  TableHistorique_Liberer();
}

TEST_F(Modeles, the_dialog_page_is_private) {
  Web_InstallerModeles();
  page("fiche.htm", "<p>%/Patient/Identite/Nom</p>");
  // The page is not returned in a buffer: it goes to Dialog.html in the interface folder, and 1
  // tells that it was produced.
  ASSERT_EQ(DialogueWeb_GenererPage("fiche.htm"), 1);
  const std::string html = interface("Dialog.html");
  // Finding the name first proves that the file checked below is the one that holds patient data.
  EXPECT_NE(lire_fichier(html).find("DUPONTEL"), std::string::npos) << lire_fichier(html);
  struct stat st {};
  ASSERT_EQ(::stat(html.c_str(), &st), 0);
  // The mask leaves only the permission bits, since st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// One part names a key of the "Standard" section, two a section and key of the main profile, three
// a file, section and key, with ".par" optional. Further parts cut the value. For "DUPONTEL",
// "/m3" keeps the last three letters (TEL), "/2" skips two (PONTEL), "/0/m2" starts at 0 and drops
// the last two (DUPONT), and "/0/3" takes three from the start (DUP).
TEST_F(Modeles, placeholder_values_follow_their_path) {
  struct Cas {
    const char* chemin;
    const char* attendu;
  } cas[] = {
      {"/K", "valeurK"},
      {"/Standard/Titre", "Titre"},
      {"/Patient/Identite/Nom", "DUPONTEL"},
      {"/Patient.par/Identite/Nom", "DUPONTEL"},
      {"/Patient/Identite/Nom/m3", "TEL"},
      {"/Patient/Identite/Nom/2", "PONTEL"},
      {"/Patient/Identite/Nom/0/m2", "DUPONT"},
      {"/Patient/Identite/Nom/0/3", "DUP"},
      {"/Patient/Identite/Nom/m30", "DUPONTEL"},  // a cut longer than the value does nothing
      {"/Patient/Identite/Absent", ""},
      {"/../Patient/Identite/Nom", ""},           // names never leave their directory
      {"/Absent/Identite/Nom", ""},
      // A page goes to a peer: a scrambled setting reads as missing, whatever the path form.
      {"/MotEnc2", ""},
      {"/Standard/MotEnc2", ""},
      {"/ThelvaneOSX.ini/Standard/MotEnc2", ""},
      {"/ThelvaneOSX.ini/Standard/MotEnc2/0/3", ""},
  };
  for (const Cas& c : cas) EXPECT_EQ(valeur(c.chemin), c.attendu) << c.chemin;
}

TEST_F(Modeles, the_answer_page_follows_the_result_letters) {
  page("ThelvaneO.htm", "<p>O:%_1</p>");
  page("ThelvaneA.htm", "<p>A:%_1</p>");
  // The leading letter chooses the page and is removed, so "Obien" fills "%_1" of ThelvaneO.htm
  // with "bien".
  EXPECT_EQ(texte(Web_CheminTemplate("Obien")), "<p>O:bien</p>");
  // Only the first letter is removed here. The second one can refine the choice of page, but it
  // stays in the text, as the same call shows again once ThelvaneAO.htm exists.
  EXPECT_EQ(texte(Web_CheminTemplate("AOsuite")), "<p>A:Osuite</p>");
  page("ThelvaneAO.htm", "<p>AO:%_1</p>");
  EXPECT_EQ(texte(Web_CheminTemplate("AOsuite")), "<p>AO:Osuite</p>");
  // No page was written for E, so the built-in error page answers with the text in red.
  std::string erreur = texte(Web_CheminTemplate("Eprobl\xE8me"));
  EXPECT_NE(erreur.find("<FONT COLOR=\"#FF0000\" SIZE=\"6\"><B>probl\xE8me</B>"), std::string::npos);
  // After R the E is removed too, and the text is "mal", not "Emal".
  EXPECT_NE(texte(Web_CheminTemplate("REmal")).find("<B>mal</B>"), std::string::npos);
  // A letter without a page of its own ends in the redirection to Thelvane.htm.
  EXPECT_NE(texte(Web_CheminTemplate("Xrien")).find("URL=Thelvane.htm"), std::string::npos);

  page("Mien.htm", "<p>mien:%_1</p>");
  page("Err.htm", "<p>err:%_1</p>");
  // The first name replaces the page of O answers and the third that of E answers.
  Web_DefinirModeles("Mien.htm", "", "Err.htm");
  EXPECT_EQ(texte(Web_CheminTemplate("Obien")), "<p>mien:bien</p>");
  EXPECT_EQ(texte(Web_CheminTemplate("Efaux")), "<p>err:faux</p>");
  // A digit before the result letter is skipped and does not reach the text.
  EXPECT_EQ(texte(Web_CheminTemplate("2Efaux")), "<p>err:faux</p>");
  // The refused name also replaces "Mien.htm": the choice falls back to ThelvaneO.htm, not to the
  // name set before.
  Web_DefinirModeles("../secret.htm", "", "");
  EXPECT_EQ(texte(Web_CheminTemplate("Obien")), "<p>O:bien</p>")
      << "a template name that is not a bare name is not kept";
}

TEST_F(Modeles, the_hook_fills_the_callers_buffer_and_tells_the_whole_length) {
  page("ThelvaneO.htm", "<p>%_1</p>");
  char petit[4];
  // The whole page "<p>abc</p>" has 10 bytes. The 4-byte buffer receives three of them and a
  // terminating zero, and the result still gives 10, so a caller can detect the cut by comparing
  // it with its buffer size.
  EXPECT_EQ(Web_DevelopperModele((pages_ + "/ThelvaneO.htm").c_str(), "abc", petit, sizeof petit),
            10);
  EXPECT_STREQ(petit, "<p>");
  // A missing template gives -1, which cannot be confused with an empty page of length 0.
  EXPECT_EQ(Web_DevelopperModele((pages_ + "/absent.htm").c_str(), "", petit, sizeof petit), -1);
}

TEST_F(Modeles, a_json_body_rewrites_its_profile_files) {
  ecrire_fichier(interface("P.par"), "[Vieux]\r\nX=1\r\n");
  const std::string corps =
      "{\"P\": {\"S\": {\"K\": \"v\", \"N\": 12, \"L\": [\"a\", \"b\"], "
      "\"E\": \"x\\\"y, {z}\", \"U\": \"\\u00e9\xC3\xA9\"}}}";
  EXPECT_EQ(Web_JsonVersPar(corps.data(), corps.size()), 1);
  char v[128];
  // The default "<absente>" separates a key that is missing from one whose value is empty.
  auto lire = [&](const char* s, const char* k) {
    GetPrivateProfileString(s, k, "<absente>", v, sizeof v, interface("P.par").c_str());
    return std::string(v);
  };
  EXPECT_EQ(lire("Vieux", "X"), "<absente>") << "the file is rewritten";
  EXPECT_EQ(lire("S", "K"), "v");
  EXPECT_EQ(lire("S", "N"), "12");
  EXPECT_EQ(lire("S", "L"), "a+b");
  EXPECT_EQ(lire("S", "E"), "x\"y, {z}") << "commas, braces and quotes inside strings stay";
  EXPECT_EQ(lire("S", "U"), "\xE9\xE9");
}

TEST_F(Modeles, a_malformed_or_hostile_json_body_writes_nothing) {
  ecrire_fichier(interface("P.par"), "[S]\r\nK=garde\r\n");
  // In order: a missing closing brace, a comma before a closing brace, an array at the top level
  // and a name without its colon.
  for (std::string corps : {std::string("{\"P\": {\"S\": {\"K\": \"v\"}}"),
                            std::string("{\"P\": {\"S\": {\"K\": \"v\",}}}"),
                            std::string("[1, 2]"), std::string("{\"P\" {}}")}) {
    EXPECT_EQ(Web_JsonVersPar(corps.data(), corps.size()), 0) << corps;
    // The first body is sound up to its very end, so an unchanged file shows that nothing is
    // written until the whole body has been accepted.
    EXPECT_EQ(lire_fichier(interface("P.par")), "[S]\r\nK=garde\r\n") << corps;
  }
  const std::string dehors = "{\"../dehors\": {\"S\": {\"K\": \"v\"}}}";
  EXPECT_EQ(Web_JsonVersPar(dehors.data(), dehors.size()), 0);
  EXPECT_FALSE(existe(dossier_ / "../dehors.par"));
}

TEST_F(Modeles, a_json_pair_that_would_change_the_file_lines_is_not_written) {
  // Each body tries to add a section or set another key through a name or value; the sound
  // pair beside it is still written and the walk reports the refusal.
  for (std::string piege : {std::string("\"K\": \"x\\r\\n[Autre]\\r\\nZ=1\""),
                            std::string("\"K\\nZ\": \"1\""),
                            std::string("\"Z=1\\u0000\": \"2\""),
                            std::string("\"Z=2\": \"1\""),
                            std::string("\"[Autre\": \"]\"")}) {
    // Every body carries two traps: the pair of the current case inside "S", and a section name
    // that contains a line break.
    const std::string corps = "{\"P\": {\"S\": {\"Bon\": \"1\", " + piege + "}, "
                              "\"S\\r\\n[Autre]\": {\"Z\": \"3\"}}}";
    EXPECT_EQ(Web_JsonVersPar(corps.data(), corps.size()), 0) << corps;
    // The profile calls can hold changes in memory, and the file is read directly below, so they
    // must be flushed first.
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);  // to the disk
    const std::string contenu = lire_fichier(interface("P.par"));
    // Comparing the whole file also catches a section or key added anywhere else in it.
    EXPECT_EQ(contenu, "[S]\r\nBon=1") << corps;
  }
}

// The handlers below capture nothing, so they collect what they receive here as "path=value". A
// test clears it before its walk.
std::vector<std::string> chemins_vus;

TEST_F(Modeles, a_teleservice_request_template_takes_its_values_from_the_call) {
  const std::string teleservice = dossier_sources() + "/fixtures/web/teleservice";
  ecrire_fichier(interface("Patient.par"),
                 "[Benef]\r\nNom=MARTIN\r\nNaissance=07/03/1985\r\nVille=S\xE8te\r\n");
  WritePrivateProfileString("Appel", "Nir", "1850399", Chemin_ProfilPrincipal());
  // The call's directory is the interface folder (Patient.par); entete.xml is found there
  // first, else in the application folder.
  ecrire_fichier(interface("entete.xml"), lire_fichier(teleservice + "/entete.xml"));
  // The context must be set before the request is generated: it names the profile section that
  // holds "Nir", the folder searched for files and the body to insert.
  Teleservice_DefinirContexte("Appel", dossier_.chemin().c_str(), "<b/>", nullptr);
  EXPECT_EQ(texte(Teleservice_GenererRequete((teleservice + "/requete.xml").c_str())),
            lire_fichier(teleservice + "/requete.xml.attendu"));
}

TEST_F(Modeles, the_answer_walk_gives_paths_and_notes_the_first_action_once) {
  // Records each call and then passes it on to the usual handler, so one walk checks both the
  // paths and the action it notes.
  Teleservice_DefinirContexte("", "", "", [](const char* c, const char* v) {
    chemins_vus.push_back(std::string(c) + "=" + v);
    Teleservice_NoterAction(c, v);
  });
  chemins_vus.clear();
  Teleservice_DebutReponse();
  const std::string reponse = "<S:E><S:B id=\"7\"><r>ok</r><r>bis</r></S:B></S:E>";
  ParcourirTexteBalises(reponse.data(), reponse.size(), Teleservice_CheminElement,
                        Teleservice_CheminTexte);
  // An attribute is reported as "@name" after the path of its element, and before the text of the
  // elements inside it. The second "r" has the same path as the first, so siblings do not pile up.
  EXPECT_EQ(chemins_vus, (std::vector<std::string>{"\\S:E\\S:B@id=7", "\\S:E\\S:B\\r=ok",
                                                   "\\S:E\\S:B\\r=bis"}));
  char v[64];
  GetPrivateProfileString("Standard", "Action", "", v, sizeof v, Chemin_ProfilPrincipal());
  // The path "\S:E\S:B@id" has 11 bytes. Without the first and the last six, "S:E\" remains, and
  // the value 7 goes in front. The two later texts do not replace it.
  EXPECT_STREQ(v, "7:S:E\\") << "value, colon, the path without its first and last six bytes";
}

// An answer nested deeper than the kept levels: once the walk comes back up, the path is again
// the one of the open elements (the deep end tags close nothing that was kept).
TEST_F(Modeles, the_answer_walk_path_survives_nesting_beyond_its_levels) {
  Teleservice_DefinirContexte("", "", "", [](const char* c, const char* v) {
    chemins_vus.push_back(std::string(c) + "=" + v);
  });
  chemins_vus.clear();
  Teleservice_DebutReponse();
  std::string reponse = "<a>";
  // With "a" this opens 41 levels. The 40 end tags must bring the path back to "a" even though the
  // deepest levels were not kept.
  for (int i = 0; i < 40; ++i) reponse += "<n>";
  for (int i = 0; i < 40; ++i) reponse += "</n>";
  reponse += "<r>fin</r></a>";
  ParcourirTexteBalises(reponse.data(), reponse.size(), Teleservice_CheminElement,
                        Teleservice_CheminTexte);
  ASSERT_FALSE(chemins_vus.empty());
  // Only the last path matters: "r" is opened after the climb back, directly under "a".
  EXPECT_EQ(chemins_vus.back(), "\\a\\r=fin");
}

}  // namespace
