// The window's program started from the built bundle alone, as an installation holds it: no
// picture drawn by the test, no background in the application folder, no pages folder. The
// window shows the bundle's background and zones at its size, its web dialogs come from the
// bundle's page templates, and every page, full-size history or small dialog, is laid out inside
// a window that keeps its size.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "capture_essai.h"
#include "essai_fenetre.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;
using thelvane::test::gui::Cadre;
using thelvane::test::gui::Image;

class BundleGui : public thelvane::test::gui::EssaiFenetre {
 protected:
  BundleGui() { images_essai_ = false; }

  void SetUp() override {
    // WebKit's compositing draws nothing that a screenshot of an Xvfb display can see.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    EssaiFenetre::SetUp();
  }

  std::string fichier(const std::string& nom) const {
    const std::string c = dossier_->chemin(nom);
    return thelvane::test::existe(c) ? lire_fichier(c) : "";
  }
  int compter(const std::string& nom, const std::string& texte) const {
    const std::string t = fichier(nom);
    int n = 0;
    for (std::size_t p = t.find(texte); p != std::string::npos; p = t.find(texte, p + 1)) ++n;
    return n;
  }
  bool attendre_fichier(const std::string& nom, const std::string& texte, int fois = 1,
                        std::chrono::milliseconds delai = 120s) {
    for (auto fin = std::chrono::steady_clock::now() + delai;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(100ms))
      if (compter(nom, texte) >= fois) return true;
    return false;
  }

  // A menu item reached with the keyboard: the menu `menu` places right of the first one, then
  // its `rang`-th item.
  void ouvrir(int menu, int rang) {
    focaliser(fenetre_);
    std::vector<std::string> droite = {"key", "F10"};
    droite.insert(droite.end(), menu, "Right");
    xdotool(droite);
    std::vector<std::string> bas = {"key"};
    bas.insert(bas.end(), rang, "Down");
    xdotool(bas);
    xdotool({"key", "Return"});
  }

  // The page's own background (the templates' #f4f4f4) at that place of the zone view.
  static bool page(const Image& i, int x, int y) { return i.proche(x, y, 0xf4, 0xf4, 0xf4, 1); }

  // The page's rectangle in a screenshot of the zone view: the bounds of its background's
  // pixels along the row through (x, y), then down the column in the page's left margin.
  struct Rectangle {
    int gauche = -1, droite = -1, haut = -1, bas = -1;
  };
  static Rectangle rectangle_page(const Image& i, int x, int y) {
    Rectangle r;
    if (!page(i, x, y)) return r;
    r.gauche = r.droite = x;
    r.haut = r.bas = y;
    while (r.gauche > 0 && page(i, r.gauche - 1, y)) --r.gauche;
    while (r.droite + 1 < i.largeur && page(i, r.droite + 1, y)) ++r.droite;
    const int marge = r.gauche + 2;
    while (r.haut > 0 && page(i, marge, r.haut - 1)) --r.haut;
    while (r.bas + 1 < i.hauteur && page(i, marge, r.bas + 1)) ++r.bas;
    return r;
  }

  // Waits for the page loaded the `fois`-th time and drawn at the zone view's centre, with the
  // window's frame unchanged; the screenshot taken.
  Image page_dessinee(int fois, const Cadre& attendu) {
    EXPECT_TRUE(attendre_fichier("Analyse.txt", "Page chargee : file://", fois))
        << fichier("Analyse.txt");
    const Image i = thelvane::test::gui::capturer_zone_quand(
        fenetre_, affichage_->nom(), kLargeur, kHauteur,
        [](const Image& im) { return page(im, kLargeur / 2, kHauteur / 2); });
    const std::string analyse = fichier("Analyse.txt");
    std::string pages;
    for (std::size_t p = analyse.find("Dialogue : "); p != std::string::npos;
         p = analyse.find("Dialogue : ", p + 1))
      pages += analyse.substr(p, analyse.find('\n', p) - p) + "\n";
    EXPECT_EQ(cadre(fenetre_), attendu) << pages;
    return i;
  }
};

