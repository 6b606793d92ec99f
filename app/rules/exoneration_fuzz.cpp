// libFuzzer harness of the exoneration decisions over an invoice zone: the input is the zone's
// bytes, given 512 bytes of room behind them. Whatever the bytes, every act line of the zone gets
// a status of 0 to 3 from the coverage decisions and 0 from the act decision, and the zone never
// grows past its room.
#include <cstdint>
#include <vector>

#include "banc_fuzz.h"
#include "exoneration.h"
#include "services_pont.h"
#include "zone_groupes.h"

namespace exoneration_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return int32_t{1}; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  std::vector<uint8_t> zone(entree, entree + taille);
  zone.resize(taille + 512);
  const ZoneGroupes avant = ZoneFacture;
  ZoneFacture = ZoneGroupes{zone.data(), zone.size(), taille, 0};
  for (int32_t groupe : {1610, 1620, 1630})
    for (int32_t k = 1; k <= 3; ++k) {
      const int32_t r = DeterminerExoneration(0, groupe, k, 1, k & 1, k & 2, 0x20);
      exiger(r >= 0 && r <= 3);
      const int32_t s = DeterminerExonerationSaisie(0, groupe, k, 1, k == 2 ? "3" : "", k == 3 ? "0403" : "",
                                                    k & 1, 0, 0x20);
      exiger(s >= 0 && s <= 3);
      exiger(Acte_DeterminerExoneration(0, groupe, k, 1, k == 1 ? "7" : "1") == 0);
      Acte_AnnulerTauxQualifie(0, groupe, k);
      exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
    }
  ZoneFacture = avant;
  Pont_DefinirServices(pont_avant);
}

}  // namespace exoneration_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  exoneration_fuzz::exercer(data, size);
  return 0;
}
#endif
