// libFuzzer harness of the invoice cipher's readers of what the tables directory holds: a
// recipient or authority certificate (its algorithms, dates, key usage, subject, serial number
// and issuer), a revocation list checked against an issuer, the path validation of a certificate
// under anchors with an untrusted link and a list, and the envelope made for a certificate. The
// first byte chooses the reader and where the input splits in two; each part is copied into a
// string of its exact size. No reader may fail otherwise than by its answer.
// The unit tests drive the same function.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "chiffrement_cms.h"

namespace chiffrement_cms_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  namespace c = thelvane::cryptographie;
  if (taille == 0) return;
  const uint8_t choix = octets[0];
  const size_t reste = taille - 1;
  const size_t coupe = reste == 0 ? 0 : (static_cast<size_t>(choix >> 3) * reste) / 31;
  const std::string a(reinterpret_cast<const char*>(octets + 1), coupe);
  const std::string b(reinterpret_cast<const char*>(octets + 1 + coupe), reste - coupe);
  const std::string tout(reinterpret_cast<const char*>(octets + 1), reste);
  constexpr long maintenant = 1800000000;
  switch (choix & 7) {
    case 0: {
      c::InfosCertificatChiffrement i;
      if (c::lire_certificat_chiffrement(tout, maintenant, i) && i.emetteur.size() > 255) std::abort();
      break;
    }
    case 1: {
      c::InfosListeRevocation i;
      c::lire_liste_revocation(a, b, maintenant, i);
      break;
    }
    case 2:
      c::verifier_chemin(a, "", b, "", maintenant, (choix & 8) != 0);
      break;
    case 3:
      c::verifier_chemin(a, b, b, b, maintenant, (choix & 8) != 0);
      break;
    case 4: {
      std::vector<uint8_t> der;
      const uint8_t donnees[] = {'1', '\n', '2', '\r', 0};
      c::envelopper_cms(tout, donnees, der);
      break;
    }
    default: {
      c::RaisonChemin raison;
      c::verifier_chemin(tout, tout, tout, tout, maintenant, true, &raison);
      break;
    }
  }
}

}  // namespace chiffrement_cms_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  chiffrement_cms_fuzz::exercer(data, size);
  return 0;
}
#endif