TEST_F(BundleGui, the_bundle_alone_shows_its_background_zones_and_a_dialog_inside_the_window) {
  ASSERT_FALSE(thelvane::test::existe(dossier_->chemin("FSE.png")));
  ASSERT_FALSE(thelvane::test::existe(dossier_->chemin("Pages")));
  lancer();
  // The window is as large as the bundle's background, the menu bar above it.
  const Cadre c = cadre(fenetre_);
  EXPECT_EQ(c.largeur, kLargeur) << c;
  EXPECT_GT(c.hauteur, kHauteur) << c;
  // The background's colours where the zone view draws nothing over it: the status strip at
  // the left edge, the ground beside the zones.
  const Image fond = thelvane::test::gui::capturer_zone_quand(
      fenetre_, affichage_->nom(), kLargeur, kHauteur,
      [](const Image& i) { return i.proche(5, 520, 0x80, 0x20, 0x20); });
  ASSERT_EQ(fond.largeur, kLargeur);
  EXPECT_TRUE(fond.proche(5, 520, 0x80, 0x20, 0x20)) << fond.colonne(5, 515, 525);
  EXPECT_TRUE(fond.proche(30, 240, 0xf0, 0xf0, 0xe0)) << fond.colonne(30, 235, 245);

  // "Date de début des soins..." (32), the twentieth item of "Paramètres": its form comes from
  // the bundle's templates, put in the pages folder.
  ouvrir(2, 20);
  const Image dialogue = page_dessinee(1, c);
  EXPECT_TRUE(thelvane::test::existe(dossier_->chemin("Pages/Dialog0.htm")));
  EXPECT_NE(fichier("Dialog.html").find("name=\"dialog\""), std::string::npos);
  const Rectangle r = rectangle_page(dialogue, kLargeur / 2, kHauteur / 2);
  EXPECT_GT(r.gauche, 0);
  EXPECT_LT(r.droite, kLargeur - 1);
  EXPECT_GT(r.haut, 0);
  EXPECT_LT(r.bas, kHauteur - 1);
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(attendre_fichier("Analyse.txt", "URL retour : escape")) << fichier("Analyse.txt");
}

// A full-size history page, then a message box and a form: each page is laid out at its own
// size, inside the window, whose frame never changes; the small page is not left at the history
// page's size, nor the history page at the small one's.
TEST_F(BundleGui, pages_of_every_size_leave_the_window_its_size) {
  lancer();
  const Cadre c = cadre(fenetre_);
  ASSERT_EQ(c.largeur, kLargeur) << c;

  // "Voir Factures..." (100), the first item of "Historique": the invoice history page, 600
  // wide, centred, the window's whole height.
  ouvrir(4, 1);
  const Image historique = page_dessinee(1, c);
  const Rectangle h = rectangle_page(historique, kLargeur / 2, kHauteur / 2);
  EXPECT_EQ(h.gauche, 100);
  EXPECT_EQ(h.droite, 699);
  EXPECT_EQ(h.haut, 0);
  EXPECT_GE(h.bas, kHauteur - 10);
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "URL retour : escape")) << fichier("Analyse.txt");

  // "Contrat tarifaire PS..." (734): without a card read, a message box says so, in a page
  // narrower and shorter than the window.
  ouvrir(2, 10);
  const Image boite = page_dessinee(2, c);
  const Rectangle b = rectangle_page(boite, kLargeur / 2, kHauteur / 2);
  // 500 wide, centred, at its own height.
  EXPECT_EQ(b.gauche, 150);
  EXPECT_EQ(b.droite, 649);
  EXPECT_GT(b.haut, 100);
  EXPECT_LT(b.bas, kHauteur - 100);
  focaliser(fenetre_);
  xdotool({"key", "Return"});
  ASSERT_TRUE(attendre_fichier("sortie.txt", "[BoiteMessage] => 1")) << sortie_programme();

  // The history page again after the small one: full size once more.
  ouvrir(4, 1);
  const Image encore = page_dessinee(3, c);
  const Rectangle e = rectangle_page(encore, kLargeur / 2, kHauteur / 2);
  EXPECT_EQ(e.gauche, 100);
  EXPECT_EQ(e.droite, 699);
  EXPECT_EQ(e.haut, 0);
  EXPECT_GE(e.bas, kHauteur - 10);
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(attendre_fichier("Analyse.txt", "URL retour : escape", 2)) << fichier("Analyse.txt");
  EXPECT_EQ(cadre(fenetre_), c);
}

