// libFuzzer harness of the certificate helpers, which read DER certificates that cards and peers
// give: the subject, issuer, serial number and card type with large and small buffers, and the
// one-line form of the subject. Every text stays within its buffer, terminated; a buffer too
// small leaves it as it was.
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>

#include "../runtime/banc_fuzz.h"
#include "certificats.h"

namespace certificat_fuzz {

namespace {

// The text fits its buffer with its terminator, or the buffer kept its mark.
void borne(const char* tampon, std::size_t taille, int32_t r) {
  const std::size_t n = strnlen(tampon, taille);
  banc_fuzz::exiger(n < taille);
  if (r != 0) banc_fuzz::exiger(std::strcmp(tampon, "#") == 0);
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  const auto n = static_cast<int64_t>(taille);
  for (const std::size_t capacite : {2, 9, 40, 1024}) {
    char a[1024] = "#";
    char b[1024] = "#";
    borne(a, capacite, Certificat_LireSujet(octets, n, a, capacite, b, capacite));
    borne(b, capacite, std::strcmp(b, "#") == 0 ? 1 : 0);
    char e[1024] = "#";
    borne(e, capacite, Certificat_LireEmetteur(octets, n, e, capacite));
    char s[1024] = "#";
    borne(s, capacite, Certificat_LireNumeroSerie(octets, n, s, capacite));
    char t[1024] = "#";
    const int32_t r = Certificat_TypeCarte(octets, n, t, capacite);
    borne(t, capacite, r);
    if (r == 0) banc_fuzz::exiger(std::strlen(t) >= 3);
  }
  const unsigned char* p = octets;
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(taille));
  if (x == nullptr) return;
  const X509_NAME* nom = X509_get_subject_name(x);
  for (const int capacite : {1, 5, 12, 256}) {
    char ligne[256];
    std::memset(ligne, 'x', sizeof ligne);
    const char* texte = Certificat_NomSurUneLigne(nom, ligne, capacite);
    banc_fuzz::exiger(texte == ligne && strnlen(ligne, static_cast<std::size_t>(capacite)) <
                                            static_cast<std::size_t>(capacite));
  }
  char* bloc = Certificat_NomSurUneLigne(nom, nullptr, 0);
  banc_fuzz::exiger(bloc != nullptr);
  OPENSSL_free(bloc);
  X509_free(x);
}

}  // namespace certificat_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  certificat_fuzz::exercer(data, size);
  return 0;
}
#endif
