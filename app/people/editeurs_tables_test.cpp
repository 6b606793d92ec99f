/*
 * Runs the table forms without a screen: answers are queued under a dialog's title, the editor
 * runs through sur_travailleur, and the table file left on disk is compared with the expected one.
 * The fixture gives each test its own application folder, "Tables" directory and shell, and sets
 * the identifier 12345678 that prefixes the per-practitioner tables. A refused value is followed
 * by a queued cancel, so the form ends with 0 and the file must be byte for byte as before. The
 * change callback, the CCAMbis parameter form and the numbered commands are called directly.
 */
#include "editeurs_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "tables_essai_test.h"
#include "tables_tab.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using essai_tables::differences;
using essai_tables::poser;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::lire_fichier;

// State shared by the tests is process-wide (application folder, profile engine, directories,
// dialog layer, installed shell), so what SetUp redirects TearDown puts back or clears.
class EditeursTables : public ::testing::Test {
 protected:
  // The application folder is set before anything asks for Chemin_ProfilPrincipal(), so the
  // identifier is written to this test's profile.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    std::filesystem::create_directories(tables_);
    RepertoireCharge_Definir("Tables", tables_.c_str());
    Table_DefinirFichier(nullptr);
    Dlg_Effacer();
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    // Eight characters, all of which enter the table prefix: the convention table of these tests
    // is "12345678_Convention.tab".
    WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
  }
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Dlg_Effacer();
    // Without this, the next test would start with a "Tables" directory inside this test's folder.
    RepertoireCharge_Definir("Tables", "");
    Ini_ReinitialiserPourTests();
  }
  // Queues the answers in order under `titre`, then runs the editor with window 0 and returns its
  // result. A form that refuses an answer takes the next one, which is why the refusal tests pass
  // a cancel second.
  int32_t repondre(const char* titre, int32_t (*editer)(int64_t),
                   std::initializer_list<ReponseDialogue> reponses) {
    for (const ReponseDialogue& r : reponses) coquille_.ajouter_reponse_dialogue(titre, r);
    return sur_travailleur(coquille_, [editer] { return editer(0); });
  }
  // Button 2 closes the form without confirming; the editor then answers 0.
  static ReponseDialogue annuler() {
    ReponseDialogue r;
    r.sorte = ReponseDialogue::Sorte::Bouton;
    r.bouton = 2;
    return r;
  }
  // Value i goes to control 500 + i, in column order: the key to 500, the fifth value to 504. A
  // shorter list leaves the remaining controls out of the answer.
  static ReponseDialogue champs(std::initializer_list<std::string> valeurs) {
    std::vector<std::pair<int32_t, std::string>> v;
    int32_t id = 500;
    for (const std::string& s : valeurs) v.emplace_back(id++, s);
    return confirmer(std::move(v));
  }

  // Declared before `tables_`, which is built from it: members are initialized in declaration
  // order.
  thelvane::test::DossierTemporaire dossier_;
  std::string tables_ = dossier_ / "Tables";
  thelvane::coquille::CoquilleSansEcran coquille_;
  // The shell that was installed before the test; it is borrowed, and goes back in TearDown before
  // `coquille_` is destroyed.
  thelvane::coquille::Coquille* avant_ = nullptr;
};

const char* const kTitreConvention = "Définir une convention AMC"_w1252.c_str();

// The three edits run on the same file, each over the result of the one before, and a single
// comparison at the end covers them all. The third gives 7 of the 17 values, so the other ten
// columns show what an unanswered field writes.
TEST_F(EditeursTables, convention_edits_keep_protected_columns_and_mark_the_others) {
  const std::string table = tables_ + "/12345678_Convention.tab";
  poser("Convention.txt", table);
  // The protected line ('X') keeps its key and columns 3 to 6; the 'A' line takes every field
  // and becomes 'M'; a new key is inserted before "#FIN" with 17 columns, empty fields "Néant".
  EXPECT_EQ(repondre(kTitreConvention, EditerConventionAMC,
                     {champs({"12345678", "MUTUELLE UN BIS", "0", "ZZ", "ZZZ", "H", "99999999",
                              "MUT UN BIS", "1", "M", "0", "O", "O", "O", "R9", "hote9", "dom9"})}),
            1);
  EXPECT_EQ(repondre(kTitreConvention, EditerConventionAMC,
                     {champs({"23456789", "MUTUELLE DEUX BIS", "0", "CD", "CRB", "T", "33333333",
                              "MUT DEUX BIS", "0", "R", "", "N", "N", "N", "R3", "hote3", ""})}),
            1);
  EXPECT_EQ(repondre(kTitreConvention, EditerConventionAMC,
                     {champs({"34567890", "NOUVELLE", "", "EF", "CRC", "T", "44444444"})}),
            1);
  EXPECT_EQ(differences("Convention_edite.txt", table), "");
  // The copy made before the last write holds the table as it was before it.
  EXPECT_NE(lire_fichier(tables_ + "/12345678_Convention.bak").find("MUTUELLE DEUX BIS"),
            std::string::npos);
}

