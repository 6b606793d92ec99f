// The application's window under Xvfb: a private display (-nolisten tcp) on a free number, the
// program started on it with "--fenetre" on a generated application folder, driven with xdotool
// (clicks, keys, typing), its closing asked through the window manager's protocol, and
// screenshots (import) compared with golden images (compare -metric AE) made from the fixture
// pictures of fixtures/fenetre/images.txt. Every outside program runs under a deadline; the
// display and the program are stopped by process id whatever happens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "essai_fenetre.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;
using thelvane::test::gui::executer;
using thelvane::test::gui::Resultat;

// Pixels that may differ between a screenshot and its golden image: the texts the window draws
// (date, securing mode) and the font's rendering; a zone or a picture out of place by even a few
// pixels differs by thousands.
constexpr long kBudgetPixels = 4000;

class FenetreGui : public thelvane::test::gui::EssaiFenetre {
 protected:
  // The window's zone view (below the menu bar) as a picture.
  std::string capturer(const std::string& nom) {
    const std::string brut = dossier_->chemin(nom + "_brut.png");
    const std::string zone = dossier_->chemin(nom + ".png");
    EXPECT_EQ(executer({"import", "-window", fenetre_, brut}, affichage_->nom(), 20s).statut, 0);
    EXPECT_EQ(executer({"convert", brut, "-gravity", "SouthWest", "-crop",
                        std::to_string(kLargeur) + "x" + std::to_string(kHauteur) + "+0+0",
                        "+repage", zone},
                       affichage_->nom())
                  .statut,
              0);
    return zone;
  }

  // The golden image: the background with the pictures the window draws at their places; with
  // a shift, the whole picture a few pixels aside (a misplaced zone view).
  std::string image_de_reference(const std::string& nom, int decalage) {
    const std::string sortie = dossier_->chemin(nom + ".png");
    // An ImageMagick offset "+x+y".
    auto position = [](int x, int y) {
      std::string texte("+");
      texte += std::to_string(x);
      texte += '+';
      texte += std::to_string(y);
      return texte;
    };
    std::vector<std::string> a = {"convert", images_ + "/FSE.png"};
    if (decalage != 0)
      a.insert(a.end(), {"-page", position(decalage, decalage), "-background", "#f0f0e0", "-flatten"});
    struct Place {
      const char* image;
      int x, y;
    };
    for (const Place& p : {Place{"feu0c", 128, 158}, Place{"feu0c", 482, 158},
                           Place{"feu0", 711, 546}, Place{"Pyra1", 738, 529}}) {
      a.insert(a.end(), {images_ + "/" + p.image + ".png", "-geometry",
                         position(p.x + decalage, p.y + decalage),
                         "-composite"});
    }
    a.push_back(sortie);
    EXPECT_EQ(executer(a, affichage_->nom()).statut, 0);
    return sortie;
  }

  long difference(const std::string& a, const std::string& b) {
    const Resultat r =
        executer({"compare", "-metric", "AE", "-fuzz", "8%", a, b, "null:"}, affichage_->nom(), 20s);
    return r.erreurs.empty() ? -1 : std::atol(r.erreurs.c_str());
  }

  // True once no visible window's name matches (within `delai`).
  bool attendre_disparition(const std::string& motif, std::chrono::milliseconds delai) {
    for (auto fin = std::chrono::steady_clock::now() + delai; std::chrono::steady_clock::now() < fin;
         std::this_thread::sleep_for(100ms)) {
      const Resultat r =
          executer({"xdotool", "search", "--onlyvisible", "--name", motif}, affichage_->nom(), 5s);
      if (r.statut >= 0 && r.sortie.empty()) return true;
    }
    return false;
  }

};

TEST_F(FenetreGui, one_window_titled_from_the_bundle_and_sized_from_its_background) {
  lancer();
  const Resultat nom = executer({"xdotool", "getwindowname", fenetre_}, affichage_->nom());
  EXPECT_EQ(nom.sortie, "ThelvaneOSX 1.0 (1)\n");
  const int menus = hauteur_menus();
  EXPECT_EQ(largeur_fenetre_, kLargeur);
  EXPECT_GT(menus, 10);
  EXPECT_LT(menus, 60);
  // The screenshot matches the background with its pictures; the same pictures ten pixels
  // aside do not.
  // The first drawing may come a little after the window shows: the screenshot is taken again
  // until it settles within the budget or the time runs out.
  const std::string reference = image_de_reference("reference", 0);
  std::string capture;
  long ecart = -1;
  for (auto fin = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < fin;
       std::this_thread::sleep_for(200ms)) {
    capture = capturer("capture");
    ecart = difference(reference, capture);
    if (ecart >= 0 && ecart <= kBudgetPixels) break;
  }
  EXPECT_GE(ecart, 0);
  EXPECT_LE(ecart, kBudgetPixels);
  std::printf("Pixels differents : %ld\n", ecart);
  EXPECT_GT(difference(image_de_reference("decalee", 3), capture), kBudgetPixels);
}

