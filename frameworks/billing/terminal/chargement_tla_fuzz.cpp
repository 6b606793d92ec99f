// libFuzzer harness of the load answers of the portable terminal: the request's answer (software
// and data natures), the software block's answer (last block or not) and the data block's
// answer and the invoice message's answer. The input is the answer, in its own exact allocation: every reader answers a status
// and stays inside it, and a request accepted always announces 1 to 64 kilobytes. The unit tests
// run the seeds of graines_fuzz/chargement_tla_fuzz through the same readers.
#include <cstdint>
#include <cstring>
#include <memory>

#include "chargement_tla.h"
#include "transfert_factures_pdt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto reponse = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(reponse.get(), data, size);
  for (uint8_t nature : {uint8_t{0x01}, uint8_t{0x02}}) {
    uint8_t kilo = 0;
    if (kob::usLECLireReponseDemandeChargement(reponse.get(), size, nature, &kilo) == kob::KOB_OK &&
        (kilo == 0 || kilo > kob::KILO_MAX))
      __builtin_trap();
  }
  kob::usLECLireReponseBlocAppli(reponse.get(), size, true);
  kob::usLECLireReponseBlocAppli(reponse.get(), size, false);
  kob::usLECLireReponseBlocTLA(reponse.get(), size);
  for (bool complet : {false, true}) {
    bool fin = false;
    const kob::Statut r = kob::usLECLireReponseFacturePdT(reponse.get(), size, complet, &fin);
    if (fin && size == 0) __builtin_trap();
    if (r == kob::KOB_OK && size != 0 && reponse[0] == 0x01) __builtin_trap();
  }
  return 0;
}
