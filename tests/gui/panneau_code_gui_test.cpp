// The CPS card's holder-code panel in the real window under Xvfb: the window run as the program
// runs it, with a thread that asks for the code on demand (panneau_code_essai.cpp); the code
// typed, validated and cancelled with xdotool as the user does it, the outcome read from the
// program's output, the panel looked at in screenshots and the window's frame with xwininfo.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "essai_fenetre.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::gui::Cadre;
using thelvane::test::gui::executer;
using thelvane::test::gui::Resultat;

// Where the panel lies in the zone view of the 800 × 600 window: 240 × 200 centred, then 110
// to the left and 140 up; its label 240 × 100 with its bottom 50 above the panel's bottom, the
// field 65 × 20 with its bottom 100 above it, the button 65 × 30 with its bottom 60 above it.
struct Rectangle {
  int x, y, largeur, hauteur;
  int bas() const { return y + hauteur; }
  int droite() const { return x + largeur; }
  bool contient(int px, int py) const { return px >= x && px < droite() && py >= y && py < bas(); }
};
// The bound of every wait on the program: a wait ends on its condition, usually within a second;
// the bound is only reached on a fault, or on a machine loaded several times over its cores.
constexpr std::chrono::seconds kDelaiMax{60};

constexpr Rectangle kPanneau{170, 60, 240, 200};
constexpr Rectangle kEtiquette{170, 110, 240, 100};
constexpr Rectangle kChamp{260, 140, 65, 20};
constexpr Rectangle kBouton{260, 170, 65, 30};
// In the 240 × 120 window of a hidden application: the panel centred in it.
constexpr Rectangle kBoutonSeul{90, 70, 65, 30};

// A screenshot as 8-bit RGB pixels.
struct Image {
  int largeur = 0, hauteur = 0;
  std::string octets;
  const unsigned char* pixel(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(octets.data()) +
           (static_cast<std::size_t>(y) * largeur + x) * 3;
  }
  // The title's grey (#808080), where the text's strokes are solid.
  bool gris(int x, int y) const {
    const unsigned char* p = pixel(x, y);
    return std::abs(p[0] - 128) <= 16 && std::abs(p[1] - 128) <= 16 && std::abs(p[2] - 128) <= 16;
  }
  bool meme_zone(const Image& autre, const Rectangle& r) const {
    for (int y = r.y; y < r.bas(); ++y)
      for (int x = r.x; x < r.droite(); ++x)
        if (!std::equal(pixel(x, y), pixel(x, y) + 3, autre.pixel(x, y))) return false;
    return true;
  }
};

struct Issue {
  int resultat = -2;
  int valeur = -2;
  bool operator==(const Issue& autre) const {
    return resultat == autre.resultat && valeur == autre.valeur;
  }
};
std::ostream& operator<<(std::ostream& os, const Issue& i) {
  return os << "resultat=" << i.resultat << " valeur=" << i.valeur;
}

class PanneauCodeGui : public thelvane::test::gui::EssaiFenetre {
 protected:
  void SetUp() override {
    EssaiFenetre::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string programme = dossier_->chemin("ThelvaneOSX.app/Contents/MacOS/panneau_code_essai");
    fs::copy_file(PROGRAMME_PANNEAU_CODE, programme);
    // A cursor that does not blink: two screenshots of the same field are the same pixels.
    thelvane::test::creer_dossiers(dossier_->chemin("maison/.config/gtk-3.0"));
    thelvane::test::ecrire_fichier(dossier_->chemin("maison/.config/gtk-3.0/settings.ini"),
                                   "[Settings]\ngtk-cursor-blink=false\n");
    lancer("panneau_code_essai", true);
  }

  std::string analyse() const {
    const std::string chemin = dossier_->chemin("Analyse.txt");
    return thelvane::test::existe(chemin) ? thelvane::test::lire_fichier(chemin) : "";
  }

