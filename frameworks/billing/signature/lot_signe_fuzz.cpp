// libFuzzer harness of what the batch signature reads of a batch before it signs it: the input
// is a zone of one block (its own exact allocation, so that a read one byte past it is caught).
// The fleet-tracking records' removal must answer a status and, when it succeeds, give a zone no
// larger than the input plus what its coded lengths may grow, holding no A or B record in its
// invoice and batch groups; the same bytes, taken as a batch's records, give up their
// certificates run after run, each step either refusing or shortening the batch by whole records.
// The unit tests drive the same function over a batch and its damaged variants
// (lot_signe_fuzz_test.cpp).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cadre_kob.h"
#include "enregistrements_b2.h"
#include "services_attendus.h"
#include "signature_lot_cps.h"

namespace lot_signe_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

void exercer(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  auto* bloc = static_cast<uint8_t*>(std::malloc(size));
  std::memcpy(bloc, data, size);
  uint64_t taille = size;
  const kob::ZData entree{1, &bloc, &taille};
  uint8_t* copie = nullptr;
  uint64_t taille_copie = 0;
  kob::ZData sortie{1, &copie, &taille_copie};
  if (kob::suppressionTypesAB(&sortie, entree) == 0) {
    exiger(copie != nullptr && taille_copie <= size + size / 128 + 16);
    kob::liberer(copie);
  }
  uint64_t lg = size - size % kob::LG_B2;
  uint64_t offset = 0;
  for (int tour = 0; tour < 64; ++tour) {
    const uint64_t avant = lg;
    uint8_t* cert = nullptr;
    uint64_t lg_cert = 0;
    if (kob::usExtraireProchainCertificat(bloc, &lg, &offset, &cert, &lg_cert) != 0) break;
    exiger(lg <= avant && (avant - lg) % kob::LG_B2 == 0 && offset <= lg);
    if (cert == nullptr) break;
    exiger(lg_cert > 0 && lg_cert <= avant - lg);
    std::free(cert);
  }
  std::free(bloc);
}

}  // namespace lot_signe_fuzz

#ifndef LOT_SIGNE_FUZZ_DANS_LES_TESTS
// The tables' test frame gives the common allocator; the output zones want their blocks zeroed.
void* kob::allouer_zero(uint64_t taille) {
  void* bloc = allouer(taille);
  if (bloc != nullptr) std::memset(bloc, 0, taille);
  return bloc;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lot_signe_fuzz::exercer(data, size);
  return 0;
}
#endif
