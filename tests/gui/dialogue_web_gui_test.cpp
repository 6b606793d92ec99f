// Web dialogs in the window under Xvfb: the dialog page Dialog.html loaded in the web view from
// the dialog templates of the pages folder, a date typed into it with xdotool as the user does,
// Return submitting the form, and the answer read back into the profile. Every wait is on what
// is checked (the analysis trace, the profile), bounded for a loaded machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "essai_fenetre.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::lire_fichier;
using thelvane::test::gui::Cadre;

class DialogueWebGui : public thelvane::test::gui::EssaiFenetre {
 protected:
  void SetUp() override {
    // WebKit's compositing draws nothing that a screenshot of an Xvfb display can see.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    EssaiFenetre::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path pages = dossier_->chemin("Pages");
    fs::create_directories(pages);
    for (const auto& e :
         fs::directory_iterator(thelvane::test::dossier_sources() + "/fixtures/web/dialogues"))
      if (e.is_regular_file()) fs::copy_file(e.path(), pages / e.path().filename());
  }

  // The n-th item that can be chosen in the "Paramètres" menu, reached with the keyboard as the
  // window test of the menus does.
  void ouvrir_parametre(int rang) {
    focaliser(fenetre_);
    xdotool({"key", "F10", "Right", "Right"});
    std::vector<std::string> bas = {"key"};
    bas.insert(bas.end(), rang, "Down");
    xdotool(bas);
    xdotool({"key", "Return"});
  }
  // "Date de début des soins..." (32), the twentieth.
  void ouvrir_date_des_soins() { ouvrir_parametre(20); }

  std::string fichier(const std::string& nom) const {
    const std::string c = dossier_->chemin(nom);
    return thelvane::test::existe(c) ? lire_fichier(c) : "";
  }
  // Waits for the text to be in the file `fois` times.
  bool attendre_fichier(const std::string& nom, const std::string& texte, int fois = 1,
                        std::chrono::milliseconds delai = 120s) {
    for (auto fin = std::chrono::steady_clock::now() + delai;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(100ms)) {
      const std::string t = fichier(nom);
      int n = 0;
      for (std::size_t p = t.find(texte); p != std::string::npos; p = t.find(texte, p + 1)) ++n;
      if (n >= fois) return true;
    }
    return false;
  }
};

TEST_F(DialogueWebGui, a_date_typed_in_the_page_and_return_reach_the_profile) {
  lancer();
  ouvrir_date_des_soins();
  // The page is loaded once the worker waits; the date field has the focus, its text selected.
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Waiting..")) << sortie_programme();
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Dialog.html")) << fichier("Analyse.txt");
  const std::string dialogue = fichier("Dialog.par");
  EXPECT_NE(dialogue.find("Titre=D\xE9" "finir la date de d\xE9" "but des soins"),
            std::string::npos)
      << dialogue;
  EXPECT_NE(fichier("Dialog.html").find("name=\"dialog\""), std::string::npos);
  // Typed once the page has loaded and given its field the focus.
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Page chargee : file://")) << fichier("Analyse.txt");
  focaliser(fenetre_);
  xdotool({"type", "--delay", "60", "01/02/2025"});
  ASSERT_TRUE(attendre_fichier("Analyse.txt", ":01/02/2025")) << fichier("Analyse.txt");
  // The box "Enregistrer la date", next in the page, ticked with the space bar.
  xdotool({"key", "Tab", "space"});
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Received /B0:true")) << fichier("Analyse.txt");
  xdotool({"key", "Return"});
  EXPECT_TRUE(attendre_fichier("Analyse.txt", "Submitting URL : file://")) << fichier("Analyse.txt");
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Command=fluxDialog.par")) << fichier("Analyse.txt");
  // The recorded date is the one the dialog shows next time, its box ticked.
  ouvrir_date_des_soins();
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Page chargee : file://", 2)) << fichier("Analyse.txt");
  EXPECT_NE(fichier("Dialog.par").find("Valeur=01/02/2025"), std::string::npos);
  EXPECT_NE(fichier("Dialog.par").find("Etat_HTML=checked"), std::string::npos)
      << fichier("Dialog.par");
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(attendre_fichier("Analyse.txt", "URL retour : escape")) << fichier("Analyse.txt");
}

TEST_F(DialogueWebGui, escape_ends_the_page_and_leaves_the_profile_as_it_was) {
  lancer();
  ouvrir_date_des_soins();
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Page chargee : file://")) << fichier("Analyse.txt");
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(attendre_fichier("Analyse.txt", "URL retour : escape")) << fichier("Analyse.txt");
  EXPECT_EQ(fichier("ThelvaneOSX.ini").find("[Prescription]"), std::string::npos);
}