TEST_F(FenetreGui, zones_menu_shortcuts_and_scanner_input_post_their_commands) {
  // The practitioner button reads the CPS card: its code is typed on the reader, so that the
  // read does not wait on the code panel while the other commands are posted.
  dossier_->profil(
      "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nCode_au_lecteur=O\r\n"
      "[Terminal]\r\nAnalyse=O\r\n");
  lancer();
  cliquer(82 + 40, 84 + 30);  // the practitioner button
  EXPECT_TRUE(attendre_sortie(">> KOB_Command IDM_LIRE_PS : id=42")) << sortie_programme();
  cliquer(80 + 110 * 5 + 50, 18 + 14);  // the sixth bar button: the invoice history
  // The history page is shown over the folders and waits for its user: Escape ends it, and the
  // command's lines reach the output once it has ended.
  bool historique = false;
  for (auto fin = std::chrono::steady_clock::now() + 60s;
       !historique && std::chrono::steady_clock::now() < fin;) {
    historique = sortie_programme().find("id=100,") != std::string::npos;
    if (historique) break;
    focaliser(fenetre_);
    xdotool({"key", "Escape"});
    std::this_thread::sleep_for(1s);
  }
  EXPECT_TRUE(historique) << sortie_programme();
  focaliser(fenetre_);
  xdotool({"key", "ctrl+b"});  // "Voir Patients..."
  EXPECT_TRUE(attendre_sortie("id=9180,")) << sortie_programme();
  focaliser(fenetre_);
  xdotool({"key", "ctrl+shift+f"});  // "Sélectionner une  Facture type modifiable"
  EXPECT_TRUE(attendre_sortie("id=172,")) << sortie_programme();
  focaliser(fenetre_);
  xdotool({"type", "--delay", "20", "xxAMC#123"});
  xdotool({"key", "Return"});
  EXPECT_TRUE(attendre_sortie("id=49,")) << sortie_programme();
  EXPECT_NE(sortie_programme().find("Param=DAMC#123"), std::string::npos) << sortie_programme();
}

TEST_F(FenetreGui, escape_answers_a_dialog_and_closing_asks_before_quitting) {
  lancer();
  focaliser(fenetre_);
  // "Date de début des soins..." (32), the twentieth item that can be chosen in the
  // "Paramètres" menu (after the application menu and "Edition"), reached with the keyboard:
  // the greyed items (24 and 25 at the top, 38) cannot be reached, so the count lands on it only
  // when they are passed over. Its date dialog waits; Escape answers it.
  xdotool({"key", "F10", "Right", "Right"});
  std::vector<std::string> bas = {"key"};
  bas.insert(bas.end(), 20, "Down");
  xdotool(bas);
  xdotool({"key", "Return"});
  const std::string analyse = dossier_->chemin("Analyse.txt");
  auto trace = [&] { return thelvane::test::existe(analyse) ? lire_fichier(analyse) : ""; };
  for (auto fin = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < fin && trace().find("Waiting..") == std::string::npos;)
    std::this_thread::sleep_for(100ms);
  ASSERT_NE(trace().find("Waiting.."), std::string::npos) << sortie_programme() << trace();
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(attendre_sortie("id=32,")) << sortie_programme();
  // The command's line is out before the dialog opens: the answer is waited for in the trace,
  // which a loaded machine may write well after the key.
  for (auto fin = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < fin && trace().find("URL retour : escape") == std::string::npos;)
    std::this_thread::sleep_for(100ms);
  EXPECT_NE(trace().find("URL retour : escape"), std::string::npos) << trace();
  for (const char* grise : {"id=24,", "id=25,", "id=38,"})
    EXPECT_EQ(sortie_programme().find(grise), std::string::npos) << grise;

  demander_fermeture();
  std::string alerte = chercher_fenetre("^Quitter Thelvane$", 60s);
  ASSERT_FALSE(alerte.empty()) << sortie_programme();
  focaliser(alerte);
  xdotool({"key", "Escape"});  // cancelled: the window stays
  // The alert is gone before closing is asked again: a second search that found this alert
  // still on screen would give the key to a window about to go.
  EXPECT_TRUE(attendre_disparition("^Quitter Thelvane$", 60s)) << sortie_programme();
  EXPECT_EQ(programme_.attendre_fin(1s), -1);
  demander_fermeture();
  alerte = chercher_fenetre("^Quitter Thelvane$", 60s);
  ASSERT_FALSE(alerte.empty());
  focaliser(alerte);
  xdotool({"key", "alt+q"});
  EXPECT_EQ(programme_.attendre_fin(60s), 0) << sortie_programme() << trace();
  EXPECT_NE(sortie_programme().find("Fin"), std::string::npos);
}

}  // namespace
