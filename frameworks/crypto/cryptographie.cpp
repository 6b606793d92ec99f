/*
 * Computes digests, HMACs, RSA signatures and raw RSA operations over byte spans by driving
 * OpenSSL, and encrypts data to a PEM certificate as CMS. RSA calls follow one path: the raw key
 * fields become an EVP_PKEY through construire_cle, a context is set up for the padding, and the
 * operation runs on it. The key is rebuilt on each call and released on return, so no key is kept
 * between calls. Functions returning bool answer false both for a refused input and for a library
 * failure, without telling them apart.
 */
#include "cryptographie.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>
#include <memory>
#include <vector>

namespace thelvane::cryptographie {

namespace {

struct LibererCle {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct LibererContexte {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
// Wipes the number before freeing it, since private exponents and primes pass through this type.
struct LibererBn {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
// Serves both the builder and the parameter array it produces, which need different release
// functions; the overload is picked by pointer type.
struct LibererParametres {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using Cle = std::unique_ptr<EVP_PKEY, LibererCle>;
using Contexte = std::unique_ptr<EVP_PKEY_CTX, LibererContexte>;
using Bn = std::unique_ptr<BIGNUM, LibererBn>;

// The largest digest of the algorithms named by Condensat.
constexpr std::size_t kTailleCondensatMax = 16;

// A digest in a fixed buffer; the first taille bytes are meaningful and the rest stay zero.
struct Empreinte {
  std::array<uint8_t, kTailleCondensatMax> octets{};
  std::size_t taille = 0;
};

// Null for a value outside the enumeration, which condenser turns into a refusal before anything
// is hashed. An algorithm added here with a longer digest also needs a larger kTailleCondensatMax,
// or condenser refuses it.
const EVP_MD* algorithme(Condensat condensat) {
  switch (condensat) {
    case Condensat::md5: return EVP_md5();
  }
  return nullptr;
}

bool condenser(Condensat condensat, std::span<const uint8_t> message, Empreinte& empreinte) {
  const EVP_MD* md = algorithme(condensat);
  unsigned int taille = 0;
  // The size is checked before hashing because EVP_Digest writes the whole digest without knowing
  // the room available. A negative size, the library's error answer, becomes a huge value once
  // cast and is refused too.
  if (md == nullptr || static_cast<std::size_t>(EVP_MD_get_size(md)) > empreinte.octets.size() ||
      EVP_Digest(message.data(), message.size(), empreinte.octets.data(), &taille, md, nullptr) != 1)
    return false;
  empreinte.taille = taille;
  return true;
}

// One key component under its OpenSSL parameter name. The bytes are borrowed, so the caller's key
// must outlive the construction.
struct ChampCle {
  const char* nom;
  std::span<const uint8_t> octets;
};

// Builds an EVP_PKEY from big-endian unsigned numbers; selection says whether the fields form a
// public key or a key pair. Null on any failure.
Cle construire_cle(std::span<const ChampCle> champs, int selection) {
  std::unique_ptr<OSSL_PARAM_BLD, LibererParametres> bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  // The builder keeps pointers to the numbers it is given and reads them in
  // OSSL_PARAM_BLD_to_param. This vector keeps them alive until then; releasing each one inside
  // the loop would leave dangling pointers.
  std::vector<Bn> nombres;
  for (const ChampCle& champ : champs) {
    Bn bn(BN_bin2bn(champ.octets.data(), static_cast<int>(champ.octets.size()), nullptr));
    if (!bn || OSSL_PARAM_BLD_push_BN(bld.get(), champ.nom, bn.get()) != 1) return nullptr;
    nombres.push_back(std::move(bn));
  }
  std::unique_ptr<OSSL_PARAM, LibererParametres> params(OSSL_PARAM_BLD_to_param(bld.get()));
  Contexte ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* cle = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &cle, selection, params.get()) != 1)
    return nullptr;
  // Takes ownership of the key that EVP_PKEY_fromdata allocated.
  return Cle(cle);
}

Cle cle_publique(const CleRsaPublique& cle) {
  const ChampCle champs[] = {{OSSL_PKEY_PARAM_RSA_N, cle.modulus},
                             {OSSL_PKEY_PARAM_RSA_E, cle.exposant}};
  return construire_cle(champs, EVP_PKEY_PUBLIC_KEY);
}

// Builds a key pair from modulus and both exponents, adding the CRT values (two primes, two
// exponents, one coefficient) when all five are present.
Cle cle_privee(const CleRsaPrivee& cle) {
  std::vector<ChampCle> champs = {{OSSL_PKEY_PARAM_RSA_N, cle.modulus},
                                  {OSSL_PKEY_PARAM_RSA_E, cle.exposant_public},
                                  {OSSL_PKEY_PARAM_RSA_D, cle.exposant_prive}};
  const std::array<ChampCle, 5> crt = {{{OSSL_PKEY_PARAM_RSA_FACTOR1, cle.premiers[0]},
                                        {OSSL_PKEY_PARAM_RSA_FACTOR2, cle.premiers[1]},
                                        {OSSL_PKEY_PARAM_RSA_EXPONENT1, cle.exposants_premiers[0]},
                                        {OSSL_PKEY_PARAM_RSA_EXPONENT2, cle.exposants_premiers[1]},
                                        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, cle.coefficient}}};
  // All or nothing: with five non-empty values the key gets eight fields, while a single empty one
  // drops all five and leaves three. Private operations then work from the private exponent.
  bool complet = true;
  for (const ChampCle& c : crt) complet = complet && !c.octets.empty();
  if (complet) champs.insert(champs.end(), crt.begin(), crt.end());
  return construire_cle(champs, EVP_PKEY_KEYPAIR);
}

// Prepares a PKCS#1 v1.5 context for signing or verifying. The init call must come before the
// settings, which apply to the operation it starts. Naming the digest makes the library wrap it in
// the DigestInfo structure and check its length. The context holds its own reference to the key.
Contexte contexte_pkcs1(EVP_PKEY* cle, Condensat condensat, bool signer) {
  Contexte ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, cle, nullptr));
  if (!ctx) return nullptr;
  const int init = signer ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get());
  if (init != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), algorithme(condensat)) != 1)
    return nullptr;
  return ctx;
}