// Each case must fail on its own bad value, so the other fields hold acceptable ones.
TEST_F(EditeursTables, values_that_would_split_a_cell_or_a_line_are_refused) {
  const std::string table = tables_ + "/12345678_Convention.tab";
  poser("Convention.txt", table);
  const std::string avant = lire_fichier(table);
  struct Cas {
    const char* champ;
    std::string valeur;
  };
  // (CR and LF never reach the form: the dialog layer keeps a text field to one line; the
  // cell rule refuses them for every other writer.)
  const Cas cas[] = {{"label with a comma", "MUTUELLE,X"},
                     {"label with a plus", "A+B"},
                     {"label too long", std::string(80, 'L')},
                     {"TP agreement neither T nor H", "MUT"}};
  for (const Cas& c : cas) {
    // In this case the label "MUT" is acceptable and the fault lies in the sixth field, which gets
    // "X" in place of "T".
    const bool tp = std::strcmp(c.champ, "TP agreement neither T nor H") == 0;
    EXPECT_EQ(repondre(kTitreConvention, EditerConventionAMC,
                       {champs({"12345678", c.valeur, "0", "SP", "CRI", tp ? "X" : "T", "1"}),
                        annuler()}),
              0)
        << c.champ;
    // Compared after each case, so that a stray write is reported under the case that made it.
    EXPECT_EQ(lire_fichier(table), avant) << c.champ;
  }
  // A key of more than 15 characters is refused as well.
  EXPECT_EQ(repondre(kTitreConvention, EditerConventionAMC,
                     {champs({"1234567890123456", "M", "0", "SP", "CRI", "T", "1"}), annuler()}),
            0);
  EXPECT_EQ(lire_fichier(table), avant);
  // The missing ".bak" shows that a refusal comes before the copy, and not merely before the
  // rewrite.
  EXPECT_FALSE(thelvane::test::existe(tables_ + "/12345678_Convention.bak"));
}

TEST_F(EditeursTables, the_ngap_form_edits_the_table_of_the_practitioners_fund) {
  poser("Tarifcv.txt", tables_ + "/Tarifcv.tab");
  const char* profil = Chemin_ProfilPrincipal();
  struct Cas {
    const char* caisse;
    const char* sous_traitant;
    bool table_007;
    const char* attendu;
  };
  // Fund 0 uses the general table, as does fund 7 while its own table is missing. In the last case
  // [PS] says 3 and [PS_sous_traitant] says 7: the second one decides.
  const Cas cas[] = {{"0", nullptr, true, "Tarifcv"},
                     {"7", nullptr, false, "Tarifcv"},
                     {"7", nullptr, true, "Tarifcv_007"},
                     {"3", "7", true, "Tarifcv_007"}};
  for (const Cas& c : cas) {
    // The first case creates the fund's table; without this removal the second could not test its
    // absence.
    std::filesystem::remove(tables_ + "/Tarifcv_007.tab");
    if (c.table_007) poser("Tarifcv_007.txt", tables_ + "/Tarifcv_007.tab");
    WritePrivateProfileString("PS", "Caisse", c.caisse, profil);
    // A null value deletes the key, so a case without a substitute keeps none from an earlier one.
    WritePrivateProfileString("PS_sous_traitant", "Caisse", c.sous_traitant, profil);
    EXPECT_EQ(NomTableTarifNGAP(), c.attendu) << c.caisse;
  }
  // The last case's settings still stand here: fund 7 through [PS_sous_traitant], with its table
  // present. The edit must therefore land in "Tarifcv_007" and leave the general table untouched.
  const std::string generique = lire_fichier(tables_ + "/Tarifcv.tab");
  EXPECT_EQ(repondre("Définir un tarif NGAP"_w1252.c_str(), EditerTarifNGAP,
                     {champs({"V", "01", "01/01/25", "", "30.00", "5.00", "2.50"})}),
            1);
  EXPECT_EQ(differences("Tarifcv_007_edite.txt", tables_ + "/Tarifcv_007.tab"), "");
  EXPECT_EQ(lire_fichier(tables_ + "/Tarifcv.tab"), generique);
}