  static std::size_t occurrences(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (std::size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1))
      ++n;
    return n;
  }

  // Asks for the code with that check ("quatre" or "entier") and waits for the panel.
  void ouvrir(const std::string& controle) {
    envoyer("saisir " + controle);
    ++panneaux_;
    const std::string trace = "Panneau montre : Saisir le code porteur";
    for (auto fin = std::chrono::steady_clock::now() + kDelaiMax;
         std::chrono::steady_clock::now() < fin && occurrences(analyse(), trace) < panneaux_;)
      std::this_thread::sleep_for(50ms);
    ASSERT_EQ(occurrences(analyse(), trace), panneaux_) << sortie_programme();
    ASSERT_TRUE(attendre_visibilite(true));
    focaliser(fenetre_);
  }

  void taper(const std::string& texte) { xdotool({"type", "--delay", "30", texte}); }

  // The outcome of the last panel, waited for.
  Issue issue() {
    const std::string motif = "Panneau : resultat=";
    for (auto fin = std::chrono::steady_clock::now() + kDelaiMax;
         std::chrono::steady_clock::now() < fin &&
         occurrences(sortie_programme(), motif) < panneaux_;)
      std::this_thread::sleep_for(50ms);
    const std::string sortie = sortie_programme();
    std::size_t p = std::string::npos;
    for (std::size_t n = 0; n < panneaux_; ++n) {
      p = sortie.find(motif, p == std::string::npos ? 0 : p + 1);
      if (p == std::string::npos) return {};
    }
    Issue i;
    std::sscanf(sortie.c_str() + p, "Panneau : resultat=%d valeur=%d", &i.resultat, &i.valeur);
    return i;
  }

  // The zone view of the window (below the menu bar) as it is on the screen.
  Image capturer() {
    const Resultat r = executer({"import", "-window", fenetre_, "-depth", "8", "ppm:-"},
                                affichage_->nom(), 20s);
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    Image brute;
    int maximum = 0;
    int lu = 0;
    if (std::sscanf(r.sortie.c_str(), "P6 %d %d %d%n", &brute.largeur, &brute.hauteur, &maximum,
                    &lu) != 3 ||
        maximum != 255)
      return {};
    brute.octets = r.sortie.substr(static_cast<std::size_t>(lu) + 1);
    if (brute.octets.size() < static_cast<std::size_t>(brute.largeur) * brute.hauteur * 3) return {};
    Image zone;
    const int menus = brute.hauteur - kHauteur;
    zone.largeur = brute.largeur;
    zone.hauteur = kHauteur;
    zone.octets = brute.octets.substr(static_cast<std::size_t>(menus) * brute.largeur * 3);
    return zone;
  }

  // A screenshot once the zone has stopped changing (the window's first drawing done, the keys
  // typed drawn): two in a row alike there, and unlike `ancienne` when given.
  Image capturer_stable(const Rectangle& zone, const Image* ancienne = nullptr) {
    Image precedente;
    for (auto fin = std::chrono::steady_clock::now() + kDelaiMax; std::chrono::steady_clock::now() < fin;
         std::this_thread::sleep_for(100ms)) {
      Image image = capturer();
      if (image.largeur != kLargeur) continue;
      if (precedente.largeur == kLargeur && image.meme_zone(precedente, zone) &&
          (ancienne == nullptr || !image.meme_zone(*ancienne, zone)))
        return image;
      precedente = std::move(image);
    }
    return precedente;
  }

  // The window's visibility, waited for.
  bool attendre_visibilite(bool visible) {
    for (auto fin = std::chrono::steady_clock::now() + kDelaiMax; std::chrono::steady_clock::now() < fin;
         std::this_thread::sleep_for(50ms)) {
      const Resultat r = executer({"xwininfo", "-id", fenetre_}, affichage_->nom());
      if ((r.sortie.find("IsViewable") != std::string::npos) == visible) return true;
    }
    return false;
  }

  // The window's frame once it is the one expected (it may take a moment to change).
  Cadre attendre_cadre(const Cadre& attendu) {
    Cadre c;
    for (auto fin = std::chrono::steady_clock::now() + kDelaiMax; std::chrono::steady_clock::now() < fin;
         std::this_thread::sleep_for(50ms)) {
      c = cadre(fenetre_);
      if (c == attendu) break;
    }
    return c;
  }

  std::size_t panneaux_ = 0;
};

TEST_F(PanneauCodeGui, return_the_button_and_escape_give_the_outcome_the_user_chose) {
  struct Cas {
    const char* controle;
    const char* tape;
    const char* fin;  // "Return", "Escape" or "bouton"
    Issue attendu;
  };
  const Cas cas[] = {
      {"quatre", "4321", "Return", {1, 4321}},
      {"quatre", "0042", "bouton", {1, 42}},
      {"quatre", "1234", "Escape", {0, -1}},
      {"quatre", "12ab", "Return", {0, -1}},  // letters: the dialog's check refuses them
      {"quatre", "12ab", "bouton", {0, -1}},
      {"entier", "1234567", "Return", {1, 1234567}},
      // Over 7 characters the text is not taken, nor is the code of the panel before.
      {"entier", "12345678", "Return", {0, -1}},
      {"entier", "98765432109", "bouton", {0, -1}},
      // A panel after a cancelled one takes its own code.
      {"entier", "77", "Return", {1, 77}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.controle) + " \"" + c.tape + "\" " + c.fin);
    ASSERT_NO_FATAL_FAILURE(ouvrir(c.controle));
    taper(c.tape);
    if (std::string(c.fin) == "bouton") {
      cliquer(kBouton.x + kBouton.largeur / 2, kBouton.y + kBouton.hauteur / 2);
    } else {
      xdotool({"key", c.fin});
    }
    EXPECT_EQ(issue(), c.attendu) << sortie_programme();
  }
  EXPECT_EQ(analyse().find("12345678"), std::string::npos) << "a typed code was traced";
}

