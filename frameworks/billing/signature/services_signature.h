#pragma once
// The reader-layer services that the patient-card control calls (services_attendus.h), in one
// table so that tests can put a reader of their own in place while the reader layer is not built.
#include "services_attendus.h"

namespace kob {

struct ServicesSignature {
  decltype(&usLECLireDV) lire_dv;
};
const ServicesSignature& services_signature();
namespace essai {
// Null restores the reader layer's own services.
void remplacer_services_signature(const ServicesSignature* services);
}  // namespace essai

}  // namespace kob
