// A native table dialog in the real window under Xvfb: the window run as the program runs it,
// with a thread that opens the patient chooser on demand (table_native_essai.cpp); the table
// looked at in screenshots (where it lies, its tinted odd rows), driven with xdotool, the
// outcome read from the program's output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture_essai.h"
#include "essai_fenetre.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::gui::Cadre;
using thelvane::test::gui::Image;
using thelvane::test::gui::executer;
using thelvane::test::gui::Resultat;

constexpr std::chrono::seconds kDelaiMax{60};

// The patient chooser, 600 x 450 centred on the 800 x 600 zone view: its scroll view from H/8
// above the dialog's bottom, 3H/4 high, i.e. from (100, 131) to (700, 469) from the top left.
constexpr int kGauche = 100, kDroite = 700, kHaut = 131, kBas = 469;
// A point of every row that no text reaches: past the quality's text in the last column. The
// columns (20 + 290 + 110 + 100) share the table's spare width evenly, so that column starts
// near 480 from the table's left.
constexpr int kSonde = kGauche + 560;

class TableNativeGui : public thelvane::test::gui::EssaiFenetre {
 protected:
  void SetUp() override {
    EssaiFenetre::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string programme =
        dossier_->chemin("ThelvaneOSX.app/Contents/MacOS/table_native_essai");
    fs::copy_file(PROGRAMME_TABLE_NATIVE, programme);
    lancer("table_native_essai", true);
  }

  void attendre(const std::string& texte) {
    for (auto fin = std::chrono::steady_clock::now() + kDelaiMax;
         std::chrono::steady_clock::now() < fin &&
         sortie_programme().find(texte) == std::string::npos;)
      std::this_thread::sleep_for(50ms);
    ASSERT_NE(sortie_programme().find(texte), std::string::npos) << sortie_programme();
  }

  template <typename F>
  bool attendre_que(F condition) {
    for (auto fin = std::chrono::steady_clock::now() + kDelaiMax;
         std::chrono::steady_clock::now() < fin; std::this_thread::sleep_for(50ms))
      if (condition()) return true;
    return false;
  }

  bool visible() {
    const Resultat r = executer({"xwininfo", "-id", fenetre_}, affichage_->nom());
    return r.sortie.find("IsViewable") != std::string::npos;
  }

  std::size_t occurrences(const std::string& motif) const {
    const std::string sortie = sortie_programme();
    std::size_t n = 0;
    for (std::size_t p = sortie.find(motif); p != std::string::npos; p = sortie.find(motif, p + 1))
      ++n;
    return n;
  }

  // A screenshot of the zone view where `condition` holds, waited for.
  template <typename F>
  Image capturer_quand(F condition) {
    return thelvane::test::gui::capturer_zone_quand(fenetre_, affichage_->nom(), kLargeur, kHauteur, condition,
                               kDelaiMax);
  }

  // The tinted runs down the probe's column inside the scroll view: (first y, last y) each.
  static std::vector<std::pair<int, int>> bandes_teintees(const Image& image) {
    return thelvane::test::gui::bandes_teintees(image, kSonde, kHaut, kBas);
  }
};

TEST_F(TableNativeGui, the_chooser_is_placed_as_the_frame_says_tints_odd_rows_closes_and_shows_alone_when_hidden) {
  envoyer("patient");
  ASSERT_NO_FATAL_FAILURE(attendre("[TableNative] Choisir un patient dans la liste"));
  const Image image = capturer_quand([](const Image& i) { return !bandes_teintees(i).empty(); });
  ASSERT_EQ(image.largeur, kLargeur);

  // Three rows: only the second is tinted, one row high, with white rows above and below.
  const auto bandes = bandes_teintees(image);
  ASSERT_EQ(bandes.size(), 1u);
  const int hauteur_ligne = bandes[0].second - bandes[0].first + 1;
  EXPECT_GE(hauteur_ligne, 12);
  const std::string colonne = image.colonne(kSonde, kHaut, bandes[0].second + 30);
  EXPECT_TRUE(image.blanc(kSonde, bandes[0].first - hauteur_ligne / 2)) << colonne;
  EXPECT_TRUE(image.blanc(kSonde, bandes[0].second + hauteur_ligne / 2));

  // Each row's date of birth ("12/03/1980-1") ends inside its column, drawn at the frame's size:
  // the strip just before the quality's column holds no text in any of the three rows.
  for (int y = bandes[0].first - hauteur_ligne; y <= bandes[0].second + hauteur_ligne; ++y)
    for (int x = kGauche + 470; x <= kGauche + 475; ++x) {
      const unsigned char* p = image.pixel(x, y);
      EXPECT_TRUE(p[0] > 160 && p[1] > 160 && p[2] > 160)
          << x << "," << y << ": " << image.colonne(x, y - 2, y + 3);
    }

  // Across the tinted row: the table's whole width (its last column takes what is left).
  const int milieu = (bandes[0].first + bandes[0].second) / 2;
  int gauche = -1, droite = -1;
  for (int x = kGauche - 10; x < kDroite + 10; ++x) {
    if (!image.teinte(x, milieu)) continue;
    if (gauche < 0) gauche = x;
    droite = x;
  }
  EXPECT_NEAR(gauche, kGauche, 3);
  EXPECT_NEAR(droite, kDroite - 1, 3);

  // Down the probe's column: the table's white ends at the scroll view's bottom.
  int dernier_blanc = -1;
  for (int y = bandes[0].second + 1; y < kHauteur; ++y) {
    if (image.blanc(kSonde, y) || image.teinte(kSonde, y)) {
      dernier_blanc = y;
    } else if (dernier_blanc >= 0 && y > dernier_blanc + 3) {
      break;
    }
  }
  EXPECT_NEAR(dernier_blanc, kBas - 1, 3);

  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  ASSERT_NO_FATAL_FAILURE(attendre("Choix : resultat=0 champ=aucun"));
  const Image apres = capturer_quand([](const Image& i) { return bandes_teintees(i).empty(); });
  EXPECT_TRUE(bandes_teintees(apres).empty()) << "the table is still shown";

  // Opened again, a double-click on the third row (one row below the tinted one) chooses it.
  envoyer("patient");
  const Image encore = capturer_quand([](const Image& i) { return !bandes_teintees(i).empty(); });
  ASSERT_EQ(bandes_teintees(encore), bandes);
  const int y = bandes[0].second + hauteur_ligne / 2;
  xdotool({"mousemove", "--window", fenetre_, std::to_string(kGauche + 100),
           std::to_string(y + hauteur_menus()), "click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_NO_FATAL_FAILURE(
      attendre("Choix : resultat=1 champ=DURAND LEO|01/02/2010-2|(Enfant)"));

  // A hidden-mode command's chooser: the hidden application comes back as a window of the
  // dialog's size where it was, and hides again with its own frame back.
  const Cadre normal = cadre(fenetre_);
  ASSERT_EQ(normal.largeur, kLargeur);
  envoyer("masque");
  const Cadre seul{normal.x, normal.y, 600, 450};
  EXPECT_TRUE(attendre_que([&] { return visible() && cadre(fenetre_) == seul; }))
      << cadre(fenetre_);
  focaliser(fenetre_);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(attendre_que([&] { return occurrences("Choix : resultat=0 champ=aucun") == 2; }))
      << sortie_programme();
  EXPECT_TRUE(attendre_que([&] { return !visible(); }));
  envoyer("montrer");
  EXPECT_TRUE(attendre_que([&] { return visible() && cadre(fenetre_) == normal; }))
      << cadre(fenetre_);
}

}  // namespace
