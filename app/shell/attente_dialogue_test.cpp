// The dialog tests' runner (dialogue_essai_test.h) looks at the model and serves the headless
// shell's queue only while the worker waits for an answer not yet stored. The wait flag alone
// stays set for a moment after an answer is stored, while the worker leaves its wait to clear the
// model and show the next dialog: a test that looked then saw a half-built dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "retour_dialogue.h"

namespace {

TEST(AttenteDialogue, only_a_showing_waiting_for_its_answer_is_seen_as_waiting) {
  Dlg_Effacer();
  Dlg_Saisies(1, 100);
  // Opened but not yet waited for: the worker is still building its dialog.
  const uint64_t numero = RetourDialogue_Ouvrir();
  EXPECT_FALSE(essai_dialogue::attente_sans_reponse());

  std::atomic<bool> fini{false};
  std::thread travailleur([&] {
    Dlg_AttendreRetour(numero);
    fini = true;
  });
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!essai_dialogue::attente_sans_reponse() && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(essai_dialogue::attente_sans_reponse()) << "the worker waits for its answer";

  // Stored: no longer a wait to look at, even while the worker has not yet left it.
  EXPECT_TRUE(RetourDialogue_Repondre(numero, essai_dialogue::confirmer({{100, "choisi"}})));
  EXPECT_FALSE(essai_dialogue::attente_sans_reponse());
  travailleur.join();
  EXPECT_TRUE(fini);
  EXPECT_FALSE(essai_dialogue::attente_sans_reponse());
  Dlg_Effacer();
}

}  // namespace
