#pragma once
// Test support of the dialogs: a dialog runs on a worker thread while the test's own thread
// serves the headless shell's main queue, as the program's main thread does, until the worker
// is done.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "coquille_sans_ecran.h"
#include "retour_dialogue.h"

namespace essai_dialogue {

// True while the worker waits for the answer of a showing that has none yet. The showing's
// number is read on both sides of the wait flag: the same number, unanswered before and after,
// is a showing the worker waits for at that moment. The flag alone may still be set for a
// showing whose answer was stored a moment ago, while the worker is leaving it to clear the
// model and show the next dialog. Only this thread serves the queue that answers, so the worker
// stays in that wait until the queue is served.
inline bool attente_sans_reponse() {
  const uint64_t avant = RetourDialogue_Courant();
  return avant != 0 && AttenteDialogue() == 1 && RetourDialogue_Courant() == avant;
}

// Runs `travail` on a worker thread; `pendant_attente`, when given, runs on this thread each
// time the worker waits for an answer, before the queue is served. The queue is served only
// while the worker waits for an answer not yet stored, so that an answer is never applied before
// the test has seen the dialog as it was shown, and the test never reads a model that the worker
// is changing, however the two threads are scheduled. Answers the worker's result.
inline int32_t sur_travailleur(thelvane::coquille::CoquilleSansEcran& coquille,
                               const std::function<int32_t()>& travail,
                               const std::function<void()>& pendant_attente = {}) {
  std::atomic<bool> fini{false};
  int32_t resultat = 0;
  std::thread travailleur([&] {
    resultat = travail();
    fini = true;
  });
  while (!fini) {
    if (attente_sans_reponse()) {
      if (pendant_attente) pendant_attente();
      coquille.servir_file_principale();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  travailleur.join();
  return resultat;
}

// A confirmed answer with the given values.
inline ReponseDialogue confirmer(std::vector<std::pair<int32_t, std::string>> valeurs) {
  ReponseDialogue r;
  r.sorte = ReponseDialogue::Sorte::Bouton;
  r.bouton = 1;
  r.valeurs = std::move(valeurs);
  return r;
}

}  // namespace essai_dialogue
