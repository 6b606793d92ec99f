#pragma once
// Test support of the dialogs: a dialog runs on a worker thread while the test's own thread
// serves the headless shell's main queue, as the program's main thread does, until the worker
// is done.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "coquille_sans_ecran.h"

namespace essai_dialogue {

// Runs `travail` on a worker thread; `pendant_attente`, when given, runs on this thread each
// time the worker waits for an answer, before the queue is served. The queue is served only
// while the worker waits, so that an answer is never applied before the test has seen the
// dialog as it was shown, however the two threads are scheduled. Answers the worker's result.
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
    if (AttenteDialogue() == 1) {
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
