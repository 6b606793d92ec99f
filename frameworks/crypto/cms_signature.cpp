#include "cms_signature.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "chiffrement_cms.h"
#include "pointeurs_openssl.h"

namespace thelvane::cryptographie {

namespace {

// The flags of the card's SignedData: partial, detached, binary, no certificate, no S/MIME
// capabilities.
constexpr unsigned int FLAGS_SIGNATURE =
    CMS_PARTIAL | CMS_DETACHED | CMS_BINARY | CMS_NOCERTS | CMS_NOSMIMECAP;
// An empty SignedData that only carries certificates.
constexpr unsigned int FLAGS_CERTIFICATS = CMS_PARTIAL | CMS_NOATTR | CMS_BINARY | CMS_DETACHED;
constexpr unsigned int FLAGS_VERIFICATION = CMS_NO_SIGNER_CERT_VERIFY | CMS_DETACHED | CMS_BINARY;

using openssl::Bio;
using openssl::Certificat;
using openssl::Cle;
using openssl::Cms;
using openssl::ContexteMagasin;
using openssl::Magasin;
using Pile = openssl::PileVue;

Bio bio_lecture(std::span<const uint8_t> octets) {
  // A memory BIO over no bytes still needs a valid address.
  static const uint8_t vide = 0;
  return Bio(BIO_new_mem_buf(octets.empty() ? &vide : octets.data(), static_cast<int>(octets.size())));
}

Certificat decoder(std::span<const uint8_t> der) {
  if (der.empty() || der.size() > 0x7FFFFFFF) return nullptr;
  const unsigned char* p = der.data();
  Certificat c(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  return c;
}

// The certificates decoded last, by their DER bytes. A card's certificate comes back at every
// signature of its card session: it is decoded once (decoding a certificate sets up the library's
// key decoders, the largest part of the CMS work around a signature) and shared read-only while
// the same bytes come back. Bytes that differ in any way are decoded anew; the oldest goes first.
struct CertificatGarde {
  std::vector<uint8_t> der;
  Certificat certificat;
  Certificat substitut;  // the placeholder's certificate for this signer, made at its first CMS
};
constexpr std::size_t NB_CERTIFICATS_GARDES = 4;
constexpr std::size_t TAILLE_CERTIFICAT_GARDE_MAX = 16 * 1024;
struct CertificatsGardes {
  std::mutex verrou;
  std::vector<CertificatGarde> liste;
};
// Made once the library has started, so that they are released before the library's own cleanup
// at the program's exit (and with the framework when it is unloaded), never after it.
CertificatsGardes& certificats_gardes() {
  static const bool bibliotheque = OPENSSL_init_crypto(0, nullptr) == 1;
  (void)bibliotheque;
  static CertificatsGardes gardes;
  return gardes;
}

Certificat reference(X509* x) {
  if (x == nullptr || X509_up_ref(x) != 1) return nullptr;
  return Certificat(x);
}

// The entry of these bytes, decoded when they are new (null when they do not decode). Called
// under the lock.
CertificatGarde* entree(std::span<const uint8_t> der) {
  std::vector<CertificatGarde>& liste = certificats_gardes().liste;
  for (CertificatGarde& g : liste)
    if (std::equal(g.der.begin(), g.der.end(), der.begin(), der.end())) return &g;
  if (der.size() > TAILLE_CERTIFICAT_GARDE_MAX) return nullptr;
  Certificat c = decoder(der);
  if (!c) return nullptr;
  if (liste.size() >= NB_CERTIFICATS_GARDES) liste.erase(liste.begin());
  liste.push_back({{der.begin(), der.end()}, std::move(c), nullptr});
  return &liste.back();
}

// A reference to the certificate of these DER bytes, decoded once while they keep coming back.
Certificat decoder_certificat(std::span<const uint8_t> der) {
  {
    std::lock_guard<std::mutex> garde(certificats_gardes().verrou);
    if (CertificatGarde* g = entree(der)) return reference(g->certificat.get());
  }
  // Too large to be kept: decoded for this use alone.
  return decoder(der);
}

Cms decoder_cms(std::span<const uint8_t> der) {
  if (der.empty() || der.size() > 0x7FFFFFFF) return nullptr;
  Bio b = bio_lecture(der);
  return Cms(b ? d2i_CMS_bio(b.get(), nullptr) : nullptr);
}

bool encoder_cms(CMS_ContentInfo* cms, std::vector<uint8_t>& der) {
  const int n = i2d_CMS_ContentInfo(cms, nullptr);
  if (n <= 0) return false;
  der.resize(static_cast<std::size_t>(n));
  unsigned char* p = der.data();
  return i2d_CMS_ContentInfo(cms, &p) == n;
}

// The placeholder key: one RSA-2048 pair drawn for the life of the process.
EVP_PKEY* cle_substitut() {
  static std::once_flag une_fois;
  static EVP_PKEY* cle = nullptr;
  std::call_once(une_fois, [] { cle = EVP_RSA_gen(2048); });
  return cle;
}

// A certificate of the placeholder key whose issuer and serial number are the signer's, so that
// the SignerInfo the CMS library builds already designates the signer. It is never encoded nor
// verified (the library only matches its key with the placeholder's): it is left unsigned.
Certificat certificat_substitut(X509* signataire, EVP_PKEY* cle) {
  Certificat c(X509_new());
  if (!c || X509_set_version(c.get(), 2) != 1 ||
      X509_set_serialNumber(c.get(), X509_get_serialNumber(signataire)) != 1 ||
      X509_set_issuer_name(c.get(), X509_get_issuer_name(signataire)) != 1 ||
      X509_set_subject_name(c.get(), X509_get_issuer_name(signataire)) != 1 || X509_set_pubkey(c.get(), cle) != 1)
    return nullptr;
  return c;
}

// The signed attributes that completing the SignedData over the data would add before signing:
// the message digest (SHA-256 of the data), the content type (that of the encapsulated content)
// and the signing time (now). The signer's signature value is left empty for the card's.
bool ajouter_attributs(CMS_ContentInfo* cms, CMS_SignerInfo* si, std::span<const uint8_t> donnees) {
  static const uint8_t vide = 0;
  unsigned char condensat[EVP_MAX_MD_SIZE];
  unsigned int lg = 0;
  if (EVP_Digest(donnees.empty() ? &vide : donnees.data(), donnees.size(), condensat, &lg, EVP_sha256(), nullptr) != 1 ||
      CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, condensat, static_cast<int>(lg)) <= 0 ||
      CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, CMS_get0_eContentType(cms), -1) <= 0)
    return false;
  std::unique_ptr<ASN1_TIME, openssl::Liberer<ASN1_TIME, ASN1_TIME_free>> date(X509_gmtime_adj(nullptr, 0));
  return date && CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, date->type, date.get(), -1) > 0;
}

