#pragma once
// OpenSSL objects held by std::unique_ptr, each released by its own free function, for the
// framework's CMS units.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace thelvane::cryptographie::openssl {

template <typename T, void (*F)(T*)>
struct Liberer {
  void operator()(T* p) const { F(p); }
};
using Bio = std::unique_ptr<BIO, Liberer<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Liberer<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Certificat = std::unique_ptr<X509, Liberer<X509, X509_free>>;
using Cle = std::unique_ptr<EVP_PKEY, Liberer<EVP_PKEY, EVP_PKEY_free>>;
using Liste = std::unique_ptr<X509_CRL, Liberer<X509_CRL, X509_CRL_free>>;
using Magasin = std::unique_ptr<X509_STORE, Liberer<X509_STORE, X509_STORE_free>>;
using ContexteMagasin = std::unique_ptr<X509_STORE_CTX, Liberer<X509_STORE_CTX, X509_STORE_CTX_free>>;

// A stack of certificates that are not its own (only the stack is released) ...
struct LibererPileVue {
  void operator()(STACK_OF(X509)* p) const { sk_X509_free(p); }
};
using PileVue = std::unique_ptr<STACK_OF(X509), LibererPileVue>;
// ... and one that owns its certificates.
struct LibererPileCertificats {
  void operator()(STACK_OF(X509)* p) const { sk_X509_pop_free(p, X509_free); }
};
using PileCertificats = std::unique_ptr<STACK_OF(X509), LibererPileCertificats>;

}  // namespace thelvane::cryptographie::openssl
