#include "chiffrement_cms.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "pointeurs_openssl.h"

namespace thelvane::cryptographie {

namespace {

using openssl::Bio;
using openssl::Certificat;
using openssl::Cms;
using openssl::ContexteMagasin;
using openssl::Liste;
using openssl::Magasin;
using Pile = openssl::PileCertificats;

constexpr std::size_t MAX_TEXTE = 0x7FFFFFFF;
constexpr std::size_t LG_NOM = 256;

Bio bio_lecture(std::string_view texte) {
  static const char vide = 0;
  if (texte.size() > MAX_TEXTE) return nullptr;
  return Bio(BIO_new_mem_buf(texte.empty() ? &vide : texte.data(), static_cast<int>(texte.size())));
}

Certificat premier_certificat(std::string_view pem) {
  Bio b = bio_lecture(pem);
  return Certificat(b ? PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Every certificate of the PEM text, in order; null when none decodes.
Pile certificats(std::string_view pem) {
  Pile pile(sk_X509_new_null());
  Bio b = bio_lecture(pem);
  if (!pile || !b) return nullptr;
  while (X509* c = PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr)) {
    if (sk_X509_push(pile.get(), c) <= 0) {
      X509_free(c);
      return nullptr;
    }
  }
  return sk_X509_num(pile.get()) > 0 ? std::move(pile) : nullptr;
}

bool sha1_rsa(int nid) {
  const char* nom = OBJ_nid2ln(nid);
  return nom != nullptr && std::strncmp(nom, "sha1Wit", 7) == 0;
}

bool rsa(const EVP_PKEY* cle) { return cle != nullptr && EVP_PKEY_base_id(cle) == EVP_PKEY_RSA; }

std::optional<std::string> attribut(const X509_NAME* nom, int nid) {
  char tampon[LG_NOM] = {};
  const int n = X509_NAME_get_text_by_NID(nom, nid, tampon, sizeof tampon);
  if (n < 0) return std::nullopt;
  return std::string(tampon, static_cast<std::size_t>(n) < sizeof tampon ? n : sizeof tampon - 1);
}

}  // namespace

bool envelopper_cms(std::string_view certificat_pem, std::span<const uint8_t> donnees,
                    std::vector<uint8_t>& der) {
  der.clear();
  if (donnees.size() > MAX_TEXTE) return false;
  Certificat c = premier_certificat(certificat_pem);
  STACK_OF(X509)* destinataires = sk_X509_new_null();
  if (!c || destinataires == nullptr || sk_X509_push(destinataires, c.get()) <= 0) {
    sk_X509_free(destinataires);
    return false;
  }
  static const uint8_t vide = 0;
  Bio entree(BIO_new_mem_buf(donnees.empty() ? &vide : donnees.data(), static_cast<int>(donnees.size())));
  Cms cms(entree ? CMS_encrypt(destinataires, entree.get(), EVP_aes_128_cbc(), CMS_BINARY) : nullptr);
  sk_X509_free(destinataires);
  Bio sortie(BIO_new(BIO_s_mem()));
  if (!cms || !sortie || i2d_CMS_bio(sortie.get(), cms.get()) != 1) return false;
  char* octets = nullptr;
  const long n = BIO_get_mem_data(sortie.get(), &octets);
  if (n <= 0 || octets == nullptr) return false;
  der.assign(reinterpret_cast<const uint8_t*>(octets), reinterpret_cast<const uint8_t*>(octets) + n);
  return true;
}

bool lire_certificat_chiffrement(std::string_view certificat_pem, std::time_t maintenant,
                                 InfosCertificatChiffrement& infos) {
  infos = {};
  Certificat c = premier_certificat(certificat_pem);
  if (!c) return false;
  infos.signature_sha1_rsa = sha1_rsa(X509_get_signature_nid(c.get()));
  infos.cle_rsa = rsa(X509_get0_pubkey(c.get()));
  std::time_t t = maintenant;
  infos.avant_debut = X509_cmp_time(X509_get0_notBefore(c.get()), &t) >= 0;
  infos.apres_fin = X509_cmp_time(X509_get0_notAfter(c.get()), &t) <= 0;
  int critique = -1;
  auto* usage = static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(c.get(), NID_key_usage, &critique, nullptr));
  if (usage != nullptr) {
    infos.usage_present = true;
    infos.usage_critique = critique == 1;
    infos.usage_chiffrement_cle = ASN1_BIT_STRING_get_bit(usage, 2) == 1;
    ASN1_BIT_STRING_free(usage);
  }
  const X509_NAME* sujet = X509_get_subject_name(c.get());
  infos.pays = attribut(sujet, NID_countryName);
  infos.organisation = attribut(sujet, NID_organizationName);
  infos.unite = attribut(sujet, NID_organizationalUnitName);
  if (Bio b{BIO_new(BIO_s_mem())}; b && i2a_ASN1_INTEGER(b.get(), X509_get0_serialNumber(c.get())) > 0) {
    char* p = nullptr;
    const long n = BIO_get_mem_data(b.get(), &p);
    if (n > 0 && p != nullptr) infos.numero_serie.assign(p, static_cast<std::size_t>(n));
  }
  char nom[LG_NOM] = {};
  if (X509_NAME_oneline(X509_get_issuer_name(c.get()), nom, sizeof nom) != nullptr) infos.emetteur = nom;
  return true;
}

bool lire_liste_revocation(std::string_view liste_pem, std::string_view emetteur_pem,
                           std::time_t maintenant, InfosListeRevocation& infos) {
  infos = {};
  Bio b = bio_lecture(liste_pem);
  Liste liste(b ? PEM_read_bio_X509_CRL(b.get(), nullptr, nullptr, nullptr) : nullptr);
  Certificat emetteur = premier_certificat(emetteur_pem);
  if (!liste || !emetteur) return false;
  infos.signature_sha1_rsa = sha1_rsa(X509_CRL_get_signature_nid(liste.get()));
  EVP_PKEY* cle = X509_get0_pubkey(emetteur.get());
  infos.cle_emetteur_rsa = rsa(cle);
  infos.signature_valide = cle != nullptr && X509_CRL_verify(liste.get(), cle) == 1;
  std::time_t t = maintenant;
  const ASN1_TIME* derniere = X509_CRL_get0_lastUpdate(liste.get());
  const ASN1_TIME* prochaine = X509_CRL_get0_nextUpdate(liste.get());
  infos.a_jour = derniere != nullptr && prochaine != nullptr && X509_cmp_time(derniere, &t) < 0 &&
                 X509_cmp_time(prochaine, &t) > 0;
  return true;
}

Chemin verifier_chemin(std::string_view certificat_pem, std::string_view intermediaires_pem,
                       std::string_view ancres_pem, std::string_view liste_pem,
                       std::time_t maintenant, bool avec_dates, RaisonChemin* raison) {
  if (raison != nullptr) *raison = {};
  Certificat c = premier_certificat(certificat_pem);
  Pile ancres = certificats(ancres_pem);
  if (!c || !ancres) return Chemin::illisible;
  Pile intermediaires = intermediaires_pem.empty() ? Pile(sk_X509_new_null()) : certificats(intermediaires_pem);
  Magasin magasin(X509_STORE_new());
  if (!intermediaires || !magasin) return Chemin::illisible;
  for (int i = 0; i < sk_X509_num(ancres.get()); ++i)
    if (X509_STORE_add_cert(magasin.get(), sk_X509_value(ancres.get(), i)) != 1) return Chemin::illisible;
  unsigned long drapeaux = 0;
  if (!liste_pem.empty()) {
    Bio b = bio_lecture(liste_pem);
    Liste liste(b ? PEM_read_bio_X509_CRL(b.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!liste || X509_STORE_add_crl(magasin.get(), liste.get()) != 1) return Chemin::illisible;
    drapeaux |= X509_V_FLAG_CRL_CHECK;
  }
  if (!avec_dates) drapeaux |= X509_V_FLAG_NO_CHECK_TIME;
  ContexteMagasin ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), magasin.get(), c.get(), intermediaires.get()) != 1)
    return Chemin::illisible;
  X509_STORE_CTX_set_flags(ctx.get(), drapeaux);
  if (avec_dates) X509_STORE_CTX_set_time(ctx.get(), 0, maintenant);
  const bool valide = X509_verify_cert(ctx.get()) == 1;
  if (raison != nullptr && !valide) {
    raison->code = X509_STORE_CTX_get_error(ctx.get());
    raison->texte = X509_verify_cert_error_string(raison->code);
  }
  return valide ? Chemin::valide : Chemin::refuse;
}

void charger_graine(const std::string& fichier, long maximum) {
  if (!fichier.empty()) RAND_load_file(fichier.c_str(), maximum);
}

long ecrire_graine(const std::string& fichier) {
  if (fichier.empty()) return -1;
  const long n = RAND_write_file(fichier.c_str());
  // The seed is secret: a file left readable by others by an earlier version is closed to them.
  if (n > 0 && ::chmod(fichier.c_str(), S_IRUSR | S_IWUSR) != 0) return -1;
  return n;
}

}  // namespace thelvane::cryptographie