// The DER of a SET OF: each element's DER, in ascending order of their encodings.
bool encoder_ensemble(std::vector<std::vector<uint8_t>> elements, std::vector<uint8_t>& der) {
  std::sort(elements.begin(), elements.end());
  std::size_t contenu = 0;
  for (const auto& e : elements) contenu += e.size();
  der.clear();
  der.push_back(0x31);
  if (contenu < 0x80) {
    der.push_back(static_cast<uint8_t>(contenu));
  } else {
    uint8_t octets[8];
    int n = 0;
    for (std::size_t v = contenu; v != 0; v >>= 8) octets[n++] = static_cast<uint8_t>(v);
    der.push_back(static_cast<uint8_t>(0x80 | n));
    while (n > 0) der.push_back(octets[--n]);
  }
  for (const auto& e : elements) der.insert(der.end(), e.begin(), e.end());
  return true;
}

bool encoder_attributs_signes(CMS_SignerInfo* si, std::vector<uint8_t>& der) {
  const int n = CMS_signed_get_attr_count(si);
  if (n <= 0) return false;
  std::vector<std::vector<uint8_t>> elements;
  for (int i = 0; i < n; ++i) {
    X509_ATTRIBUTE* a = CMS_signed_get_attr(si, i);
    const int lg = a != nullptr ? i2d_X509_ATTRIBUTE(a, nullptr) : -1;
    if (lg <= 0) return false;
    std::vector<uint8_t> e(static_cast<std::size_t>(lg));
    unsigned char* p = e.data();
    if (i2d_X509_ATTRIBUTE(a, &p) != lg) return false;
    elements.push_back(std::move(e));
  }
  return encoder_ensemble(std::move(elements), der);
}

}  // namespace

