// libFuzzer harness of the biology coding checks over an act line's refined codes as act entry
// and the act flux leave them: the input is an invoice zone's bytes. Whatever the bytes, every
// act line of the zone answers 0 or 1 without reading past the zone, and the Sunday and holiday
// code is found only on a 1610 act line.
#include <cstdint>
#include <cstring>
#include <vector>

#include "banc_fuzz.h"
#include "controles_biologie.h"
#include "services_pont.h"
#include "zone_groupes.h"

namespace controles_biologie_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  ServicesPont pont;
  // The Sunday question answered "Non" every other time.
  static int32_t reponse = 2;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return reponse = 5 - reponse; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  // The zone in a buffer of its own size, so that a read past it is seen.
  const std::vector<uint8_t> zone(entree, entree + taille);
  for (int32_t groupe : {1610, 1620, 1630})
    for (int32_t o = 1; o <= 4; ++o) {
      const int32_t r = Acte_ControlerCodageBiologie(0, groupe, o, o, zone.data(), zone.size());
      exiger(r == 0 || r == 1);
    }
  for (int32_t o = 1; o <= 4; ++o) {
    const int32_t r = Acte_AUnCode9004(o, zone.data(), zone.size());
    exiger(r == 0 || (r == 1 && KOB_Struct_exists(1610, o, zone.data(), zone.size()) != 0));
  }
  Pont_DefinirServices(pont_avant);
}

}  // namespace controles_biologie_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  controles_biologie_fuzz::exercer(data, size);
  return 0;
}
#endif
