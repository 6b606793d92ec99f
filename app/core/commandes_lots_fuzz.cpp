// libFuzzer harness of the batch-parameter zone: the batch input and the formatted batch (the
// framework's answer, or a reader peer's) read for their two spans. The first two bytes give the
// input's length (big-endian), the rest is the input then the formatted batch. The zone is
// filled within its 1 024 bytes or refused, never overrun.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "commandes_lots.h"

namespace commandes_lots_fuzz {

inline void exercer(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t n = std::min<size_t>(size - 2, (size_t{data[0]} << 8) | data[1]);
  // Each zone in a buffer of its own size, so that the sanitizer sees any read past it.
  const std::vector<uint8_t> entree(data + 2, data + 2 + n);
  const std::vector<uint8_t> sortie(data + 2 + n, data + size);
  std::vector<uint8_t> parametres(kTailleParametresLot);
  uint64_t longueur = 0;
  const uint16_t statut =
      Lot_ConstruireParametres(entree.empty() ? nullptr : entree.data(), entree.size(),
                               sortie.empty() ? nullptr : sortie.data(), sortie.size(),
                               parametres.data(), parametres.size(), &longueur);
  banc_fuzz::exiger(longueur <= parametres.size());
  banc_fuzz::exiger(statut == 0 || longueur == 0);
}

}  // namespace commandes_lots_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  commandes_lots_fuzz::exercer(data, size);
  return 0;
}
#endif