TEST_F(PanneauCodeGui, the_panel_shows_its_grey_title_above_a_secure_field_and_its_button) {
  const Image avant = capturer_stable(kPanneau);
  ASSERT_EQ(avant.largeur, kLargeur);
  ASSERT_NO_FATAL_FAILURE(ouvrir("quatre"));
  const Image vide = capturer_stable(kPanneau, &avant);
  ASSERT_EQ(vide.largeur, kLargeur);
  EXPECT_FALSE(vide.meme_zone(avant, kChamp));
  EXPECT_FALSE(vide.meme_zone(avant, kBouton));

  // The title's strokes: inside the label's frame, over the field and the button, never across
  // them (the field's own text is dark).
  int haut = kHauteur, bas = -1, gris = 0;
  for (int y = kPanneau.y; y < kPanneau.bas(); ++y)
    for (int x = kPanneau.x; x < kPanneau.droite(); ++x) {
      if (!vide.gris(x, y) || kChamp.contient(x, y) || kBouton.contient(x, y)) continue;
      ++gris;
      haut = std::min(haut, y);
      bas = std::max(bas, y);
    }
  EXPECT_GT(gris, 100) << "no grey title in the panel";
  EXPECT_GE(haut, kEtiquette.y);
  EXPECT_LE(bas, kChamp.y) << "the title runs over the field";
  int gris_avant = 0;
  for (int y = kPanneau.y; y < kPanneau.bas(); ++y)
    for (int x = kPanneau.x; x < kPanneau.droite(); ++x) gris_avant += avant.gris(x, y) ? 1 : 0;
  EXPECT_EQ(gris_avant, 0);

  // The secure field shows that something is typed, never what: two codes of the same length
  // look the same.
  taper("1111");
  const Image uns = capturer_stable(kChamp, &vide);
  xdotool({"key", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
  ASSERT_TRUE(capturer_stable(kChamp, &uns).meme_zone(vide, kChamp));
  taper("7777");
  const Image sept = capturer_stable(kChamp, &vide);
  ASSERT_EQ(uns.largeur, kLargeur);
  ASSERT_EQ(sept.largeur, kLargeur);
  EXPECT_TRUE(uns.meme_zone(sept, kChamp));
  xdotool({"key", "Return"});
  EXPECT_EQ(issue(), (Issue{1, 7777})) << sortie_programme();

  // Once it is answered the panel is gone.
  Image apres;
  for (auto fin = std::chrono::steady_clock::now() + kDelaiMax; std::chrono::steady_clock::now() < fin;
       std::this_thread::sleep_for(100ms)) {
    apres = capturer();
    if (apres.largeur == kLargeur && apres.meme_zone(avant, kPanneau)) break;
  }
  EXPECT_TRUE(apres.largeur == kLargeur && apres.meme_zone(avant, kPanneau));
}

TEST_F(PanneauCodeGui, a_hidden_application_comes_back_at_the_panel_size_and_hides_again) {
  const Cadre normal = cadre(fenetre_);
  ASSERT_EQ(normal.largeur, kLargeur);
  envoyer("masquer");
  ASSERT_TRUE(attendre_visibilite(false));

  ASSERT_NO_FATAL_FAILURE(ouvrir("quatre"));
  ASSERT_TRUE(attendre_visibilite(true));
  const Cadre panneau{normal.x, normal.y, 240, 120};
  EXPECT_EQ(attendre_cadre(panneau), panneau);
  focaliser(fenetre_);
  taper("2468");
  xdotool({"mousemove", "--window", fenetre_, std::to_string(kBoutonSeul.x + kBoutonSeul.largeur / 2),
           std::to_string(kBoutonSeul.y + kBoutonSeul.hauteur / 2)});
  xdotool({"click", "1"});
  EXPECT_EQ(issue(), (Issue{1, 2468})) << sortie_programme();
  EXPECT_TRUE(attendre_visibilite(false));

  // Shown again, the window has its own frame back.
  envoyer("montrer");
  ASSERT_TRUE(attendre_visibilite(true));
  EXPECT_EQ(attendre_cadre(normal), normal);

  // A visible application keeps its frame for the panel.
  ASSERT_NO_FATAL_FAILURE(ouvrir("quatre"));
  xdotool({"key", "Escape"});
  EXPECT_EQ(issue(), (Issue{0, -1})) << sortie_programme();
  EXPECT_EQ(cadre(fenetre_), normal);
  EXPECT_TRUE(attendre_visibilite(true));
}

}  // namespace
