// libFuzzer harness of what kobosx reads of an outside signature before inserting it: the CMS
// SignedData handed over by the outside signer (its single signer, digest algorithm and signer
// certificate), the signature checked over the content it should sign, and the signer
// certificate read as the CPS certificate checks read it (usage, dates, issuer, serial-number
// extension, chain). The first byte says where the input splits into the CMS and the content;
// each part is copied into a block of its exact size so that any read past it is caught. No
// reader may fail otherwise than by its answer. The unit tests drive the same function.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cms_signature.h"

namespace signature_externe_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  namespace c = thelvane::cryptographie;
  if (taille == 0) return;
  const size_t reste = taille - 1;
  const size_t coupe = reste == 0 ? 0 : (static_cast<size_t>(octets[0]) * reste) / 255;
  const std::vector<uint8_t> cms(octets + 1, octets + 1 + coupe);
  const std::vector<uint8_t> contenu(octets + 1 + coupe, octets + taille);
  std::vector<uint8_t> certificat;
  const c::SignataireCms lu = c::certificat_signataire_cms(cms, certificat);
  if (lu != c::SignataireCms::trouve) {
    if (!certificat.empty()) std::abort();
    return;
  }
  if (certificat.empty()) std::abort();
  c::verifier_cms(cms, contenu, certificat);
  c::CertificatLu l;
  if (c::lire_certificat(certificat, "1.2.250.1.71.1.2.3", 1700000000, l) && l.nom_emetteur.size() > 255)
    std::abort();
  c::verifier_chaine(certificat, "/dev/null", (octets[0] & 1) != 0);
}

}  // namespace signature_externe_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
  signature_externe_fuzz::exercer(octets, taille);
  return 0;
}
#endif
