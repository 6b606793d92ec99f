// The list choosers run on a worker thread while the test serves the headless shell's main queue,
// answered by native actions as a user would click and type; the choice is read as the caller
// reads it, through the dialog model's validation callback at the end of the chooser.
#include "choix_listes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <string>
#include <vector>

#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dossier_application.h"
#include "support_test.h"
#include "tables_natives.h"
#include "tables_natives_essai_test.h"

#define THELVANE_FUZZ_DANS_TEST
#include "choix_listes_fuzz.cpp"

namespace {

using thelvane::coquille::CoquilleSansEcran;

// The text fields 0 and 1 as the caller's validation callback sees them when the chooser
// concludes the model.
std::vector<std::string>& vus() {
  static std::vector<std::string> v;
  return v;
}

int32_t garder(int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t, int32_t*,
               int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
               int32_t) {
  vus().clear();
  for (int32_t i = 0; t_declare != 0 && i < t_nombre; ++i) vus().emplace_back(t_valeurs[i]);
  return 1;
}

// A column mark: 0xFF, 0x80 and a letter.
std::string marque(char lettre) { return std::string("\xFF\x80") + lettre; }

std::string patient(const std::string& nom, const std::string& naissance,
                    const std::string& qualite) {
  return nom + marque('R') + naissance + marque('Q') + "(" + qualite + ")";
}

class ChoixListes : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::seconds(20));
  }
  void TearDown() override {
    Dlg_Effacer();
    thelvane::coquille::installer(nullptr);
  }

  // Field 0 and 1 with their first values, the list on field `champ_liste`.
  static void preparer(int32_t champ_liste, const std::string& liste) {
    Dlg_Effacer();
    Dlg_Saisies(2, 500);
    Dlg_Saisie(0, "avant 0");
    Dlg_Saisie(1, "avant 1");
    Dlg_SaisieListe(champ_liste, liste.c_str());
    Dlg_SurValidation(garder);
    vus().clear();
  }

  // Runs the chooser on a worker thread, the test's thread serving the main queue.
  int32_t executer(int32_t (*choix)()) {
    int32_t resultat = -1;
    essai_table_native::sur_travailleur(coquille_, [&] { resultat = choix(); });
    return resultat;
  }

  CoquilleSansEcran::TableNative derniere() const {
    const auto tables = coquille_.tables_natives();
    return tables.empty() ? CoquilleSansEcran::TableNative{} : tables.back();
  }

  thelvane::test::DossierTemporaire dossier_;
  CoquilleSansEcran coquille_;
};

const std::vector<std::string> kPatients = {
    patient("DURAND ZOE", "12/03/1980-1", "Assur\xE9"),
    patient("DURAND LEA", "01/02/2010-1", "Enfant"),
    patient("DURAND LEO", "01/02/2010-2", "Enfant"),
};

std::string liste_patients(const std::vector<std::string>& entrees) {
  std::string liste;
  for (const std::string& e : entrees) liste += (liste.empty() ? "" : "+") + e;
  return liste;
}

TEST_F(ChoixListes, patient_chooser_answers_the_whole_entry_of_the_chosen_row) {
  struct Cas {
    std::vector<std::string> actions;
    int32_t resultat;
    std::string champ_0;
  };
  const Cas cas[] = {
      // A double-click selects its row first, then confirms it.
      {{"double=2"}, 1, kPatients[2]},
      {{"ligne=1", "Entree"}, 1, kPatients[1]},
      {{"ligne=0", "OK"}, 1, kPatients[0]},
      // Escape after a selection, Return or the button without one: nothing chosen.
      {{"ligne=1", "Echap"}, 0, "avant 0"},
      {{"Entree"}, 0, "avant 0"},
      {{"OK"}, 0, "avant 0"},
  };
  for (const Cas& c : cas) {
    preparer(0, liste_patients(kPatients));
    coquille_.ajouter_actions_natives("Choisir un patient dans la liste", c.actions);
    EXPECT_EQ(executer(KOBDlgBoxEx_choix_patient), c.resultat) << c.actions.front();
    ASSERT_EQ(vus().size(), 2u) << "the model is concluded whatever the outcome";
    EXPECT_EQ(vus()[0], c.champ_0) << c.actions.front();
    EXPECT_EQ(vus()[1], "avant 1");
    EXPECT_TRUE(derniere().retiree);
  }
}

