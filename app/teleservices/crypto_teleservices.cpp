/*
 * Draws random bytes and checks signatures through OpenSSL, turning each library failure into a
 * return value; the check reads the certificate file anew on every call and keeps nothing between
 * calls.
 */
#include "crypto_teleservices.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdio>
#include <memory>

namespace thelvane::teleservices {

namespace {

// unique_ptr skips its deleter on a null pointer, so a failed fopen never reaches fclose.
struct FermerFichier {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct LibererX509 {
  void operator()(X509* x) const { X509_free(x); }
};
struct LibererCle {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LibererContexte {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

bool octets_aleatoires(uint8_t* octets, std::size_t taille) {
  if (taille == 0) return true;
  // RAND_bytes takes an int count, so a larger size would be changed by the cast below.
  if (octets == nullptr || taille > static_cast<std::size_t>(INT_MAX)) return false;
  return RAND_bytes(octets, static_cast<int>(taille)) == 1;
}

Verification verifier_rsa_sha256(const uint8_t* donnees, std::size_t longueur,
                                 const uint8_t* signature, std::size_t longueur_signature,
                                 const char* chemin_certificat) {
  if (chemin_certificat == nullptr) return Verification::certificat_illisible;
  std::unique_ptr<std::FILE, FermerFichier> f(std::fopen(chemin_certificat, "rb"));
  if (!f) return Verification::certificat_illisible;
  std::unique_ptr<X509, LibererX509> x(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
  if (!x) return Verification::certificat_illisible;
  // X509_get_pubkey returns its own reference, freed separately from the certificate.
  std::unique_ptr<EVP_PKEY, LibererCle> cle(X509_get_pubkey(x.get()));
  if (!cle || EVP_PKEY_get_base_id(cle.get()) != EVP_PKEY_RSA) return Verification::cle_illisible;
  // Tested after the certificate, so an unreadable certificate is reported even when the signature
  // is missing too. Null data with length 0 passes as an empty message.
  if ((donnees == nullptr && longueur != 0) || signature == nullptr || longueur_signature == 0)
    return Verification::refusee;
  std::unique_ptr<EVP_MD_CTX, LibererContexte> c(EVP_MD_CTX_new());
  if (!c || EVP_DigestVerifyInit(c.get(), nullptr, EVP_sha256(), nullptr, cle.get()) != 1)
    return Verification::refusee;
  const uint8_t vide = 0;
  // Only 1 means a match; 0 and negative error codes both give refusee.
  return EVP_DigestVerify(c.get(), signature, longueur_signature,
                          donnees != nullptr ? donnees : &vide, longueur) == 1
             ? Verification::verifiee
             : Verification::refusee;
}

}  // namespace thelvane::teleservices
