// The entry points of the outside signatures that the application binds, checked apart: their
// header names the batch groups as the batch formatting and signature headers do.
#include "interfaces_kobosx.h"
#include "kobosx_fonctions.h"
#include "signature_externe.h"

namespace interfaces_kobosx {

std::vector<Liaison> liaisons_signature_externe() {
  return {
      LIAISON(KOB_CalculerHashFactureAssure, KOB_CalculerHashFactureAssure_t),
      LIAISON(KOB_AjouterSignatureAssureFacture, KOB_ZoneVersZone_t),
  };
}

}  // namespace interfaces_kobosx
