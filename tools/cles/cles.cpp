// cles <folder> <name>: writes an RSA-1024 key pair for signed table files.
//   <name>.cle  private-key file: "1024" in decimal text, then at once modulus (128),
//               public exponent (128), private exponent (128), primes (64 + 64), prime
//               exponents (64 + 64), CRT coefficient (64); big-endian, right-aligned. 0600.
//   <name>.pub  ClePubliqueRSA record: bit count (4 bytes, big-endian), modulus (128),
//               public exponent (128). 0644.
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fichier_atomique.h"

namespace {

constexpr int BITS = 1024;
constexpr int MODULE = 128;
constexpr int PREMIER = 64;

// Appends the big-endian value of `nom`, right-aligned in `largeur` bytes.
bool ajouter(std::vector<unsigned char>& sortie, EVP_PKEY* cle, const char* nom, int largeur) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(cle, nom, &bn) != 1) return false;
  std::vector<unsigned char> champ(largeur);
  const bool ok = BN_bn2binpad(bn, champ.data(), largeur) == largeur;
  BN_free(bn);
  sortie.insert(sortie.end(), champ.begin(), champ.end());
  return ok;
}

// Writes through a temporary file beside the target, synced, then renames it.
bool ecrire(const std::string& chemin, const std::vector<unsigned char>& octets, mode_t mode) {
  return thelvane::plateforme::remplacer_fichier(chemin, {std::span(octets.data(), octets.size())},
                                                 mode, true) ==
         thelvane::plateforme::EchecRemplacement::aucun;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <name>\n", argv[0]);
    return 2;
  }
  const std::string base = std::string(argv[1]) + "/" + argv[2];
  EVP_PKEY* cle = EVP_RSA_gen(BITS);
  if (cle == nullptr) {
    std::fprintf(stderr, "cles: key generation failed\n");
    return 1;
  }
  std::vector<unsigned char> prive = {'1', '0', '2', '4'};
  bool ok = ajouter(prive, cle, OSSL_PKEY_PARAM_RSA_N, MODULE) &&
            ajouter(prive, cle, OSSL_PKEY_PARAM_RSA_E, MODULE) &&
            ajouter(prive, cle, OSSL_PKEY_PARAM_RSA_D, MODULE) &&
            ajouter(prive, cle, OSSL_PKEY_PARAM_RSA_FACTOR1, PREMIER) &&
            ajouter(prive, cle, OSSL_PKEY_PARAM_RSA_FACTOR2, PREMIER) &&
            ajouter(prive, cle, OSSL_PKEY_PARAM_RSA_EXPONENT1, PREMIER) &&
            ajouter(prive, cle, OSSL_PKEY_PARAM_RSA_EXPONENT2, PREMIER) &&
            ajouter(prive, cle, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, PREMIER);
  std::vector<unsigned char> publique = {0, 0, BITS >> 8, BITS & 0xFF};
  ok = ok && ajouter(publique, cle, OSSL_PKEY_PARAM_RSA_N, MODULE) &&
       ajouter(publique, cle, OSSL_PKEY_PARAM_RSA_E, MODULE);
  EVP_PKEY_free(cle);
  if (!ok || !ecrire(base + ".cle", prive, 0600) || !ecrire(base + ".pub", publique, 0644)) {
    std::fprintf(stderr, "cles: cannot write %s.cle / .pub\n", base.c_str());
    return 1;
  }
  return 0;
}
