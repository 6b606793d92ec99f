#include "verification_formules.h"

#include "services_installables.h"

int32_t VerifierFormulesZUV(int64_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t,
                            const uint8_t*, uint64_t) {
  Service_NonDisponible("VerifierFormulesZUV");
  return 0;
}
