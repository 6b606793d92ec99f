#include "formules_amc.h"

#include "services_installables.h"

int32_t FormuleAMC_Constituer(int64_t, int32_t, int32_t, uint8_t*, uint64_t, uint64_t*, uint64_t) {
  Service_NonDisponible("FormuleAMC_Constituer");
  return 0;
}
int32_t FormuleAMC_SaisirParametres(int32_t, uint8_t*, uint64_t, uint64_t*, uint64_t) {
  Service_NonDisponible("FormuleAMC_SaisirParametres");
  return 0;
}
void FormuleAMC_Decrire(const uint8_t*, uint64_t, char*, std::size_t) {
  Service_NonDisponible("FormuleAMC_Decrire");
}