// A one-shot digest that must fill exactly the room given for it.
bool condenser_dans(const EVP_MD* algorithme, std::span<const uint8_t> donnees,
                    std::span<uint8_t> condensat) {
  unsigned int taille = 0;
  return EVP_Digest(donnees.data(), donnees.size(), condensat.data(), &taille, algorithme,
                    nullptr) == 1 &&
         taille == condensat.size();
}

}  // namespace

// The fixed extent of the output span makes the compiler refuse a buffer of another size; the
// length comparison in condenser_dans then confirms that the digest filled it.
bool sha256(std::span<const uint8_t> donnees, std::span<uint8_t, TAILLE_SHA256> condensat) {
  return condenser_dans(EVP_sha256(), donnees, condensat);
}

bool sha1(std::span<const uint8_t> donnees, std::span<uint8_t, TAILLE_SHA1> condensat) {
  return condenser_dans(EVP_sha1(), donnees, condensat);
}

bool hmac_sha256(std::span<const uint8_t> cle, std::span<const uint8_t> donnees,
                 std::span<uint8_t, TAILLE_SHA256> mac) {
  // An empty key is a key of no bytes, not a missing one: OpenSSL wants a non-null pointer.
  static const uint8_t aucun = 0;
  std::size_t taille = 0;
  // Returns the output pointer on success and null on failure. The length is compared as well, so
  // true means a complete MAC was written.
  return EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr,
                   cle.empty() ? &aucun : cle.data(), cle.size(),
                   donnees.empty() ? &aucun : donnees.data(), donnees.size(), mac.data(),
                   mac.size(), &taille) != nullptr &&
         taille == TAILLE_SHA256;
}

// The signature span must be exactly as long as the modulus: 256 bytes for a 2048-bit key. Any
// other length is refused before a byte is written.
bool signer_pkcs1(const CleRsaPrivee& cle_rsa, Condensat condensat,
                  std::span<const uint8_t> message, std::span<uint8_t> signature) {
  const Cle cle = cle_privee(cle_rsa);
  Empreinte empreinte;
  if (!cle || !condenser(condensat, message, empreinte)) return false;
  const Contexte ctx = contexte_pkcs1(cle.get(), condensat, true);
  std::size_t taille = 0;
  if (!ctx ||
      EVP_PKEY_sign(ctx.get(), nullptr, &taille, empreinte.octets.data(), empreinte.taille) != 1 ||
      taille != signature.size())
    return false;
  return EVP_PKEY_sign(ctx.get(), signature.data(), &taille, empreinte.octets.data(),
                       empreinte.taille) == 1 &&
         taille == signature.size();
}

