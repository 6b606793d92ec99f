// The native invoice and batch histories in the real window under Xvfb: opened by a thread of the
// window's program (historique_natif_essai.cpp), looked at in screenshots, driven with xdotool;
// what they post is read from the program's output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture_essai.h"
#include "essai_fenetre.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::gui::Image;
using thelvane::test::gui::Resultat;

// A history fills the 800 x 600 zone view, centred 5 points above its middle: its scroll view
// runs 35 points above the dialog's bottom edge up to 20 below its top, i.e. from y 25 to 570
// from the top left, across the whole width.
constexpr int kHaut = 25, kBas = 570;
// A point of every batch row that no text reaches: far right in the information column.
constexpr int kSonde = 790;

class HistoriqueNatifGui : public thelvane::test::gui::EssaiFenetre {
 protected:
  void SetUp() override {
    EssaiFenetre::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string programme =
        dossier_->chemin("ThelvaneOSX.app/Contents/MacOS/historique_natif_essai");
    fs::copy_file(PROGRAMME_HISTORIQUE_NATIF, programme);
    lancer("historique_natif_essai", true);
  }

  bool attendre(const std::string& texte) {
    for (auto fin = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < fin;
         std::this_thread::sleep_for(50ms))
      if (sortie_programme().find(texte) != std::string::npos) return true;
    return false;
  }

  template <typename F>
  Image capturer_quand(F condition) {
    return thelvane::test::gui::capturer_zone_quand(fenetre_, affichage_->nom(), kLargeur,
                                                    kHauteur, condition);
  }
  static std::vector<std::pair<int, int>> bandes(const Image& image) {
    return thelvane::test::gui::bandes_teintees(image, kSonde, kHaut, kBas);
  }

  // The program's visible windows other than the main one: its sheets.
  std::vector<std::string> feuilles() {
    const Resultat r = thelvane::test::gui::executer(
        {"xdotool", "search", "--onlyvisible", "--classname", "historique_natif_essai"},
        affichage_->nom());
    std::vector<std::string> autres;
    std::size_t debut = 0;
    for (std::size_t fin; (fin = r.sortie.find('\n', debut)) != std::string::npos;
         debut = fin + 1) {
      const std::string id = r.sortie.substr(debut, fin - debut);
      // GTK's own helper windows (1 x 1) are not sheets.
      if (!id.empty() && id != fenetre_ && cadre(id).largeur > 50) autres.push_back(id);
    }
    return autres;
  }
};

TEST_F(HistoriqueNatifGui, down_and_return_open_the_last_invoice_after_the_history_has_closed) {
  envoyer("factures");
  ASSERT_TRUE(attendre("[TableNative] Historique des factures")) << sortie_programme();
  // The last invoice shows first: Down selects it, Return opens it and ends the history.
  for (auto fin = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < fin &&
       sortie_programme().find("Historique : 1") == std::string::npos;
       std::this_thread::sleep_for(500ms)) {
    focaliser(fenetre_);
    xdotool({"key", "Down", "Return"});
  }
  ASSERT_TRUE(attendre("Poste : 122 40000000 L000000005")) << sortie_programme();
  const std::string sortie = sortie_programme();
  EXPECT_LT(sortie.find("Historique : 1"), sortie.find("Poste : 122"))
      << "the invoice command runs after the history";

  // Opened again, Escape closes it with nothing posted.
  envoyer("factures");
  ASSERT_TRUE(attendre("Historique : 1\n")) << sortie_programme();
  for (auto fin = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < fin;
       std::this_thread::sleep_for(500ms)) {
    const std::string s = sortie_programme();
    if (s.find("Historique : 1", s.find("Historique : 1") + 1) != std::string::npos) break;
    focaliser(fenetre_);
    xdotool({"key", "Escape"});
  }
  const std::string fin = sortie_programme();
  EXPECT_NE(fin.find("Historique : 1", fin.find("Historique : 1") + 1), std::string::npos) << fin;
  EXPECT_EQ(fin.find("Poste : 122", fin.find("Poste : 122") + 1), std::string::npos) << fin;
}

TEST_F(HistoriqueNatifGui, the_batch_history_fills_the_view_tints_odd_rows_and_asks_a_masked_code) {
  envoyer("lots");
  ASSERT_TRUE(attendre("[TableNative] Historique des lots")) << sortie_programme();
  const Image image = capturer_quand([](const Image& i) { return bandes(i).size() == 3; });
  ASSERT_EQ(image.largeur, kLargeur);

  // Six rows (three batches, two rows each): rows 1, 3 and 5 tinted, one row high, a white row
  // between them, white again below the last one.
  const auto b = bandes(image);
  ASSERT_EQ(b.size(), 3u) << image.colonne(kSonde, kHaut, kBas);
  const int hauteur_ligne = b[0].second - b[0].first + 1;
  EXPECT_GE(hauteur_ligne, 12);
  for (std::size_t i = 1; i < b.size(); ++i) {
    EXPECT_EQ(b[i].second - b[i].first + 1, hauteur_ligne);
    EXPECT_NEAR(b[i].first - b[i - 1].first, 2 * hauteur_ligne, 2);
  }
  EXPECT_TRUE(image.blanc(kSonde, b[0].first - hauteur_ligne / 2))
      << image.colonne(kSonde, kHaut, b[0].second + 30);
  EXPECT_TRUE(image.blanc(kSonde, b[2].second + hauteur_ligne / 2));

  // Across a tinted row: the whole view's width, as wide on the left of its middle as on its
  // right.
  const int milieu = (b[1].first + b[1].second) / 2;
  int gauche = -1, droite = -1;
  for (int x = 0; x < kLargeur; ++x) {
    if (!image.teinte(x, milieu)) continue;
    if (gauche < 0) gauche = x;
    droite = x;
  }
  EXPECT_LE(gauche, 3);
  EXPECT_GE(droite, kLargeur - 4);
  EXPECT_NEAR(gauche + droite, kLargeur - 1, 4);

  // Down the probe's column: the table's white ends at the scroll view's bottom.
  int dernier = -1;
  for (int y = b[2].second + 1; y < kHauteur; ++y) {
    if (image.blanc(kSonde, y)) {
      dernier = y;
    } else if (dernier >= 0 && y > dernier + 3) {
      break;
    }
  }
  EXPECT_NEAR(dernier, kBas - 1, 3);

  // The first batch selected, Control+F11 asks for the maintenance code in a sheet of its own.
  std::vector<std::string> sheets;
  for (auto fin = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < fin && (sheets = feuilles()).empty();
       std::this_thread::sleep_for(500ms)) {
    focaliser(fenetre_);
    xdotool({"key", "Down", "ctrl+F11"});
  }
  std::string vues;
  for (const std::string& f : sheets)
    vues += thelvane::test::gui::executer({"xwininfo", "-id", f}, affichage_->nom()).sortie;
  ASSERT_EQ(sheets.size(), 1u) << vues;
  // What is typed there is masked and never written anywhere.
  focaliser(sheets[0]);
  xdotool({"type", "--delay", "20", "97531"});
  // Escape on the sheet closes it and the history with it (a history ends with 1 however it
  // was left), nothing moved.
  xdotool({"key", "Escape"});
  ASSERT_TRUE(attendre("Lots : 1")) << sortie_programme();
  for (auto fin = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < fin && !feuilles().empty();)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(feuilles().empty());
  EXPECT_EQ(sortie_programme().find("97531"), std::string::npos);
  const Image apres = capturer_quand([](const Image& i) { return bandes(i).empty(); });
  EXPECT_TRUE(bandes(apres).empty()) << "the history is still shown";
}

}  // namespace