TEST_F(EditeursTables, typing_a_known_key_fills_the_other_fields) {
  poser("Convention.txt", tables_ + "/12345678_Convention.tab");
  // The form's table is the one of the last form run.
  EXPECT_EQ(repondre(kTitreConvention, EditerConventionAMC, {annuler()}), 0);
  // The callback writes into the caller's buffers, so each field gets 400 writable bytes. The
  // pointers are taken once the vector is complete and stay valid.
  std::vector<std::string> textes(17, std::string(400, '\0'));
  std::vector<char*> valeurs;
  for (std::string& t : textes) valeurs.push_back(t.data());
  std::strcpy(valeurs[0], "23456789");
  std::strcpy(valeurs[1], "ancien");
  char sortie[32] = {};
  // Control 500 with base 500 is field 0, the key. The output list is deliberately shorter than
  // the 16 identifiers that a full change would need.
  const auto changer = [&] {
    return Editeur_SurChangement(500, 1, 500, valeurs.data(), 17, 0, 0, nullptr, 0, 0, 0, nullptr,
                                 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, sortie, sizeof sortie);
  };
  // Eight identifiers of 4 bytes fit the 32-byte list.
  EXPECT_EQ(changer(), 8);
  EXPECT_STREQ(valeurs[1], "MUTUELLE DEUX");
  EXPECT_STREQ(valeurs[3], "AB");
  // The last field is filled although the list stopped at eight identifiers: its size limits the
  // report, not the filling.
  EXPECT_STREQ(valeurs[16], "dom2");
  int32_t premier = 0;
  // `sortie` is a char array with no alignment promise for an int32_t, hence the copy. The first
  // identifier is 501, since the key is not listed among the controls updated.
  std::memcpy(&premier, sortie, sizeof premier);
  EXPECT_EQ(premier, 501);
  std::strcpy(valeurs[0], "99999999");
  changer();
  for (int i = 1; i < 17; ++i) EXPECT_STREQ(valeurs[i], "") << i;
  // A change of another field does nothing.
  std::strcpy(valeurs[1], "garde");
  EXPECT_EQ(Editeur_SurChangement(501, 1, 500, valeurs.data(), 17, 0, 0, nullptr, 0, 0, 0, nullptr,
                                  0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, sortie, sizeof sortie),
            0);
  EXPECT_STREQ(valeurs[1], "garde");
}

TEST_F(EditeursTables, ccambis_parameter_reads_adds_and_rewrites_a_line) {
  const std::string table = tables_ + "/CCAMbis.tab";
  poser("CCAMbis.txt", table);
  const std::string avant = lire_fichier(table);
  char p[1024];
  // The text is copied into `p` because the function answers in the same buffer; after each call
  // `p` holds either the answer or the untouched parameter.
  const auto modifier = [&](const std::string& texte) {
    std::snprintf(p, sizeof p, "%s", texte.c_str());
    return ModifierCCAMbisParametre(p, sizeof p);
  };
  EXPECT_EQ(modifier("CODE"), 1);
  EXPECT_STREQ(p, "CODE_1-0_ATM_12.50_2_70_01/01/26_NEANT_Acte compl\xE9mentaire");
  // A code alone is a read: the line is answered and the file keeps its bytes.
  EXPECT_EQ(lire_fichier(table), avant);
  EXPECT_EQ(modifier("NOUVEAU"), 1);
  EXPECT_STREQ(p, "NOUVEAU_NEANT_NEANT_NEANT_NEANT_NEANT_NEANT_NEANT_NEANT");
  // The answer shows the line as it was before the write: "1-0" comes back while "2-0" goes to the
  // table.
  EXPECT_EQ(modifier("CODE_2-0_ATM_13.00_2_NEANT_01/01/26_31/12/26_Libell\xE9"), 1);
  EXPECT_STREQ(p, "CODE_1-0_ATM_12.50_2_70_01/01/26_NEANT_Acte compl\xE9mentaire");
  EXPECT_EQ(differences("CCAMbis_edite.txt", table), "");
  // Values that would add a column or a line, and a parameter past 127 characters, change
  // nothing and leave the parameter as it was.
  const std::string apres = lire_fichier(table);
  // The last value is 5 + 123 = 128 characters long, one past the limit.
  for (const std::string& refuse :
       {std::string("CODE_a,b_c_d_e_f_g_h_i"), std::string("CODE_a+b_c_d_e_f_g_h_i"),
        std::string("CODE_a\r\n#FIN_c_d_e_f_g_h_i"), "CODE_" + std::string(123, 'x')}) {
    EXPECT_EQ(modifier(refuse), 0) << refuse;
    EXPECT_EQ(std::string(p), refuse);
    EXPECT_EQ(lire_fichier(table), apres) << refuse;
  }
}

