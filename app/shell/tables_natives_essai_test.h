#pragma once
// Test support of the native table dialogs: the dialog runs on a worker thread while the test's
// own thread serves the headless shell's main queue, as the program's main thread does, until
// the worker is done (the user's actions are the headless responder's, run on that queue).
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "coquille_sans_ecran.h"

namespace essai_table_native {

inline void sur_travailleur(thelvane::coquille::CoquilleSansEcran& coquille,
                            const std::function<void()>& travail) {
  std::atomic<bool> fini{false};
  std::thread travailleur([&] {
    travail();
    fini = true;
  });
  while (!fini) {
    coquille.servir_file_principale();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  travailleur.join();
  coquille.servir_file_principale();
}

}  // namespace essai_table_native
