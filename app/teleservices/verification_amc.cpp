// The authenticity checks of a complementary insurer's signed answer.
#include "verification_amc.h"

#include "services_installables.h"

bool ReponseAMC_Controler(int64_t /*fenetre*/, const ControleReponseAMC& /*c*/) {
  // Until the checks are in place no answer passes for authentic.
  Service_NonDisponible("Teleservice.verification_amc");
  return false;
}