TEST_F(EditeursTables, groupings_and_trusted_issuers) {
  const std::string regroup = tables_ + "/12345678_Regroup.tab";
  thelvane::test::ecrire_fichier(regroup,
                                 "Regroupements\r\nVersion: 1\r\n#DEBUT\r\n"
                                 "45678901,GROUPE UN,RO,x,CRG,99000001,SIGNATAIRE,X\r\n"
                                 "45678902,GROUPE DEUX,RO,x,CRG,99000001,SIGNATAIRE,A\r\n#FIN\r\n");
  const char* titre =
      "D\xE9"
      "finir un regroupement AMC";
  // Both lines receive the same values, so the differences in the result come from the letter in
  // their last column alone.
  for (const char* cle : {"45678901", "45678902"})
    EXPECT_EQ(repondre(titre, EditerRegroupementAMC,
                       {champs({cle, "NOUVEAU", "ZZ", "", "ZZZ", "11111111", "SIGN"})}),
              1);
  // 'X' keeps columns 0, 2, 4 and 5 and its letter; the other line takes every field and "M".
  EXPECT_EQ(lire_fichier(regroup),
            "Regroupements\r\nVersion: 1\r\n#DEBUT\r\n"
            "45678901,NOUVEAU,RO,N\xE9"
            "ant,CRG,99000001,SIGN,X\r\n"
            "45678902,NOUVEAU,ZZ,N\xE9"
            "ant,ZZZ,11111111,SIGN,M\r\n#FIN\r\n");

  // The trusted issuers are the certificates directory's table, under its full name; the tables
  // directory is the engine's folder again afterwards.
  const std::string certificats = dossier_ / "Certificats";
  std::filesystem::create_directories(certificats);
  RepertoireCharge_Definir("Certificats", certificats.c_str());
  thelvane::test::ecrire_fichier(certificats + "/12345678_EmetConf.tab",
                                 "Emetteurs\r\nVersion: 1\r\n#DEBUT\r\n#FIN\r\n");
  // The second field is left empty and must be written as "Néant", so that the inserted line keeps
  // its two columns.
  EXPECT_EQ(repondre("D\xE9"
                     "finir un \xE9metteur de confiance",
                     EditerEmetteurConfiance, {champs({"ca.example.fr", ""})}),
            1);
  EXPECT_EQ(lire_fichier(certificats + "/12345678_EmetConf.tab"),
            "Emetteurs\r\nVersion: 1\r\n#DEBUT\r\nca.example.fr,N\xE9"
            "ant\r\n#FIN\r\n");
  EXPECT_STREQ(Table_FichierDefini(), "");
  RepertoireCharge_Definir("Certificats", "");
}

TEST_F(EditeursTables, commands_run_the_parameter_form_and_need_the_practitioner_card) {
  poser("CCAMbis.txt", tables_ + "/CCAMbis.tab");
  Commande_ReinitialiserPourTests();
  EditeursTables_Installer();
  // 139 posted by the tariff command's option letter 'C': the text follows the letter (without
  // the command-mode bit no host awaits the answer, which stays in the parameter).
  Mode_KOB = 0x4800000;
  std::snprintf(szParam_KOB, sizeof szParam_KOB, "%s", "CCODE");
  KOB_Command(0, 139);
  // The option letter stays in front of the answer: 'C', then the code "CODE" and its eight
  // values.
  EXPECT_STREQ(szParam_KOB, "CCODE_1-0_ATM_12.50_2_70_01/01/26_NEANT_Acte compl\xE9mentaire");
  // Both bits of the tariff selection served: the user's next 111 opens the editor.
  EXPECT_EQ(Mode_KOB & 0x4800000, 0u);
  // Without the practitioner card the editors and the import show nothing.
  Mode_KOB = 0;
  for (CodeCommande code : {111, 114, 115, 116, 117, 118}) {
    EXPECT_EQ(sur_travailleur(coquille_,
                              [code] {
                                KOB_Command(0, code);
                                return 0;
                              }),
              0);
  }
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
  // Takes the installed commands out again, so that later tests do not find them.
  Commande_ReinitialiserPourTests();
}

}  // namespace