TEST_F(ChoixListes, patient_chooser_shows_the_entry_columns_and_cuts_long_entries) {
  const std::string long_nom(85, 'N');
  preparer(0, liste_patients({kPatients[0], patient(long_nom, "01/01/1950-1", "Assur\xE9")}));
  coquille_.ajouter_actions_natives("Choisir un patient dans la liste", {"Echap"});
  EXPECT_EQ(executer(KOBDlgBoxEx_choix_patient), 0);
  const auto t = derniere();
  EXPECT_EQ(t.colonnes, (std::vector<std::string>{"0", "1", "2", "3"}));
  ASSERT_EQ(t.lignes.size(), 2u);
  EXPECT_EQ(t.lignes[0],
            (std::vector<std::string>{"1", "DURAND ZOE", "12/03/1980-1", "Assur\xE9"}));
  // Cut at the cell's 79 bytes: the name as far as it goes, never the previous row's columns.
  EXPECT_EQ(t.lignes[1], (std::vector<std::string>{"2", std::string(79, 'N'), "", ""}));
  // 600 x 450 centred on the 800 x 600 view; the scroll view from H/8, 3H/4 high.
  EXPECT_EQ(t.cadre, (CadreNatif{100, 75, 600, 450}));
  EXPECT_EQ(t.cadre_defilement, (CadreNatif{100, 75 + 56.25, 600, 337.5}));
  ASSERT_EQ(t.cadres_controles.size(), 1u);
  EXPECT_EQ(t.cadres_controles[0], (CadreNatif{250, 85, 300, 30}));
  EXPECT_EQ(t.controles.at(3), "Valider");
}

TEST_F(ChoixListes, template_chooser_filters_by_prefix_and_titles_its_button) {
  const std::string liste = "Consultation$Visite$Visite nuit$Vaccin$";
  struct Cas {
    std::vector<std::string> actions;
    int32_t resultat;
    std::string champ_1;
    std::string bouton;
    std::size_t lignes;
  };
  const std::string long_texte(90, 'x');
  const Cas cas[] = {
      // The only entry left after more than one is put in the field; Return takes it.
      {{"0=Va", "Entree"}, 1, "Vaccin", "Lancer Vaccin", 1},
      // Not an entry: "Lancer ?", Return does nothing, Escape leaves the field.
      {{"0=V", "Entree", "Echap"}, 0, "avant 1", "Lancer ?", 3},
      {{"0=Visite", "Entree"}, 1, "Visite", "Lancer Visite", 2},
      // No entry starts so: an empty table; the button accepts the typed name all the same.
      {{"0=Zut", "OK"}, 1, "Zut", "Lancer ?", 0},
      // From no row to one: not filled in.
      {{"0=Zut", "0=Visite n", "Entree", "Echap"}, 0, "avant 1", "Lancer ?", 1},
      {{"ligne=3", "Entree"}, 1, "Vaccin", "Lancer Vaccin", 4},
      {{"double=1"}, 1, "Visite", "Lancer Visite", 4},
      // A text of 80 bytes or more is cut at the field's 79.
      {{"0=" + long_texte, "OK"}, 1, std::string(79, 'x'), "Lancer ?", 0},
  };
  for (const Cas& c : cas) {
    preparer(1, liste);
    coquille_.ajouter_actions_natives("Choisir une facture dans la liste", c.actions);
    EXPECT_EQ(executer(KOBDlgBoxEx_choix_facture), c.resultat) << c.actions.front();
    ASSERT_EQ(vus().size(), 2u);
    EXPECT_EQ(vus()[1], c.champ_1) << c.actions.front();
    EXPECT_EQ(vus()[0], "avant 0");
    const auto t = derniere();
    EXPECT_EQ(t.controles.at(4), c.bouton) << c.actions.front();
    EXPECT_EQ(t.lignes.size(), c.lignes) << c.actions.front();
  }
}

TEST_F(ChoixListes, template_chooser_shows_numbered_rows_and_its_frame) {
  preparer(1, "Consultation$Visite");
  coquille_.ajouter_actions_natives("Choisir une facture dans la liste", {"Echap"});
  EXPECT_EQ(executer(KOBDlgBoxEx_choix_facture), 0);
  const auto t = derniere();
  EXPECT_EQ(t.lignes, (std::vector<std::vector<std::string>>{{"1", "Consultation"},
                                                              {"2", "Visite"}}));
  EXPECT_EQ(t.cadre, (CadreNatif{200, 100, 400, 400}));
  EXPECT_EQ(t.cadre_defilement, (CadreNatif{200, 200, 400, 250}));
  EXPECT_EQ(t.hauteur_table, 250);
  ASSERT_EQ(t.cadres_controles.size(), 2u);
  EXPECT_EQ(t.cadres_controles[0], (CadreNatif{210, 150, 380, 20}));
  EXPECT_EQ(t.cadres_controles[1], (CadreNatif{300, 110, 200, 30}));
  EXPECT_EQ(t.controles.at(4), "Valider");
}

