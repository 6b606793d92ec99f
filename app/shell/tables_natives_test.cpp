// The native dialog frame through a small history of its own (rows of names, a filter, a sort
// button and the guarded maintenance actions), run on a worker thread while the test serves the
// headless shell's main queue; the user's actions are the headless responder's.
#include "tables_natives.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "coquille_sans_ecran.h"
#include "dossier_application.h"
#include "support_test.h"
#include "tables_natives_essai_test.h"
#include "traces.h"

namespace {

using thelvane::coquille::CoquilleSansEcran;

constexpr const char* kCode = "K7Q3X";
constexpr const char* kTitre = "Historique des essais";

// The history's rows and what its item operations did, in order.
struct Essai {
  std::vector<std::string> toutes{"ALBERT", "DUBOIS", "DUPONT", "MARTIN"};
  std::vector<std::string> lignes;
  std::vector<std::string> filtres;
  std::vector<std::string> operations;
  std::vector<std::string> codes_verifies;
};
Essai& essai() {
  static Essai e;
  return e;
}

void charger(const char* filtre) {
  Essai& e = essai();
  e.filtres.emplace_back(filtre);
  std::string prefixe = filtre;
  if (!prefixe.empty() && prefixe.back() == '*') prefixe.pop_back();
  e.lignes.clear();
  for (const std::string& l : e.toutes)
    if (l.compare(0, prefixe.size(), prefixe) == 0) e.lignes.push_back(l);
}
int32_t nombre() { return static_cast<int32_t>(essai().lignes.size()); }
bool cellule(const char* colonne, int32_t donnees, int32_t table, CelluleNative* c) {
  c->sorte = CelluleNative::Sorte::Texte;
  c->texte = std::string(colonne) == "0" ? std::to_string(table + 1)
                                          : essai().lignes[static_cast<std::size_t>(donnees)];
  return true;
}
int32_t verifier(const char* code) {
  // What was typed is kept only as "right" or "wrong": the test looks for the code in the logs.
  essai().codes_verifies.emplace_back(std::string(code) == kCode ? "bon" : "faux");
  return std::string(code) == kCode ? 1 : 0;
}
void operation(const char* nom, int32_t ligne) {
  essai().operations.push_back(std::string(nom) + " " + essai().lignes[static_cast<std::size_t>(ligne)]);
}
void deplacer(int32_t ligne) { operation("deplacer", ligne); }
void reinitialiser(int32_t ligne) { operation("reinitialiser", ligne); }
void analyser(int32_t ligne) {
  essai().operations.push_back(ligne < 0 ? "analyser tout" : "analyser " + essai().lignes[ligne]);
  AlerteNative a;
  a.message = "Analyse";
  a.informatif = ligne < 0 ? "Liste en erreur : 2 4 " : "Aucune erreur";
  Historique_Alerte(a);
}
bool ouvrir(int32_t ligne) {
  operation("ouvrir", ligne);
  return true;
}

HistoriqueNatif historique() {
  HistoriqueNatif h;
  h.description.titre = kTitre;
  h.description.colonnes = {{"0", "N.", 25}, {"1", "Nom", 0}};
  ControleNatif tri;
  tri.sorte = ControleNatif::Sorte::BoutonTri;
  tri.tag = kTagTri;
  tri.cadre = {10, 5, 110, 20};
  ControleNatif filtre;
  filtre.sorte = ControleNatif::Sorte::Champ;
  filtre.tag = 3;
  filtre.cadre = {250, 5, 200, 20};
  h.description.controles = {tri, filtre};
  h.charger = charger;
  h.nombre_lignes = nombre;
  h.cellule = cellule;
  h.tag_filtre = 3;
  h.tri = true;
  h.ordre_inverse_initial = true;
  h.ouvrir = ouvrir;
  h.verifier_code = verifier;
  h.deplacer = deplacer;
  h.reinitialiser = reinitialiser;
  h.analyser = analyser;
  return h;
}

class TablesNatives : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::seconds(20));
    essai() = Essai{};
  }
  void TearDown() override { thelvane::coquille::installer(nullptr); }

  // One opening of the history with these actions.
  void ouvrir_avec(std::vector<std::string> actions) {
    coquille_.ajouter_actions_natives(kTitre, std::move(actions));
    const HistoriqueNatif h = historique();
    essai_table_native::sur_travailleur(coquille_, [&] { EXPECT_EQ(Historique_Executer(h), 1); });
  }

  CoquilleSansEcran::TableNative derniere() const { return coquille_.tables_natives().back(); }

  thelvane::test::DossierTemporaire dossier_;
  CoquilleSansEcran coquille_;
};

