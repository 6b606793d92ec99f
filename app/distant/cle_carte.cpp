// The RSA method of the card key is the library's own way of attaching a signing step to one
// key; its declarations are marked deprecated in this OpenSSL series.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "cle_carte.h"

#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <cstring>
#include <exception>

#include "services_installables.h"
#include "traces.h"

namespace {

constexpr int kMd5Sha1 = NID_md5_sha1;  // 114
// Bounds the local buffer of CleCarte_RSA_sign and the length the step may report: 260 passes, 261
// fails.
constexpr uint32_t kSignatureMax = 260;

int32_t signataire_absent(const uint8_t*, uint32_t, uint8_t*, uint32_t*) {
  Service_NonDisponible("CleCarte.signer");
  return 0;
}

// The pointer is never null: the fallback fills it at first use and CleCarte_DefinirSignataire
// turns null into the fallback, so it is called without a test.
SignataireCarte& signataire() {
  static SignataireCarte s = signataire_absent;
  return s;
}

int signer(int type, const unsigned char* m, unsigned int m_len, unsigned char* sigret,
           unsigned int* siglen, const RSA* rsa) {
  return CleCarte_RSA_sign(type, m, m_len, sigret, siglen, rsa);
}

// Works on a duplicate because changing OpenSSL's own method would divert the other RSA keys that
// use it. It is built once and not freed, since keys point to it; a failed duplication is
// remembered too, and CleCarte_Creer then answers null.
RSA_METHOD* methode() {
  static RSA_METHOD* m = [] {
    RSA_METHOD* r = RSA_meth_dup(RSA_PKCS1_OpenSSL());
    if (r != nullptr) {
      RSA_meth_set1_name(r, "carte CPS");
      RSA_meth_set_sign(r, signer);
    }
    return r;
  }();
  return m;
}

}  // namespace

SignataireCarte CleCarte_DefinirSignataire(SignataireCarte s) {
  const SignataireCarte avant = signataire();
  signataire() = s != nullptr ? s : signataire_absent;
  return avant;
}

std::vector<uint8_t> CleCarte_Condensat(int type, const uint8_t* condensat, uint32_t longueur) {
  if (type == kMd5Sha1) return std::vector<uint8_t>(condensat, condensat + longueur);
  const ASN1_OBJECT* objet = OBJ_nid2obj(type);
  // A type with no encodable identifier, such as NID_undef, gives an empty result, which
  // CleCarte_RSA_sign turns into a failure.
  if (objet == nullptr || OBJ_length(objet) == 0) return {};
  X509_SIG* sig = X509_SIG_new();
  if (sig == nullptr) return {};
  X509_ALGOR* algo = nullptr;
  ASN1_OCTET_STRING* octets = nullptr;
  X509_SIG_getm(sig, &algo, &octets);
  std::vector<uint8_t> der;
  if (X509_ALGOR_set0(algo, OBJ_dup(objet), V_ASN1_NULL, nullptr) == 1 &&
      ASN1_OCTET_STRING_set(octets, condensat, static_cast<int>(longueur)) == 1) {
    // A null start makes i2d allocate the output. For SHA-256, n is 2 (sequence header) + 15
    // (algorithm) + 2 (octet string header) + 32 (digest) = 51.
    unsigned char* p = nullptr;
    const int n = i2d_X509_SIG(sig, &p);
    if (n > 0) der.assign(p, p + n);
    OPENSSL_free(p);
  }
  X509_SIG_free(sig);
  return der;
}

int CleCarte_RSA_sign(int type, const unsigned char* m, unsigned int m_len, unsigned char* sigret,
                      unsigned int* siglen, const void*) {
  // The caller is OpenSSL's C code, which no exception may cross.
  try {
    Trace_Analyse("RSA_sign : type=%d, m_len=%d\n", type, static_cast<int>(m_len));
    if (type != kMd5Sha1) Trace_Analyse("X509_SIG - ");
    const std::vector<uint8_t> bloc = CleCarte_Condensat(type, m, m_len);
    if (bloc.empty()) return 0;
    if (type != kMd5Sha1) Trace_Analyse("i=%d\n", static_cast<int>(bloc.size()));
    // Signing into a local buffer leaves sigret and siglen untouched unless the step succeeds with
    // a length in range.
    uint8_t signature[kSignatureMax] = {};
    uint32_t n = 0;
    if (signataire()(bloc.data(), static_cast<uint32_t>(bloc.size()), signature, &n) != 1 ||
        n == 0 || n > kSignatureMax)
      return 0;
    std::memcpy(sigret, signature, n);
    if (siglen != nullptr) *siglen = n;
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

EVP_PKEY* CleCarte_Creer(X509* certificat) {
  if (certificat == nullptr || methode() == nullptr) return nullptr;
  EVP_PKEY* publique = X509_get0_pubkey(certificat);
  if (publique == nullptr || EVP_PKEY_get_base_id(publique) != EVP_PKEY_RSA) return nullptr;
  const RSA* source = EVP_PKEY_get0_RSA(publique);
  // Copies the public numbers only, so the method set below does not touch the certificate's own
  // key.
  RSA* rsa = source != nullptr ? RSAPublicKey_dup(source) : nullptr;
  EVP_PKEY* cle = rsa != nullptr ? EVP_PKEY_new() : nullptr;
  // cle owns rsa only once the assignment succeeds; on failure the two are still separate and each
  // is freed.
  if (cle == nullptr || RSA_set_method(rsa, methode()) != 1 || EVP_PKEY_assign_RSA(cle, rsa) != 1) {
    if (cle != nullptr) EVP_PKEY_free(cle);
    if (rsa != nullptr) RSA_free(rsa);
    return nullptr;
  }
  return cle;
}
