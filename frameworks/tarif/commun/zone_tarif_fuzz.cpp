// Checks any bytes as a zone; a zone that passes is walked group by group and field by field,
// and changed through a writable copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zone_tarif.h"

using namespace thelvane::tarif;

// The input bytes serve three times: as the zone to load, as the number of the group to reach, and
// as the value written into a field.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input still gets one byte, because malloc(0) may return null.
  uint8_t* copie = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size > 0) std::memcpy(copie, data, size);
  ContexteZone ctx{};
  if (usSTSSIzon_ChargerZone(&ctx, copie, size, ZONE_ECRITURE, usSTSSIzon_ReAllouer) == 0) {
    uint16_t numero = 0;
    uint8_t champs = 0;
    uint8_t tampon[256];
    uint64_t n = 0;
    while (bSTSSIzon_AvancerGroupeSuivant(&ctx, &numero, &champs)) {
      // Reading from the last field down makes each read go back to the group's content.
      for (uint8_t k = champs; k >= 1; --k) bSTSSIzon_LireChamp(&ctx, k, tampon, sizeof tampon, &n);
      while (bSTSSIzon_AvancerChampsSuivant(&ctx)) {
      }
    }
    vSTSSIzon_PositionnerDebutZone(&ctx);
    if (bSTSSIzon_AtteindreGroupe(&ctx, size > 1 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 1, &champs) ||
        bSTSSIzon_AvancerGroupeSuivant(&ctx, &numero, &champs)) {
      ContexteZone source{};
      vSTSSIzon_DupliquerContexte(&source, &ctx);
      usSTSSIzon_CopierGroupe(&ctx, &source);
      // The modulo never exceeds size, so the value stays inside data, and lengths up to 299 cross
      // the coding thresholds at 127 and 256.
      if (champs > 0) usSTSSIzon_ModifierChamp(&ctx, 1, data, size % 300);
      usSTSSIzon_AjouterGroupe(&ctx, 9, 3);
      uint8_t* b = nullptr;
      // The statuses of the edits above are ignored: refused or done, an edit must leave a zone
      // that still passes the check.
      if (usSTSSIzon_ObtenirZone(&ctx, &b, &n) != 0) std::abort();
    }
    // A growth may have moved the buffer, so the pointer to free is the context's.
    copie = ctx.buffer;
  }
  std::free(copie);
  return 0;
}
