// libFuzzer harness of the reference dates and the device coding coherence: the input is a
// length on two bytes (most significant first), that many bytes of invoice zone (fewer when the
// input is shorter), then the patient-card rights zone. Whatever the bytes, the coherence answers
// 0 or 1, the dates 0 or 1, the act date bounds stay ordered, and the invoice zone never grows
// past its room (512 bytes behind its data). The complementary date dialog is a double that keeps
// a proposed date, or chooses none when none is proposed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "banc_fuzz.h"
#include "dates_reference.h"
#include "services_pont.h"
#include "zone_groupes.h"

namespace dates_reference_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  if (taille < 2) return;
  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return int32_t{3}; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  const DialogueDateAMC dialogue_avant = DatesReference_DefinirDialogueAMC(
      [](int64_t, char* date, int32_t, const char* const*) -> int32_t {
        if (date[0] == '\0') return 0;
        std::snprintf(date, 9, "03/05/26");
        return 1;
      });
  const size_t n = std::min<size_t>((size_t{entree[0]} << 8) | entree[1], taille - 2);
  std::vector<uint8_t> facture(entree + 2, entree + 2 + n);
  facture.resize(n + 512);
  const std::vector<uint8_t> droits(entree + 2 + n, entree + taille);
  const ZoneGroupes avant = ZoneFacture;
  ZoneFacture = ZoneGroupes{facture.data(), facture.size(), n, 0};
  for (int32_t o = 1; o <= 3; ++o) {
    uint32_t mini = 0, maxi = 0;
    Actes_BornesDates(ZoneFacture.donnees, ZoneFacture.utilise, o, &mini, &maxi);
    exiger(mini <= maxi);
  }
  const int32_t c = LPP_ControlerSituations(0, droits.data(), droits.size());
  exiger(c == 0 || c == 1);
  int32_t relecture = 1;
  const int32_t r = Beneficiaire_DefinirDatesReference(0, droits.data(), droits.size(), &relecture);
  exiger(r == 0 || r == 1);
  exiger(relecture == 0 || relecture == 1);
  exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
  ZoneFacture = avant;
  DatesReference_DefinirDialogueAMC(dialogue_avant);
  Pont_DefinirServices(pont_avant);
}

}  // namespace dates_reference_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dates_reference_fuzz::exercer(data, size);
  return 0;
}
#endif
