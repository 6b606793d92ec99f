#include "montants_amc_dialogues.h"

#include "services_installables.h"

int32_t ZoneZUV_OccurrenceActe(int32_t, int64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("ZoneZUV_OccurrenceActe");
  return 1;
}
int32_t MontantsAMC_Initiaux(uint8_t*, uint64_t, uint64_t*) {
  Service_NonDisponible("MontantsAMC_Initiaux");
  return 0;
}
void MontantsAMC_Locaux(int32_t, uint8_t*, uint64_t, uint64_t*) {
  Service_NonDisponible("MontantsAMC_Locaux");
}
void MontantsAMC_MarquerActes(const uint8_t*, uint64_t) {
  Service_NonDisponible("MontantsAMC_MarquerActes");
}
int32_t MontantsAMC_Modifier(const uint8_t*, uint64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("MontantsAMC_Modifier");
  return 0;
}
int64_t MontantAMC_PlafonnerActe(int64_t, int32_t, int32_t, int32_t, int64_t montant) {
  Service_NonDisponible("MontantAMC_PlafonnerActe");
  return montant;
}
int64_t MontantAMC_PlafonnerFacture(int64_t, int64_t total) {
  Service_NonDisponible("MontantAMC_PlafonnerFacture");
  return total;
}
int32_t Acte_MarquerAMC(int32_t, int32_t, int64_t, char) {
  Service_NonDisponible("Acte_MarquerAMC");
  return 1;
}
int32_t Acte_AMarqueurAMC(int32_t, int32_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("Acte_AMarqueurAMC");
  return 0;
}
