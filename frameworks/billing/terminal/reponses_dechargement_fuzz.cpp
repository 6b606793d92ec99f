// libFuzzer harness of the unload answers' readers (reponses_dechargement.h): the input is one
// answer, in its own exact allocation, read as a patients request, an invoices request, an
// invoice's first block and a later block. Whatever a reader gives back points inside the answer.
#include <cstdint>
#include <cstring>
#include <memory>

#include "reponses_dechargement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(r.get(), data, size);
  const uint8_t* fin = r.get() + size;
  uint16_t nombre = 0;
  kob::usLECLireNombrePatients(r.get(), size, &nombre);
  kob::AnnonceFactures a;
  if (kob::usLECLireAnnonceFactures(r.get(), size, &a) == kob::KOB_OK && a.homologation != nullptr &&
      a.homologation + a.lg_homologation > fin)
    __builtin_trap();
  for (bool premier : {true, false}) {
    kob::BlocFacture b;
    if (kob::usLECLireBlocFacture(r.get(), size, premier, &b) != kob::KOB_OK) continue;
    if (b.debut_donnees > size) __builtin_trap();
    if (b.complement != nullptr && b.complement + b.lg_complement > fin) __builtin_trap();
  }
  return 0;
}