struct CmsASigner::Etat {
  Cms cms;
  Certificat signataire;
  std::vector<uint8_t> attributs;
};

CmsASigner::CmsASigner(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
CmsASigner::~CmsASigner() = default;

namespace {

// The signer's certificate and the placeholder's certificate for it, both kept with the signer's
// bytes: neither is decoded nor made again while the same signer signs.
bool signataire_et_substitut(std::span<const uint8_t> der, EVP_PKEY* cle, Certificat& signataire,
                             Certificat& substitut) {
  std::lock_guard<std::mutex> garde(certificats_gardes().verrou);
  CertificatGarde* g = entree(der);
  if (g != nullptr) {
    if (!g->substitut) g->substitut = certificat_substitut(g->certificat.get(), cle);
    signataire = reference(g->certificat.get());
    substitut = reference(g->substitut.get());
  } else {
    signataire = decoder(der);
    if (signataire) substitut = certificat_substitut(signataire.get(), cle);
  }
  return signataire && substitut;
}

}  // namespace

std::unique_ptr<CmsASigner> CmsASigner::preparer(std::span<const uint8_t> donnees,
                                                 std::span<const uint8_t> certificat_der) {
  if (donnees.size() > 0x7FFFFFFF) return nullptr;
  auto etat = std::make_unique<Etat>();
  etat->cms.reset(CMS_sign(nullptr, nullptr, nullptr, nullptr, FLAGS_SIGNATURE));
  EVP_PKEY* cle = cle_substitut();
  Certificat substitut;
  if (!etat->cms || cle == nullptr || !signataire_et_substitut(certificat_der, cle, etat->signataire, substitut))
    return nullptr;
  // The structure is laid out without signing anything: the card's signature takes the empty
  // signature value's place, and every length follows from it when the CMS is encoded.
  CMS_SignerInfo* si =
      substitut ? CMS_add1_signer(etat->cms.get(), substitut.get(), cle, EVP_sha256(), FLAGS_SIGNATURE) : nullptr;
  if (si == nullptr || !ajouter_attributs(etat->cms.get(), si, donnees) ||
      !encoder_attributs_signes(si, etat->attributs))
    return nullptr;
  return std::unique_ptr<CmsASigner>(new CmsASigner(std::move(etat)));
}

std::span<const uint8_t> CmsASigner::attributs_signes() const { return etat_->attributs; }

bool CmsASigner::terminer(std::span<const uint8_t> signature, bool joindre_certificat,
                          std::vector<uint8_t>& cms) {
  if (signature.empty() || signature.size() > 0x7FFFFFFF) return false;
  STACK_OF(CMS_SignerInfo)* signataires = CMS_get0_SignerInfos(etat_->cms.get());
  CMS_SignerInfo* si = signataires != nullptr && sk_CMS_SignerInfo_num(signataires) > 0
                           ? sk_CMS_SignerInfo_value(signataires, 0)
                           : nullptr;
  ASN1_OCTET_STRING* valeur = si != nullptr ? CMS_SignerInfo_get0_signature(si) : nullptr;
  if (valeur == nullptr ||
      ASN1_STRING_set(valeur, signature.data(), static_cast<int>(signature.size())) != 1)
    return false;
  if (joindre_certificat && CMS_add1_cert(etat_->cms.get(), etat_->signataire.get()) != 1)
    return false;
  return encoder_cms(etat_->cms.get(), cms);
}

bool verifier_cms(std::span<const uint8_t> cms, std::span<const uint8_t> donnees,
                  std::span<const uint8_t> certificat_der) {
  Cms c = decoder_cms(cms);
  // The data reaches the CMS library through a pass-through filter: handed a memory BIO, the
  // library copies it and loses the copy when the SignedData names a digest it cannot set up.
  Bio memoire = bio_lecture(donnees);
  Bio contenu(memoire ? BIO_new(BIO_f_null()) : nullptr);
  if (contenu) BIO_push(contenu.get(), memoire.release());
  Certificat certificat = decoder_certificat(certificat_der);
  Pile pile(sk_X509_new_null());
  if (!c || !contenu || !certificat || !pile || sk_X509_push(pile.get(), certificat.get()) <= 0)
    return false;
  // Only a detached content is a signature of the data given.
  if (CMS_is_detached(c.get()) != 1) {
    ERR_clear_error();
    return false;
  }
  const bool ok = CMS_verify(c.get(), pile.get(), nullptr, contenu.get(), nullptr, FLAGS_VERIFICATION) == 1;
  ERR_clear_error();
  return ok;
}

AjoutCertificat ajouter_certificat_cms(std::vector<uint8_t>& cms,
                                       std::span<const uint8_t> certificat_der) {
  Certificat certificat = decoder_certificat(certificat_der);
  if (!certificat) return AjoutCertificat::certificat_illisible;
  Cms c = cms.empty() ? Cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, FLAGS_CERTIFICATS))
                      : decoder_cms(cms);
  if (!c) return AjoutCertificat::cms_illisible;
  const int type = OBJ_obj2nid(CMS_get0_type(c.get()));
  if (type != NID_pkcs7_signed && type != NID_pkcs7_enveloped) return AjoutCertificat::refuse;
  ERR_clear_error();
  if (CMS_add1_cert(c.get(), certificat.get()) != 1) {
    // A certificate already held counts as added: it stays once.
    const unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    if (ERR_GET_LIB(e) != ERR_LIB_CMS || ERR_GET_REASON(e) != CMS_R_CERTIFICATE_ALREADY_PRESENT)
      return AjoutCertificat::refuse;
  }
  std::vector<uint8_t> nouveau;
  if (!encoder_cms(c.get(), nouveau)) return AjoutCertificat::refuse;
  cms = std::move(nouveau);
  return AjoutCertificat::ajoute;
}

