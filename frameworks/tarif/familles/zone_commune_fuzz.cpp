// Any bytes as the card's common zone of a professional-family request: its CRC checked, then
// decoded whatever the CRC said, over the test packages (the diagnostics need T11). The decoding
// must answer 0 or 1, fill at most the invoice's structures, each with its texts terminated and
// at most eight parameters, and release every diagnostic text.
// Seeds: graines_fuzz/zone_commune_fuzz/.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "etat_familles.h"
#define TARIFICATION_FAMILLES_FUZZ_DANS_TEST
#include "tarification_familles_fuzz.cpp"

namespace zone_commune_fuzz {

using namespace thelvane::tarif;
using namespace thelvane::tarif::familles;

inline void exercer(const uint8_t* data, size_t size) {
  tarification_familles_fuzz::preparer();
  const uint64_t avant = cadre().nb_alloc;
  char zone[116] = {};
  std::memcpy(zone, data, size < 115 ? size : 115);
  TableOuverte* t11 = nullptr;
  ListeDiagnosticsA8 l;
  usSTSA8_InitDiagnostic(&l, &t11);
  static std::vector<StructureZoneCommune> s(NB_MAX_STRUCTURES);
  uint16_t n = 0xFFFF;
  if (usSTSA8_ControlerIntegriteZoneCommune(zone, &l) > 1) std::abort();
  const uint16_t cr = usSTSA8_DecoderZoneCommune(s.data(), zone, &n, &l);
  if (cr > 1) std::abort();
  if (cr == 0) {
    if (n == 0 || n > NB_MAX_STRUCTURES) std::abort();
    for (uint16_t i = 0; i < n; ++i) {
      if (strnlen(s[i].NumClasse, sizeof s[i].NumClasse) != 4) std::abort();
      if (strnlen(s[i].NumFormule, sizeof s[i].NumFormule) == sizeof s[i].NumFormule) std::abort();
      if (s[i].NbParametres > NB_PARAMETRES || s[i].CodeTraitement > 5) std::abort();
    }
  } else if (n != 0xFFFF) {
    std::abort();
  }
  usSTSA8_LibererDiagnostic(&l);
  vSTSSIpkg_FermerTable(&t11);
  if (cadre().nb_alloc != avant) std::abort();
}

}  // namespace zone_commune_fuzz

#ifndef ZONE_COMMUNE_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zone_commune_fuzz::exercer(data, size);
  return 0;
}
#endif