TEST_F(ChoixListes, a_chooser_without_a_list_shows_an_empty_table_and_escapes) {
  Dlg_Effacer();
  Dlg_Saisies(2, 500);
  Dlg_SurValidation(garder);
  coquille_.ajouter_actions_natives("Choisir une facture dans la liste", {"Entree", "Echap"});
  coquille_.ajouter_actions_natives("Choisir un patient dans la liste", {"double=0"});
  EXPECT_EQ(executer(KOBDlgBoxEx_choix_facture), 0);
  EXPECT_TRUE(derniere().lignes.empty());
  Dlg_Saisies(2, 500);
  Dlg_SurValidation(garder);
  // A double-click with no row under it still confirms, and leaves the field as it was.
  EXPECT_EQ(executer(KOBDlgBoxEx_choix_patient), 1);
  EXPECT_TRUE(derniere().lignes.empty());
  ASSERT_EQ(vus().size(), 2u);
  EXPECT_EQ(vus()[0], "");
}

TEST_F(ChoixListes, a_hidden_mode_chooser_shows_alone_and_hides_the_application_again) {
  TablesNatives_DefinirCommandeMasquee([]() -> int32_t { return 1; });
  AfficherApplication(0, 1);
  preparer(0, liste_patients(kPatients));
  coquille_.ajouter_actions_natives("Choisir un patient dans la liste", {"ligne=0", "OK"});
  EXPECT_EQ(executer(KOBDlgBoxEx_choix_patient), 1);
  TablesNatives_DefinirCommandeMasquee(nullptr);
  EXPECT_EQ(vus()[0], kPatients[0]);
  // Brought forward for the chooser, hidden again after it.
  EXPECT_FALSE(coquille_.visible());
  // The window is the dialog: its origin at the view's corner.
  EXPECT_EQ(derniere().cadre, (CadreNatif{0, 0, 600, 450}));
  EXPECT_EQ(derniere().cadres_controles[0], (CadreNatif{150, 10, 300, 30}));

  AfficherApplication(0, 9);
  preparer(0, liste_patients(kPatients));
  coquille_.ajouter_actions_natives("Choisir un patient dans la liste", {"Echap"});
  EXPECT_EQ(executer(KOBDlgBoxEx_choix_patient), 0);
  EXPECT_TRUE(coquille_.visible());
  EXPECT_EQ(derniere().cadre, (CadreNatif{100, 75, 600, 450}));
}

TEST(ChoixListesFuzz, the_patient_cell_harness_holds_on_its_seeds) {
  const std::filesystem::path dossier =
      std::filesystem::path(THELVANE_SOURCE_DIR) / "app/shell/graines_fuzz/choix_listes_fuzz";
  std::size_t graines = 0;
  for (const auto& f : std::filesystem::directory_iterator(dossier)) {
    const std::string graine = thelvane::test::lire_fichier(f.path().string());
    choix_listes_fuzz::exercer(reinterpret_cast<const uint8_t*>(graine.data()), graine.size());
    ++graines;
  }
  EXPECT_GE(graines, 5u);
  EXPECT_EQ(ChoixListes_CellulePatient("X\xFF\x80R\xFF\x80Q(", "3"), "");
  EXPECT_EQ(ChoixListes_CellulePatient("COUPEE\xFF", "2"), "");
}

// The chooser's cells of one beneficiary: the quality shown without its parentheses, an unknown
// quality's "()" as an empty cell.
TEST(ChoixListesCellules, a_beneficiary_entry_splits_into_its_columns) {
  struct Cas {
    const char* entree;
    const char* colonne;
    const char* cellule;
  };
  for (const Cas& c : {Cas{"DURAND ZOE\xFF\x80R12/03/1980-1\xFF\x80" "f(Assur\xE9)", "1", "DURAND ZOE"},
                       Cas{"DURAND ZOE\xFF\x80R12/03/1980-1\xFF\x80" "f(Assur\xE9)", "2", "12/03/1980-1"},
                       Cas{"DURAND ZOE\xFF\x80R12/03/1980-1\xFF\x80" "f(Assur\xE9)", "3", "Assur\xE9"},
                       Cas{"DURAND LEA\xFF\x80R01/02/2010-1\xFF\x80" "f()", "3", ""},
                       Cas{"DURAND LEA\xFF\x80R01/02/2010-1\xFF\x80" "f(Enfant", "3", "Enfant"}})
    EXPECT_EQ(ChoixListes_CellulePatient(c.entree, c.colonne), c.cellule) << c.colonne;
}

}  // namespace
