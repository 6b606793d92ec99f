// Reading of the insurer cipher certificate for its four fleet-tracking components. Dates come
// from the certificate's own time fields: a UTCTime holds AAMMJJ (read as 20AA), a
// GeneralizedTime AAAAMMJJ; both give 8 digits.
#include "suivi_parc/certificat_amo.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace kob {

namespace {

// The serial text is cut after it is built, whereas the issuer limit sizes a buffer of 120
// characters whose last one is the terminator.
constexpr std::size_t LG_SERIE_MAX = 120;
constexpr std::size_t LG_EMETTEUR_MAX = 119;

// Takes only the leading digits and drops the time: a UTCTime of 260315120000Z gives 20260315. The
// length is checked before the digits are copied, so a null or too short field gives an empty
// text.
std::string date_8(const ASN1_TIME* t) {
  if (t == nullptr) return {};
  const auto* d = reinterpret_cast<const char*>(ASN1_STRING_get0_data(t));
  const int n = ASN1_STRING_length(t);
  if (ASN1_STRING_type(t) == V_ASN1_UTCTIME) return n >= 6 ? "20" + std::string(d, 6) : std::string();
  return n >= 8 ? std::string(d, 8) : std::string();
}

}  // namespace

// The fields are filled as they are read, so a false return can leave the dates already set; use
// the result only on true.
bool lire_certificat_amo(const std::string& chemin, CertificatAmo* infos) {
  if (infos == nullptr) return false;
  std::unique_ptr<BIO, decltype(&BIO_free)> fichier(BIO_new_file(chemin.c_str(), "rb"), &BIO_free);
  if (fichier == nullptr) return false;
  std::unique_ptr<X509, decltype(&X509_free)> c(
      PEM_read_bio_X509(fichier.get(), nullptr, nullptr, nullptr), &X509_free);
  if (c == nullptr) return false;
  infos->fin = date_8(X509_get0_notAfter(c.get()));
  infos->debut = date_8(X509_get0_notBefore(c.get()));
  std::unique_ptr<BIO, decltype(&BIO_free)> texte(BIO_new(BIO_s_mem()), &BIO_free);
  if (texte == nullptr || i2a_ASN1_INTEGER(texte.get(), X509_get0_serialNumber(c.get())) < 0)
    return false;
  // The octets belong to the memory BIO, hence the copy into the string before `texte` is
  // released.
  char* octets = nullptr;
  const long n = BIO_get_mem_data(texte.get(), &octets);
  infos->numero_serie.assign(octets, static_cast<std::size_t>(n > 0 ? n : 0));
  if (infos->numero_serie.size() > LG_SERIE_MAX) infos->numero_serie.resize(LG_SERIE_MAX);
  // X509_NAME_oneline cuts the text to the size given and terminates it, so a long issuer is
  // shortened, not refused.
  char emetteur[LG_EMETTEUR_MAX + 1] = {};
  X509_NAME_oneline(X509_get_issuer_name(c.get()), emetteur, sizeof emetteur);
  infos->emetteur = emetteur;
  return true;
}

}  // namespace kob