bool verifier_pkcs1(const CleRsaPublique& cle_rsa, Condensat condensat,
                    std::span<const uint8_t> message, std::span<const uint8_t> signature) {
  const Cle cle = cle_publique(cle_rsa);
  Empreinte empreinte;
  if (!cle || !condenser(condensat, message, empreinte)) return false;
  const Contexte ctx = contexte_pkcs1(cle.get(), condensat, false);
  // The verification answers 1 for a match, 0 for a mismatch and a negative value for an error;
  // comparing with 1 turns the last two into false.
  return ctx && EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(),
                                empreinte.octets.data(), empreinte.taille) == 1;
}

// Raises the input to the public exponent modulo the modulus, without padding. The input must be
// as long as the modulus, so a shorter number needs leading zeros, and its value must be below the
// modulus or the library refuses it. A larger output buffer is accepted; the result occupies its
// first entree.size() bytes.
bool rsa_public_brut(const CleRsaPublique& cle_rsa, std::span<const uint8_t> entree, std::span<uint8_t> sortie) {
  if (entree.empty() || entree.size() != cle_rsa.modulus.size() || sortie.size() < entree.size()) return false;
  const Cle cle = cle_publique(cle_rsa);
  if (!cle) return false;
  Contexte ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, cle.get(), nullptr));
  std::size_t taille = sortie.size();
  return ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1 &&
         EVP_PKEY_encrypt(ctx.get(), sortie.data(), &taille, entree.data(), entree.size()) == 1 &&
         taille == entree.size();
}

// Takes a SHA-256 digest already computed, not the message.
bool verifier_pss_sha256(const CleRsaPublique& cle_rsa, std::span<const uint8_t, TAILLE_SHA256> condensat,
                         std::span<const uint8_t> signature) {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  const Cle cle = cle_publique(cle_rsa);
  if (!cle) return false;
  Contexte ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, cle.get(), nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_ctrl_str(ctx.get(), "rsa_padding_mode", "pss") > 0 &&
         EVP_PKEY_CTX_ctrl_str(ctx.get(), "digest", "sha256") > 0 &&
         EVP_PKEY_CTX_ctrl_str(ctx.get(), "rsa_pss_saltlen", "32") > 0 &&
         EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), condensat.data(), condensat.size()) == 1;
}

// OPENSSL_cleanse is used because a plain memset on memory no longer read may be optimised away.
void effacer(void* memoire, std::size_t taille) { OPENSSL_cleanse(memoire, taille); }

}  // namespace thelvane::cryptographie

namespace thelvane::cryptographie {

// True when the data could be encrypted with AES-128-CBC for the certificate's holder. The CMS is
// released before returning, so the caller receives the outcome alone.
bool chiffrer_cms_aes128(const char* certificat_pem, std::span<const uint8_t> donnees) {
  if (certificat_pem == nullptr) return false;
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                          OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                      nullptr);
  // The length -1 makes the library measure the text itself, so the PEM must end with a null
  // character.
  BIO* pem = BIO_new_mem_buf(certificat_pem, -1);
  X509* certificat = pem != nullptr ? PEM_read_bio_X509(pem, nullptr, nullptr, nullptr) : nullptr;
  STACK_OF(X509)* destinataires = sk_X509_new_null();
  BIO* entree = BIO_new_mem_buf(donnees.data(), static_cast<int>(donnees.size()));
  CMS_ContentInfo* cms = nullptr;
  if (certificat != nullptr && destinataires != nullptr && entree != nullptr &&
      sk_X509_push(destinataires, certificat) == 1)
    cms = CMS_encrypt(destinataires, entree, EVP_aes_128_cbc(), 0);
  const bool chiffre = cms != nullptr;
  CMS_ContentInfo_free(cms);
  BIO_free(entree);
  // Frees the stack but not its element: the certificate still belongs to this function and is
  // released once, on the next line. These release calls accept null, so one path serves both
  // success and failure.
  sk_X509_free(destinataires);
  X509_free(certificat);
  BIO_free(pem);
  return chiffre;
}

}  // namespace thelvane::cryptographie
