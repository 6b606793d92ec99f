// The native invoice history in the real window under Xvfb: opened by a thread of the window's
// program (historique_natif_essai.cpp), driven with xdotool; what it posts is read from the
// program's output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "essai_fenetre.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

}  // namespace
