#include "montants_amc.h"

#include "services_installables.h"

int32_t AMC_AppliquerFormules(int64_t, int32_t, int32_t, int32_t) {
  Service_NonDisponible("MontantsAMC.AMC_AppliquerFormules");
  return 1;
}

int32_t AMC_CalculerMontants(int64_t) {
  Service_NonDisponible("MontantsAMC.AMC_CalculerMontants");
  return 1;
}

void MontantsAMC_Installer() {}