SignataireCms certificat_signataire_cms(std::span<const uint8_t> cms,
                                        std::vector<uint8_t>& certificat_der) {
  certificat_der.clear();
  Cms c = decoder_cms(cms);
  if (!c || OBJ_obj2nid(CMS_get0_type(c.get())) != NID_pkcs7_signed) {
    ERR_clear_error();
    return SignataireCms::cms_illisible;
  }
  STACK_OF(CMS_SignerInfo)* signataires = CMS_get0_SignerInfos(c.get());
  if (signataires == nullptr || sk_CMS_SignerInfo_num(signataires) != 1) return SignataireCms::signataires;
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signataires, 0);
  X509_ALGOR* condensat = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &condensat, nullptr);
  if (condensat == nullptr || OBJ_obj2nid(condensat->algorithm) != NID_sha256) return SignataireCms::condensat;
  openssl::PileCertificats certificats(CMS_get1_certs(c.get()));
  const int n = certificats ? sk_X509_num(certificats.get()) : 0;
  for (int i = 0; i < n; ++i) {
    X509* x = sk_X509_value(certificats.get(), i);
    if (CMS_SignerInfo_cert_cmp(si, x) != 0) continue;
    const int lg = i2d_X509(x, nullptr);
    if (lg <= 0) break;
    certificat_der.resize(static_cast<std::size_t>(lg));
    unsigned char* p = certificat_der.data();
    if (i2d_X509(x, &p) != lg) {
      certificat_der.clear();
      break;
    }
    ERR_clear_error();
    return SignataireCms::trouve;
  }
  ERR_clear_error();
  return SignataireCms::certificat_absent;
}

