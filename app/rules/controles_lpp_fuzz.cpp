// libFuzzer harness of the LPP coding checks over a device act line as act entry and the act flux
// leave it: the input is an invoice zone's bytes. Whatever the bytes, every act line of the zone
// answers 0 or 1 to the checks and to their driver without reading past the zone (its buffer is
// exactly its size), and an act line of another group than 1610 passes every check.
#include <cstdint>
#include <vector>

#include "banc_fuzz.h"
#include "controles_lpp.h"
#include "services_pont.h"

namespace controles_lpp_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return int32_t{1}; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  const std::vector<uint8_t> zone(entree, entree + taille);
  using Controle = int32_t (*)(int32_t, int32_t, const uint8_t*, uint64_t);
  const Controle controles[] = {LPP_ControlerCodage,        LPP_ControlerCodes,
                                LPP_ControlerRattachement,  LPP_ControlerEntentePrealable,
                                LPP_ControlerDatesLocation, LPP_ControlerDatesAchat,
                                LPP_ControlerMontants,      LPP_ControlerNatureSMG};
  for (int32_t groupe : {1610, 1620, 1630})
    for (int32_t o = 1; o <= 3; ++o) {
      const int32_t r = LPP_ControlerActe(0, groupe, o, o, zone.data(), zone.size());
      exiger(r == 0 || r == 1);
      for (const Controle c : controles) {
        const int32_t v = c(groupe, o, zone.data(), zone.size());
        exiger(v == 1 || (v == 0 && groupe == 1610));
      }
    }
  Pont_DefinirServices(pont_avant);
}

}  // namespace controles_lpp_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  controles_lpp_fuzz::exercer(data, size);
  return 0;
}
#endif