// A history brings the application forward (seen from a row opened in it); for a hidden-mode
// command the application hides again after it, otherwise it stays in front.
TEST_F(TablesNatives, a_hidden_mode_history_brings_the_application_forward_then_hides_it) {
  static CoquilleSansEcran* coquille = nullptr;
  static std::vector<bool> visible_a_l_ouverture;
  coquille = &coquille_;
  visible_a_l_ouverture.clear();
  HistoriqueNatif h = historique();
  h.ouvrir = [](int32_t) {
    visible_a_l_ouverture.push_back(coquille->visible());
    return true;
  };
  for (const bool masquee : {true, false}) {
    TablesNatives_DefinirCommandeMasquee(masquee ? +[]() -> int32_t { return 1; } : nullptr);
    AfficherApplication(0, 1);
    coquille_.ajouter_actions_natives(kTitre, {"ligne=0", "Entree"});
    essai_table_native::sur_travailleur(coquille_, [&] { EXPECT_EQ(Historique_Executer(h), 1); });
    TablesNatives_DefinirCommandeMasquee(nullptr);
    EXPECT_EQ(coquille_.visible(), !masquee) << masquee;
  }
  EXPECT_EQ(visible_a_l_ouverture, (std::vector<bool>{true, true}));
  AfficherApplication(0, 9);
}

TEST_F(TablesNatives, a_history_is_placed_as_the_frame_says) {
  ouvrir_avec({"Echap"});
  const auto t = derniere();
  // 800 x 600 on the 800 x 600 view, centred on (400, 295), the scroll view above the margin.
  EXPECT_EQ(t.cadre, (CadreNatif{0, -5, 800, 600}));
  EXPECT_EQ(t.cadre_titre, t.cadre);
  EXPECT_EQ(t.cadre_defilement, (CadreNatif{0, -5 + 35, 800, 545}));
  EXPECT_EQ(t.hauteur_table, 560);
  // A history's controls keep the view's frames.
  EXPECT_EQ(t.cadres_controles[1], (CadreNatif{250, 5, 200, 20}));
  EXPECT_TRUE(t.retiree);
}

TEST_F(TablesNatives, the_sort_button_swaps_the_order_and_names_the_next_one) {
  ouvrir_avec({"Echap"});
  EXPECT_EQ(derniere().controles.at(3), "Ordre direct");
  EXPECT_EQ(derniere().lignes.front(), (std::vector<std::string>{"1", "MARTIN"}));
  ouvrir_avec({"bouton=2", "Echap"});
  EXPECT_EQ(derniere().controles.at(3), "Ordre inverse");
  EXPECT_EQ(derniere().lignes.front(), (std::vector<std::string>{"1", "ALBERT"}));
  // Reversed, Return on the first table row opens the last loaded row.
  ouvrir_avec({"ligne=0", "Entree"});
  ASSERT_EQ(essai().operations.size(), 1u);
  EXPECT_EQ(essai().operations[0], "ouvrir MARTIN");
  ouvrir_avec({"bouton=2", "double=0"});
  EXPECT_EQ(essai().operations.back(), "ouvrir ALBERT");
}

TEST_F(TablesNatives, the_name_filter_reloads_with_a_star_and_is_cut_at_its_field) {
  ouvrir_avec({"3=DU", "3=", "3=" + std::string(100, 'A'), "Echap"});
  const std::vector<std::string> attendus = {"", "DU*", "", std::string(78, 'A') + "*"};
  EXPECT_EQ(essai().filtres, attendus);
  EXPECT_LT(essai().filtres.back().size(), 80u);
}

