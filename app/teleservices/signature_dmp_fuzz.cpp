// libFuzzer harness of what the submission signature reads from outside: the input as the
// document to digest (parsed with no network, DTD or entities), as a DER certificate, and as an
// issuer name whose common name chooses the authority's file; the pieces written from those
// values stay well-formed XML.
#include <cstdint>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "signature_dmp.h"

namespace signature_dmp_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  const std::string_view entree(reinterpret_cast<const char*>(octets), taille);
  std::string condensat;
  if (DMP_CondensatDocument(entree, condensat)) exiger(condensat.size() == 28 && condensat.back() == '=');
  CertificatDMP certificat;
  if (DMP_LireCertificat(entree, certificat)) exiger(certificat.condensat.size() == 28);
  const std::string nom = DMP_NomCommunEmetteur(entree);
  exiger(nom.size() <= 255);
  // Any issuer name, once escaped, leaves the signed properties a well-formed element.
  const CertificatDMP carte{"AA==", std::string(entree), "1"};
  const std::string proprietes = DMP_ProprietesSignees(entree, carte, carte, true);
  exiger(DMP_CondensatDocument(proprietes, condensat));
}

}  // namespace signature_dmp_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  signature_dmp_fuzz::exercer(data, size);
  return 0;
}
#endif
