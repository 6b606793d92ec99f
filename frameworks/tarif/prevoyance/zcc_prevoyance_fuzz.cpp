// Any text as the packed card data of a provident-institution request: the first 17 bytes as the
// contract's services field, the rest as the complementary card zone (ZCC), unpacked and decoded
// into the card tables over the test package (the diagnostics need TD8). The decoding must stay
// within its buffers, store only guarantees 1 to 32 and release every diagnostic text.
// Seeds: graines_fuzz/zcc_prevoyance_fuzz/.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "etat_prevoyance.h"
#define TARIFICATION_PREVOYANCE_FUZZ_DANS_TEST
#include "tarification_prevoyance_fuzz.cpp"

namespace zcc_prevoyance_fuzz {

using namespace thelvane::tarif::prevoyance;

inline void exercer(const uint8_t* data, size_t size) {
  tarification_prevoyance_fuzz::preparer();
  const uint64_t avant = cadre().nb_alloc;
  uint8_t services[17] = {};
  const size_t n_services = size < 17 ? size : 17;
  std::memcpy(services, data, n_services);
  uint8_t version[15] = {};
  usZUV8_TranscodeRuf(version, services, n_services);
  static Facture8 f;
  usZUV8_InitFacture(&f, 0);
  std::memset(f.ZCC, ' ', LONGUEUR_ZCC);
  if (size > 17) std::memcpy(f.ZCC, data + 17, size - 17 < LONGUEUR_ZCC ? size - 17 : LONGUEUR_ZCC);
  f.bZCCPresente = 1;
  f.Version = {1, uint8_t(version[0] >> 5), uint8_t(version[0] & 0x1F)};
  const uint16_t cr = usZUV8_DecodageZCC(&f);
  if (cr != 0) std::abort();  // the package holds every motive the decoding submits
  if (f.NatureContrat < 0 || f.NatureContrat > 2) std::abort();
  usZUV8_LibererFacture(&f);
  if (cadre().nb_alloc != avant) std::abort();
}

}  // namespace zcc_prevoyance_fuzz

#ifndef ZCC_PREVOYANCE_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zcc_prevoyance_fuzz::exercer(data, size);
  return 0;
}
#endif
