/*
 * Checks the headless shell through the public dialog functions: a fixture installs one shell, the
 * tests call functions such as BoiteMessage and AfficherChampPanneau, then read back what the
 * shell recorded. Scripted answers are queued before the box or panel that uses them is shown.
 * Time-limited answers move only when a test serves the main queue itself, so no test waits for a
 * real delay.
 */
#include "coquille_sans_ecran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dossier_application.h"
#include "support_test.h"

namespace thelvane::coquille {
namespace {

class CoquilleSansEcranTest : public ::testing::Test {
 protected:
  // The application folder is a temporary one, so files that dialogs write there stay out of a
  // real installation.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    installer(&coquille_);
  }
  // The shell is taken out here because it is a member of the fixture, destroyed right after; the
  // active shell would otherwise point at a dead object.
  void TearDown() override { installer(nullptr); }
  test::DossierTemporaire dossier_;
  CoquilleSansEcran coquille_;
};

TEST(LireReponses, reads_words_and_digits_and_skips_the_rest) {
  // The semicolon separates too, and "peut-etre" gives no value at all: nine words make eight
  // answers.
  EXPECT_EQ(lire_reponses("Oui,Non OK;2 3 1 peut-etre N O"),
            (std::deque<int32_t>{2, 3, 1, 2, 3, 1, 3, 2}));
  EXPECT_TRUE(lire_reponses("").empty());
}

TEST_F(CoquilleSansEcranTest, boxes_take_the_scripted_answers_then_their_default_button) {
  // One answer is queued for five boxes: the first takes it, the four others fall back to their
  // default button.
  coquille_.ajouter_reponse(kReponseNon);
  EXPECT_EQ(BoiteMessage(0, "Supprimer ?", "Question", kBoiteOuiNon | kBoiteQuestion), 3);
  struct Cas {
    int32_t drapeaux;
    int32_t attendu;
  };
  for (const Cas& c : {Cas{0, 1}, Cas{kBoiteErreur, 1}, Cas{kBoiteOuiNon, 2},
                       Cas{kBoiteOuiNon | kBoiteSecondBouton, 3}}) {
    EXPECT_EQ(BoiteMessage(0, "texte", "titre", c.drapeaux), c.attendu) << c.drapeaux;
  }
  const auto dialogues = coquille_.dialogues();
  ASSERT_EQ(dialogues.size(), 5u);
  EXPECT_EQ(dialogues[0].titre, "Question");
  EXPECT_EQ(dialogues[0].texte, "Supprimer ?");
  EXPECT_EQ(dialogues[0].reponse, 3);
}

TEST_F(CoquilleSansEcranTest, alerts_answer_by_kind_and_are_recorded) {
  // Flag 0x08 answers 0, 0x10 answers 2 and no flag answers 1, yet the shell records each as an
  // alert with answer 0.
  EXPECT_EQ(Alerte_Afficher(0, "Programme mal installé", "Erreur d'installation", 0x08), 0);
  EXPECT_EQ(Alerte_Afficher(0, "q", "t", 0x10), 2);
  EXPECT_EQ(Alerte_Afficher(0, "m", "t", 0), 1);
  const auto dialogues = coquille_.dialogues();
  ASSERT_EQ(dialogues.size(), 3u);
  EXPECT_EQ(dialogues[0].titre, "Erreur d'installation");
  EXPECT_EQ(dialogues[0].reponse, 0);
}

TEST_F(CoquilleSansEcranTest, panels_lights_and_visibility_are_recorded) {
  AfficherChampPanneau(0, 2, "Lecture de la carte");
  AfficherEtatPanneau(0, 10, 1, 2);
  AfficherEtatPanneau(0, 20, 2, 2);
  EXPECT_EQ(coquille_.champ(2), "Lecture de la carte");
  EXPECT_EQ(coquille_.champ(3), "");
  EXPECT_EQ(coquille_.etat(20), (std::pair<int32_t, int32_t>{2, 2}));
  // A light is active at 1 out of 2, but not at its maximum (2 of 2) nor when never set.
  EXPECT_EQ(EtatPanneauActif(0, 10), 1);
  EXPECT_EQ(EtatPanneauActif(0, 20), 0);
  EXPECT_EQ(EtatPanneauActif(0, 70), 0);
  MasquerApplication(0);
  EXPECT_FALSE(coquille_.visible());
  AfficherApplication(0, 5);
  EXPECT_FALSE(coquille_.visible());
  AfficherApplication(0, 13);
  EXPECT_TRUE(coquille_.visible());
}

TEST_F(CoquilleSansEcranTest, quit_hands_the_request_to_the_program) {
  int demandes = 0;
  coquille_.definir_demande_quitter([&] { ++demandes; });
  QuitterApplication(0);
  EXPECT_EQ(demandes, 1);
}

// The end of the run: the holder-code panel left unanswered (its Escape ten minutes away) ends
// as Escape at the next serving of the main queue; one shown afterwards ends at once, its
// scripted answer no longer given.
TEST_F(CoquilleSansEcranTest, the_end_of_the_run_cancels_the_panels_at_once) {
  // Static, so that the lambdas reach it without a capture; it outlives one run of the test, hence
  // the clear.
  static std::vector<std::string> touches;
  touches.clear();
  RappelsPanneauCode rappels;
  rappels.entree = [] { touches.emplace_back("entree"); };
  rappels.echap = [] { touches.emplace_back("echap"); };
  coquille_.definir_delai_dialogue(std::chrono::minutes(10));
  coquille_.montrer_panneau_code(rappels);
  // The Escape is due in 600000 ms, so the answer must be well above one minute.
  EXPECT_GT(coquille_.servir_file_principale(), 60000);
  EXPECT_TRUE(touches.empty());

  coquille_.fermer();
  EXPECT_EQ(coquille_.servir_file_principale(), -1);
  EXPECT_EQ(touches, (std::vector<std::string>{"echap"}));

  ReponseDialogue entree;
  entree.sorte = ReponseDialogue::Sorte::Entree;
  coquille_.ajouter_reponse_dialogue(kTitrePanneauCode, entree);
  coquille_.definir_delai_dialogue(std::chrono::minutes(10));
  coquille_.montrer_panneau_code(rappels);
  EXPECT_EQ(coquille_.servir_file_principale(), -1);
  EXPECT_EQ(touches, (std::vector<std::string>{"echap", "echap"}));
}

}  // namespace
}  // namespace thelvane::coquille
