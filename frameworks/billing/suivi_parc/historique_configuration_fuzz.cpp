// Fuzzing the reader of the configuration history file (written by every product of the
// workstation that shares the working directory): any bytes loaded as a history over the norm's
// fleet-tracking tables. Nothing may be read outside the bytes, and a damaged history must come
// back as the default creation date alone.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "suivi_parc/essai_parc.h"
#include "suivi_parc/lecture_historique_essai.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kob::test::Lie lie;
  static std::unique_ptr<kob::test::InstallationParc> installation;
  if (lie.statut() != 0) return 0;
  if (installation == nullptr) {
    installation = std::make_unique<kob::test::InstallationParc>();
    if (KOB_InitLIB2(installation->korum().c_str()) != 0) return 0;
  }
  kob::test::exercer_lecture_historique(data, size);
  return 0;
}
