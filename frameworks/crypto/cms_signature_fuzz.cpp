// libFuzzer harness of the readers of what the CPS card and the peers hand over: certificates
// (the CPS card's, read for its usage, dates, issuer and serial-number extension; the chain check;
// the signer of a CMS) and CMS SignedData (verification, certificates added). The first byte
// chooses the reader and where the input splits in two; each part is copied into a block of its
// exact size so that any read past it is caught. No reader may fail otherwise than by its answer.
// The unit tests drive the same function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "cms_signature.h"

namespace cms_signature_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  namespace c = thelvane::cryptographie;
  if (taille == 0) return;
  const uint8_t choix = octets[0];
  const size_t reste = taille - 1;
  const size_t coupe = reste == 0 ? 0 : (static_cast<size_t>(choix >> 3) * reste) / 31;
  const std::vector<uint8_t> a(octets + 1, octets + 1 + coupe);
  const std::vector<uint8_t> b(octets + 1 + coupe, octets + taille);
  std::vector<uint8_t> tout(octets + 1, octets + taille);
  switch (choix & 7) {
    case 0: {
      c::CertificatLu lu;
      if (c::lire_certificat(tout, "1.2.250.1.71.1.2.3", 1700000000, lu) && lu.nom_emetteur.size() > 255) std::abort();
      break;
    }
    case 1:
      c::verifier_cms(a, b, tout);
      break;
    case 2: {
      std::vector<uint8_t> cms = a;
      c::ajouter_certificat_cms(cms, b);
      break;
    }
    case 3: {
      auto prepare = c::CmsASigner::preparer(a, b);
      if (prepare != nullptr) {
        std::vector<uint8_t> der;
        const uint8_t signature[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        prepare->terminer(signature, (choix & 8) != 0, der);
      }
      break;
    }
    case 4:
      c::verifier_chaine(tout, "/dev/null", (choix & 8) != 0);
      break;
    default: {
      std::vector<uint8_t> vide;
      c::ajouter_certificat_cms(vide, tout);
      break;
    }
  }
}

}  // namespace cms_signature_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cms_signature_fuzz::exercer(data, size);
  return 0;
}
#endif
