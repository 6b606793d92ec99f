// The output size of an acknowledgement translation, asked by the frame's output sizing for
// function 4; part of the frame so that every program linking the sizing has it.
#include "cadre_kob.h"
#include "services_attendus.h"
#include "traduction_arl.h"

namespace kob {

Statut usMEMCalculeTailleSortieARL(uint64_t szNbARL, uint64_t* pszTaille) {
  KOB_GARDE();
  if (pszTaille == nullptr) return KOB_ERR_ZONE;
  tracer(MODULE_TAILLES, NIVEAU_INFO, "usMEMCalculeTailleSortieARL >> IN");
  // Group 31: ten fields of at most 0, 12, 1, 14, 14, 3, 12, 1, 10 and 80 bytes, each behind one
  // length byte (157 bytes), its id and its coded length (2 + 2 bytes). A zone holds at most
  // 0x7FFFFFFF bytes.
  constexpr uint64_t TAILLE_ZONE_MAX = 0x7FFFFFFF;
  *pszTaille = szNbARL > TAILLE_ZONE_MAX / TAILLE_GROUPE_ARL ? TAILLE_ZONE_MAX
                                                              : szNbARL * TAILLE_GROUPE_ARL;
  tracer(MODULE_TAILLES, NIVEAU_DEBUG, "szTaille = %llu", static_cast<unsigned long long>(*pszTaille));
  tracer(MODULE_TAILLES, NIVEAU_INFO, "usMEMCalculeTailleSortieARL << OUT");
  return KOB_OK;
}

}  // namespace kob
