#pragma once
// Test support: certificates issued by an authority that a test makes for itself (RSA-2048,
// SHA-256), with the key usages and the CPS card's serial-number extension the signing
// operations read, and a signature standing for the card's. Test code only.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace thelvane::cryptographie::essai {

struct Emis {
  EVP_PKEY* cle = nullptr;
  X509* certificat = nullptr;
  std::vector<uint8_t> der;
  ~Emis() {
    EVP_PKEY_free(cle);
    X509_free(certificat);
  }
};

inline void ajouter_extension(X509* c, X509* emetteur, int nid, const char* valeur) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, emetteur, c, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valeur);
  ASSERT_NE(e, nullptr);
  X509_add_ext(c, e, -1);
  X509_EXTENSION_free(e);
}

// A certificate named `cn`, issued by `emetteur` (itself when null), valid from `debut` to `fin`
// seconds from now, with the extensions given.
inline void emettre(Emis& e, const char* cn, const Emis* emetteur, long debut, long fin, const char* usage,
             const char* serie_cps) {
  e.cle = EVP_RSA_gen(2048);
  e.certificat = X509_new();
  X509_set_version(e.certificat, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(e.certificat), 7);
  X509_NAME* nom = X509_get_subject_name(e.certificat);
  X509_NAME_add_entry_by_txt(nom, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* ca = emetteur != nullptr ? emetteur->certificat : e.certificat;
  X509_set_issuer_name(e.certificat, X509_get_subject_name(ca));
  X509_gmtime_adj(X509_getm_notBefore(e.certificat), debut);
  X509_gmtime_adj(X509_getm_notAfter(e.certificat), fin);
  X509_set_pubkey(e.certificat, e.cle);
  if (emetteur == nullptr) ajouter_extension(e.certificat, ca, NID_basic_constraints, "critical,CA:TRUE");
  if (usage != nullptr) ajouter_extension(e.certificat, ca, NID_key_usage, usage);
  if (serie_cps != nullptr) {
    ASN1_IA5STRING* texte = ASN1_IA5STRING_new();
    ASN1_STRING_set(texte, serie_cps, -1);
    unsigned char* der = nullptr;
    const int n = i2d_ASN1_IA5STRING(texte, &der);
    ASN1_OCTET_STRING* valeur = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(valeur, der, n);
    ASN1_OBJECT* oid = OBJ_txt2obj("1.2.250.1.71.1.2.3", 1);
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, valeur);
    X509_add_ext(e.certificat, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OBJECT_free(oid);
    ASN1_OCTET_STRING_free(valeur);
    OPENSSL_free(der);
    ASN1_IA5STRING_free(texte);
  }
  X509_sign(e.certificat, emetteur != nullptr ? emetteur->cle : e.cle, EVP_sha256());
  const int n = i2d_X509(e.certificat, nullptr);
  e.der.resize(static_cast<std::size_t>(n));
  unsigned char* p = e.der.data();
  i2d_X509(e.certificat, &p);
}

inline std::vector<uint8_t> signer(EVP_PKEY* cle, std::span<const uint8_t> octets) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t n = 0;
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, cle);
  EVP_DigestSign(ctx, nullptr, &n, octets.data(), octets.size());
  std::vector<uint8_t> s(n);
  EVP_DigestSign(ctx, s.data(), &n, octets.data(), octets.size());
  EVP_MD_CTX_free(ctx);
  s.resize(n);
  return s;
}

// The certificate in PEM into the file.
inline bool ecrire_pem(const std::string& fichier, X509* certificat) {
  FILE* f = std::fopen(fichier.c_str(), "w");
  if (f == nullptr) return false;
  const bool ok = PEM_write_X509(f, certificat) == 1;
  std::fclose(f);
  return ok;
}

}  // namespace thelvane::cryptographie::essai