// "Voir Factures épurées..." (101): the period asked in "Recherche dans l'historique", "Une
// semaine" chosen in its list with the keyboard; the history cache of the invoices' back-up
// folder filtered from the working date less 8 days, the lines kept shown as the result (and
// written to Output.par, where a host reads them).
TEST_F(BundleGui, the_purged_invoices_are_searched_by_the_period_chosen) {
  dossier_->profil(
      "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nDate_du_jour=15/06/25\r\n"
      "[Terminal]\r\nAnalyse=O\r\n");
  std::filesystem::create_directories(dossier_->chemin("FSEbak"));
  struct Ligne {
    const char* cle;
    const char* date;
    bool gardee;
  };
  // The lines as the history listing writes them: the key, two blanks, the two parts' states,
  // the date column (FF 80 3C) and the invoice's date: the working date, the limit, the day
  // before it, a year before, a later date.
  const Ligne lignes[] = {
      {"000000101", "15/06/2025", true},
      {"000000102", "07/06/2025", true},
      {"000000103", "06/06/2025", false},
      {"000000104", "01/06/2024", false},
      {"000000105", "20/06/2025", true},
  };
  std::string cache;
  for (const Ligne& l : lignes)
    cache += std::string(l.cle) + "  \xFF\x01 \xFF\x80\x36\xFF\x01 \xFF\x80\x3C" + l.date + "\n";
  thelvane::test::ecrire_fichier(dossier_->chemin("FSEbak/cache"), cache);
  lancer();
  // The seventh item of "Historique" (the separator is passed over).
  ouvrir(4, 7);
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "Page chargee : file://")) << fichier("Analyse.txt");
  EXPECT_NE(fichier("Dialog.par").find("Titre=Recherche dans l'historique"), std::string::npos)
      << fichier("Dialog.par");
  // The list opens on its prompt ("> Sélectionner un item :"), then the choices in order.
  focaliser(fenetre_);
  xdotool({"key", "Down"});
  ASSERT_TRUE(attendre_fichier("Analyse.txt", ":Sans limite de dates")) << fichier("Analyse.txt");
  xdotool({"key", "Down"});
  ASSERT_TRUE(attendre_fichier("Analyse.txt", ":Une semaine")) << fichier("Analyse.txt");
  xdotool({"key", "Return"});
  ASSERT_TRUE(attendre_fichier("Output.par", "* Recherche dans l'historique :"))
      << fichier("Analyse.txt");
  ASSERT_TRUE(attendre_fichier("Output.par", "000000105")) << fichier("Output.par");
  const std::string sortie = fichier("Output.par");
  for (const Ligne& l : lignes)
    EXPECT_EQ(sortie.find(l.cle) != std::string::npos, l.gardee) << l.cle << "\n" << sortie;
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  EXPECT_EQ(cadre(fenetre_).largeur, kLargeur);
}

// The about window shows the application's icon, the bundle's picture named by Info.plist: a
// blue tile holding a white card and its green chip, found whole in a screenshot of the window.
TEST_F(BundleGui, the_about_window_shows_the_application_icon) {
  lancer();
  ouvrir(0, 1);
  const std::string a_propos = chercher_fenetre("^ThelvaneOSX$", 60s);
  ASSERT_FALSE(a_propos.empty()) << sortie_programme();
  const Cadre c = cadre(a_propos);
  auto compter_couleur = [](const Image& i, int r, int v, int b) {
    int n = 0;
    for (int y = 0; y < i.hauteur; ++y)
      for (int x = 0; x < i.largeur; ++x) n += i.proche(x, y, r, v, b, 2) ? 1 : 0;
    return n;
  };
  Image image;
  for (auto fin = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < fin;
       std::this_thread::sleep_for(100ms)) {
    image = thelvane::test::gui::capturer_zone(a_propos, affichage_->nom(), c.hauteur);
    if (image.largeur > 0 && compter_couleur(image, 0x30, 0xa0, 0x50) >= 12 * 10) break;
  }
  ASSERT_GT(image.largeur, 0);
  // The chip whole, the tile around the card whole.
  EXPECT_EQ(compter_couleur(image, 0x30, 0xa0, 0x50), 12 * 10);
  EXPECT_EQ(compter_couleur(image, 0x20, 0x50, 0xa0), 64 * 64 - 44 * 36);
}

// Forms of the menus, one after another after a full-size history page: each lies inside the
// window, whose frame never changes.
TEST_F(BundleGui, the_menus_forms_lie_inside_the_window) {
  lancer();
  const Cadre c = cadre(fenetre_);
  ouvrir(4, 1);
  page_dessinee(1, c);
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  ASSERT_TRUE(attendre_fichier("Analyse.txt", "URL retour : escape")) << fichier("Analyse.txt");
  struct Formulaire {
    const char* titre;
    int menu, rang;
  };
  int pages = 1;
  int echappes = 1;
  for (const Formulaire& f : {Formulaire{"kit de t\xE9l\xE9transmission (27)", 2, 5},
                              Formulaire{"d\xE9" "finition d'un message (37)", 2, 21},
                              Formulaire{"dur\xE9" "e avant \xE9puration (217)", 4, 12},
                              Formulaire{"date de d\xE9" "but des soins (32)", 2, 20}}) {
    ouvrir(f.menu, f.rang);
    const Image i = page_dessinee(++pages, c);
    const Rectangle r = rectangle_page(i, kLargeur / 2, kHauteur / 2);
    EXPECT_GE(r.gauche, 0) << f.titre;
    EXPECT_LE(r.droite, kLargeur - 1) << f.titre;
    EXPECT_GT(r.bas - r.haut, 40) << f.titre;
    focaliser(fenetre_);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(attendre_fichier("Analyse.txt", "URL retour : escape", ++echappes))
        << f.titre << fichier("Analyse.txt");
  }
  EXPECT_EQ(cadre(fenetre_), c);
}

}  // namespace
