#include "assistance_zuv.h"

#include "services_installables.h"

int32_t AssistanceTarificationComplementaire(int64_t, const uint8_t*, uint64_t, const uint8_t*,
                                             uint64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("AssistanceZUV.AssistanceTarificationComplementaire");
  return 0;
}

void AssistanceZUV_Installer() {}