TEST_F(DialogueWebGui, a_commands_message_box_is_a_page_that_return_closes) {
  lancer();
  // "Contrat tarifaire PS..." (734), the tenth item of the "Paramètres" menu: without a card
  // read, a box says so.
  ouvrir_parametre(10);
  ASSERT_TRUE(attendre_fichier("sortie.txt", "[BoiteMessage] ")) << sortie_programme();
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Page chargee : file://")) << fichier("Analyse.txt");
  EXPECT_NE(fichier("Dialog.html").find("name=\"dialog\""), std::string::npos);
  focaliser(fenetre_);
  xdotool({"key", "Return"});
  EXPECT_TRUE(attendre_fichier("sortie.txt", "[BoiteMessage] => 1")) << sortie_programme();
  EXPECT_NE(sortie_programme().find("[BoiteMessage] Contrat tarifaire PS : Carte CPS non lue"), std::string::npos)
      << sortie_programme();
  // Return submitted the box's form and pressed its first button.
  EXPECT_NE(fichier("Analyse.txt").find("Command=enter"), std::string::npos)
      << fichier("Analyse.txt");
}

TEST_F(DialogueWebGui, the_journal_shows_as_a_pdf_page_until_escape) {
  lancer();
  focaliser(fenetre_);
  // "Voir Télétransmissions..." (110), the sixth item of the "Historique" menu.
  xdotool({"key", "F10", "Right", "Right", "Right", "Right"});
  xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Down"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Contenu webview document")) << fichier("Analyse.txt");
  EXPECT_EQ(fichier("Thelvane.log"), "Journal de t\xE9l\xE9transmission:\n");
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Document.pdf\n", 2)) << fichier("Analyse.txt");
  // The page drawn: the viewer's part of a screenshot holds more than the window's few flat
  // colours.
  const std::string capture = dossier_->chemin("journal.png");
  bool dessine = false;
  for (auto fin = std::chrono::steady_clock::now() + 60s;
       !dessine && std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(200ms)) {
    thelvane::test::gui::executer({"import", "-window", fenetre_, capture}, affichage_->nom(),
                                  20s);
    const auto r = thelvane::test::gui::executer(
        {"convert", capture, "-crop", "660x500+70+40", "+repage", "-format", "%k", "info:"},
        affichage_->nom());
    dessine = r.statut == 0 && std::atoi(r.sortie.c_str()) > 40;
  }
  EXPECT_TRUE(dessine) << capture;
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(attendre_fichier("Analyse.txt", "URL retour : escape")) << fichier("Analyse.txt");
}

// A host program's hidden-mode command that opens a web dialog ("EXECHIDE://CD": the date of
// the start of care): the hidden window comes back reduced to the dialog, Escape answers it, the
// window hides again with its own frame back, and the next command is answered.
TEST_F(DialogueWebGui, a_hidden_mode_dialog_shows_the_window_alone_and_the_next_command_runs) {
  const int port = thelvane::test::port_libre();
  dossier_->profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                   "Serveur_TCP=O\r\nServeur_port=" + std::to_string(port) + "\r\n"
                   "[Terminal]\r\nAnalyse=O\r\n");
  lancer();
  const Cadre normal = cadre(fenetre_);
  auto visible = [&](bool attendu) {
    for (auto fin = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(50ms)) {
      const auto r = thelvane::test::gui::executer({"xwininfo", "-id", fenetre_}, affichage_->nom());
      if ((r.sortie.find("IsViewable") != std::string::npos) == attendu) return true;
    }
    return false;
  };
  thelvane::test::ClientBoucleLocale hote(port, 60s, 120s);
  hote.envoyer("EXECHIDE://CD\r\n.\r\n");
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Page chargee : file://")) << fichier("Analyse.txt");
  ASSERT_TRUE(visible(true)) << sortie_programme();
  // The window holds the dialog alone: the page's size, no menus.
  const std::string analyse = fichier("Analyse.txt");
  const std::size_t p = analyse.find("Dialogue : D\xE9" "finir la date de d\xE9" "but des soins (");
  ASSERT_NE(p, std::string::npos) << analyse;
  int largeur = 0, hauteur = 0;
  ASSERT_EQ(std::sscanf(analyse.c_str() + analyse.find('(', p), "(%d,%d)", &largeur, &hauteur), 2);
  Cadre reduit;
  for (auto fin = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < fin &&
       !(reduit.largeur == largeur && reduit.hauteur == hauteur);
       std::this_thread::sleep_for(50ms))
    reduit = cadre(fenetre_);
  EXPECT_EQ(reduit.largeur, largeur) << reduit;
  EXPECT_EQ(reduit.hauteur, hauteur) << reduit;

  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  const std::string reponse = hote.recevoir("\r\n.\r\n");
  EXPECT_EQ(reponse.rfind("OK/", 0), 0u) << reponse;
  EXPECT_TRUE(attendre_fichier("Analyse.txt", "URL retour : escape")) << fichier("Analyse.txt");
  EXPECT_TRUE(visible(false)) << sortie_programme();

  // The next command is not held behind it.
  const std::string suivante = hote.demander("EXEC://CP");
  EXPECT_EQ(suivante.rfind("OK/", 0), 0u) << suivante;
  // Shown again, the window has its own frame back.
  ASSERT_TRUE(visible(true));
  Cadre rendu;
  for (auto fin = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < fin && !(rendu == normal);
       std::this_thread::sleep_for(50ms))
    rendu = cadre(fenetre_);
  EXPECT_EQ(rendu, normal);
}

}  // namespace