bool lire_certificat(std::span<const uint8_t> certificat_der, const char* oid_extension,
                     std::time_t maintenant, CertificatLu& lu) {
  lu = CertificatLu{};
  Certificat c = decoder_certificat(certificat_der);
  if (!c) return false;
  int critique = 0;
  if (auto* usage = static_cast<ASN1_BIT_STRING*>(
          X509_get_ext_d2i(c.get(), NID_key_usage, &critique, nullptr))) {
    lu.usage_non_repudiation = ASN1_BIT_STRING_get_bit(usage, 1) == 1;
    ASN1_BIT_STRING_free(usage);
  }
  std::time_t t = maintenant;
  lu.dans_validite = X509_cmp_time(X509_getm_notBefore(c.get()), &t) < 0 &&
                     X509_cmp_time(X509_getm_notAfter(c.get()), &t) > 0;
  char nom[256] = {};
  const int n = X509_NAME_get_text_by_NID(X509_get_issuer_name(c.get()), NID_commonName, nom, sizeof nom);
  if (n >= 0) {
    lu.nom_emetteur_lu = true;
    lu.nom_emetteur.assign(nom, static_cast<std::size_t>(std::min(n, 255)));
  }
  if (oid_extension != nullptr) {
    ASN1_OBJECT* objet = OBJ_txt2obj(oid_extension, 1);
    const int position = objet != nullptr ? X509_get_ext_by_OBJ(c.get(), objet, -1) : -1;
    ASN1_OBJECT_free(objet);
    X509_EXTENSION* ext = position >= 0 ? X509_get_ext(c.get(), position) : nullptr;
    ASN1_OCTET_STRING* donnees = ext != nullptr ? X509_EXTENSION_get_data(ext) : nullptr;
    if (donnees != nullptr) {
      lu.extension_trouvee = true;
      const unsigned char* p = ASN1_STRING_get0_data(donnees);
      const int lg = ASN1_STRING_length(donnees);
      // The value is a DER string (IA5, printable, UTF-8...): its characters; anything else as
      // its bytes.
      const unsigned char* q = p;
      ASN1_TYPE* valeur = d2i_ASN1_TYPE(nullptr, &q, lg);
      if (valeur != nullptr && q == p + lg && valeur->type != V_ASN1_SEQUENCE &&
          valeur->type != V_ASN1_SET && valeur->type != V_ASN1_BOOLEAN &&
          valeur->type != V_ASN1_NULL && valeur->type != V_ASN1_OBJECT) {
        const ASN1_STRING* s = valeur->value.asn1_string;
        lu.extension.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                            static_cast<std::size_t>(ASN1_STRING_length(s)));
      } else {
        lu.extension.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(lg));
      }
      ASN1_TYPE_free(valeur);
    }
  }
  ERR_clear_error();
  return true;
}

namespace {

// The verdicts without dates last given: they depend on the certificate's bytes and on the roots
// file alone, so a card's certificate is verified once while the card and the file stay the same.
struct VerdictChaine {
  std::string fichier;
  IdentiteFichier racines;
  std::vector<uint8_t> certificat;
  bool valide = false;
};
constexpr std::size_t NB_VERDICTS = 8;
std::mutex verrou_verdicts;
std::vector<VerdictChaine> verdicts;

bool chaine(std::span<const uint8_t> certificat_der, const std::string& fichier_racines_pem, bool sans_dates) {
  Certificat c = decoder_certificat(certificat_der);
  Magasin magasin(X509_STORE_new());
  ContexteMagasin contexte(X509_STORE_CTX_new());
  if (!c || !magasin || !contexte || fichier_racines_pem.empty() ||
      X509_STORE_load_file(magasin.get(), fichier_racines_pem.c_str()) != 1) {
    ERR_clear_error();
    return false;
  }
  if (sans_dates) X509_STORE_set_flags(magasin.get(), X509_V_FLAG_NO_CHECK_TIME);
  bool ok = X509_STORE_CTX_init(contexte.get(), magasin.get(), c.get(), nullptr) == 1 &&
            X509_verify_cert(contexte.get()) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace

bool verifier_chaine(std::span<const uint8_t> certificat_der, const std::string& fichier_racines_pem,
                     bool sans_dates) {
  IdentiteFichier avant;
  if (!sans_dates || !identite_fichier(fichier_racines_pem, avant))
    return chaine(certificat_der, fichier_racines_pem, sans_dates);
  {
    std::lock_guard<std::mutex> garde(verrou_verdicts);
    for (const VerdictChaine& v : verdicts)
      if (v.fichier == fichier_racines_pem && v.racines == avant &&
          std::equal(v.certificat.begin(), v.certificat.end(), certificat_der.begin(), certificat_der.end()))
        return v.valide;
  }
  const bool valide = chaine(certificat_der, fichier_racines_pem, true);
  // Kept only when the file read was the one identified before and after.
  IdentiteFichier apres;
  if (identite_fichier(fichier_racines_pem, apres) && apres == avant) {
    std::lock_guard<std::mutex> garde(verrou_verdicts);
    if (verdicts.size() >= NB_VERDICTS) verdicts.erase(verdicts.begin());
    verdicts.push_back({fichier_racines_pem, avant, {certificat_der.begin(), certificat_der.end()}, valide});
  }
  return valide;
}

}  // namespace thelvane::cryptographie