TEST_F(TablesNatives, guarded_actions_ask_the_code_once_per_opening) {
  Trace_AnalyseActiver(1);
  // What gtest itself prints is captured too: every check comes once the output is back.
  testing::internal::CaptureStdout();
  // A wrong code changes nothing and the next action asks again; a right one unlocks the rest
  // of the opening; nothing happens without a selection.
  ouvrir_avec({"F11=QZW9", "ligne=0", "F11=QZW9", "F11=" + std::string(kCode), "ligne=1", "F12",
               "F11", "Echap"});
  const auto premiere = derniere();
  const auto operations = essai().operations;
  const auto codes = essai().codes_verifies;
  const int32_t demande = Historique_CodeMaintenanceDemande();
  // The next opening asks again.
  ouvrir_avec({"ligne=0", "F12=" + std::string(kCode), "Echap"});
  const std::string sortie = testing::internal::GetCapturedStdout();
  Trace_AnalyseActiver(0);

  EXPECT_EQ(codes, (std::vector<std::string>{"faux", "bon"}));
  EXPECT_EQ(operations, (std::vector<std::string>{"deplacer MARTIN", "reinitialiser DUPONT",
                                                  "deplacer DUPONT"}));
  ASSERT_EQ(premiere.alertes.size(), 2u);
  EXPECT_EQ(premiere.alertes[0].second, "Si oui, entrez ci-dessous votre code de maintenance :");
  EXPECT_EQ(premiere.alertes[0].first,
            "Etes-vous habilit\xE9s \xE0 d\xE9placer ces donn\xE9" "es ?Intervention syst\xE8me "
            "d\xE9licate !");
  EXPECT_EQ(demande, 0);
  ASSERT_EQ(derniere().alertes.size(), 1u);
  EXPECT_EQ(derniere().alertes[0].first.substr(0, 34), "Etes-vous habilit\xE9s \xE0 modifier ces");
  EXPECT_EQ(essai().operations.back(), "reinitialiser MARTIN");
  const std::string analyse = thelvane::test::lire_fichier(dossier_.chemin() + "/Analyse.txt");
  EXPECT_NE(sortie.find("F11=****"), std::string::npos);
  EXPECT_NE(analyse.find("F11=****"), std::string::npos);
  for (const std::string& journal : {sortie, analyse}) {
    EXPECT_EQ(journal.find(kCode), std::string::npos) << journal;
    EXPECT_EQ(journal.find("QZW9"), std::string::npos) << journal;
  }
}

TEST_F(TablesNatives, analysis_runs_on_the_selection_or_on_every_row) {
  ouvrir_avec({"F1", "ligne=1", "F1", "Echap"});
  EXPECT_EQ(essai().operations,
            (std::vector<std::string>{"analyser tout", "analyser DUPONT"}));
  const auto alertes = derniere().alertes;
  ASSERT_EQ(alertes.size(), 2u);
  EXPECT_EQ(alertes[0].second, "Liste en erreur : 2 4 ");
}

TEST_F(TablesNatives, escape_with_a_code_sheet_open_ends_the_dialog_and_drops_the_sheet) {
  // The sheet is left unanswered: Escape ends the dialog and the sheet goes with the window.
  ouvrir_avec({"ligne=0", "alerte=0", "F11=" + std::string(kCode), "Echap"});
  EXPECT_TRUE(derniere().retiree);
  EXPECT_EQ(derniere().alertes.size(), 1u);
  EXPECT_TRUE(essai().codes_verifies.empty());
  EXPECT_TRUE(essai().operations.empty());
  // The next opening asks again: nothing was accepted.
  ouvrir_avec({"ligne=0", "F11=" + std::string(kCode), "Echap"});
  EXPECT_EQ(essai().operations, (std::vector<std::string>{"deplacer MARTIN"}));
}

TEST(PontTable, a_dialog_leaves_no_callback_behind) {
  for (auto* p : {&Pont_ActionBouton, &Pont_DoubleClicBouton, &Pont_SelectionChangee})
    EXPECT_EQ(p->load(), nullptr);
  EXPECT_EQ(Pont_NombreLignes.load(), nullptr);
  EXPECT_EQ(Pont_TexteCellule.load(), nullptr);
  EXPECT_EQ(Pont_VueCellule.load(), nullptr);
  EXPECT_EQ(Pont_TexteChange.load(), nullptr);
  EXPECT_EQ(TableNative_Rappels().commande_fonction, nullptr);
}

}  // namespace
