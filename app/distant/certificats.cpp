/*
 * Decodes DER certificates with OpenSSL, copies texts from them into the caller's buffers, and
 * computes one-shot digests. Each certificate reader decodes the bytes afresh, builds its whole
 * text in a string, and only then hands it to the bounded copy, so a failure on the way leaves the
 * output untouched. The one-line name takes an already decoded name and applies its own fitting
 * rule. What outlives a call is the registered identifier of the card type and one digest buffer
 * per algorithm and thread.
 */
#include "certificats.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Lets the readers return early on any failure without freeing the certificate by hand.
struct LibererX509 {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, LibererX509>;

X509Ptr decoder(const uint8_t* der, int64_t longueur) {
  // The LONG_MAX test matters where long has 32 bits: the cast below would otherwise change the
  // length.
  if (der == nullptr || longueur <= 0 || longueur > LONG_MAX) return nullptr;
  const unsigned char* p = der;
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(longueur)));
}

// Copies the text with its terminator when it fits.
bool copier(std::string_view texte, char* sortie, std::size_t taille) {
  // The comparison keeps one byte for the terminator: "CDE-CPE" has 7 characters, so it fits a
  // buffer of 8 and not one of 7.
  if (sortie == nullptr || texte.size() >= taille) return false;
  std::memcpy(sortie, texte.data(), texte.size());
  sortie[texte.size()] = '\0';
  return true;
}

// The name in RFC 2253 order, bytes of 0x80 and above unescaped, leading blanks removed.
std::string nom_rfc2253(const X509_NAME* nom) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  std::string texte;
  // The indent of 1 puts a blank in front of the text; the trimming below takes it off, and a name
  // without entries ends up empty.
  if (X509_NAME_print_ex(bio, nom, 1, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
    char* donnees = nullptr;
    const long n = BIO_get_mem_data(bio, &donnees);
    if (n > 0 && donnees != nullptr) texte.assign(donnees, static_cast<std::size_t>(n));
  }
  // The memory read above belongs to the BIO, so the text has to be copied before this call.
  BIO_free(bio);
  const std::size_t debut = texte.find_first_not_of(' ');
  return debut == std::string::npos ? std::string() : texte.substr(debut);
}

// The raw bytes of the first commonName entry (empty when there is none).
std::string nom_commun(const X509_NAME* nom) {
  // Searching from -1 includes entry 0; when several common names exist, the first in stored order
  // wins.
  const int i = X509_NAME_get_index_by_NID(nom, NID_commonName, -1);
  if (i < 0) return {};
  const ASN1_STRING* v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nom, i));
  if (v == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                     static_cast<std::size_t>(ASN1_STRING_length(v)));
}

// One entry "<short name>=<value>".
std::string entree(const X509_NAME_ENTRY* e) {
  const ASN1_OBJECT* objet = X509_NAME_ENTRY_get_object(e);
  const int nid = OBJ_obj2nid(objet);
  const char* court = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
  std::string texte;
  if (court != nullptr) {
    texte = court;
  } else {
    char pointe[80];
    i2t_ASN1_OBJECT(pointe, sizeof pointe, objet);
    texte = pointe;
  }
  texte += '=';
  const ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
  const auto* o = ASN1_STRING_get0_data(v);
  const int n = ASN1_STRING_length(v);
  // A GeneralString holding 4-byte characters whose three high bytes are zero: one byte each.
  bool large = ASN1_STRING_type(v) == V_ASN1_GENERALSTRING && n > 0 && n % 4 == 0;
  // One group with a non-zero high byte is enough to have the value copied byte for byte.
  for (int i = 0; large && i < n; i += 4) large = o[i] == 0 && o[i + 1] == 0 && o[i + 2] == 0;
  // For a wide value of 8 bytes, 00 00 00 41 00 00 00 42, the loop reads indexes 3 and 7 and
  // appends "AB".
  for (int i = large ? 3 : 0; i < n; i += large ? 4 : 1) texte += static_cast<char>(o[i]);
  return texte;
}

// The total length and the third byte decide: 0A 01 02 gives index 2, "CDE-CPE", while a length
// other than 3 or an index past the table gives "CPX".
const char* texte_type_carte(const ASN1_OCTET_STRING* valeur) {
  static constexpr const char* kTypes[] = {"CPS", "CPF", "CDE-CPE", "CPA"};
  if (valeur == nullptr || ASN1_STRING_length(valeur) != 3) return "CPX";
  const uint8_t octet = ASN1_STRING_get0_data(valeur)[2];
  return octet < std::size(kTypes) ? kTypes[octet] : "CPX";
}

// The identifier is looked up before being created because OpenSSL refuses to register the same
// one twice; the static runs this once, even with several threads.
int nid_type_carte() {
  static const int nid = [] {
    int n = OBJ_txt2nid("1.2.250.1.71.1.2.2");
    if (n == NID_undef) n = OBJ_create("1.2.250.1.71.1.2.2", "GipCardType", "GipCardType");
    return n;
  }();
  return nid;
}

// `tampon` must hold a full digest, since EVP_Digest is given no capacity. A null input is
// digested as the empty text whatever its length says; null comes back when the digest fails.
uint8_t* condenser(const EVP_MD* md, const uint8_t* octets, std::size_t longueur,
                   uint8_t* condensat, uint8_t* tampon) {
  uint8_t* sortie = condensat != nullptr ? condensat : tampon;
  static constexpr uint8_t kRien = 0;
  if (EVP_Digest(octets != nullptr ? octets : &kRien, octets != nullptr ? longueur : 0, sortie,
                 nullptr, md, nullptr) != 1)
    return nullptr;
  return sortie;
}

}  // namespace

int32_t Certificat_LireSujet(const uint8_t* der, int64_t longueur, char* sujet,
                             std::size_t taille_sujet, char* nom, std::size_t taille_nom) {
  const X509Ptr x = decoder(der, longueur);
  if (!x) return 1;
  const X509_NAME* n = X509_get_subject_name(x.get());
  const std::string texte = nom_rfc2253(n);
  const std::string cn = nom_commun(n);
  // Both texts are checked before either is copied; otherwise a common name that does not fit
  // would leave the subject already overwritten.
  if (texte.size() >= taille_sujet || cn.size() >= taille_nom || sujet == nullptr ||
      nom == nullptr)
    return 1;
  copier(texte, sujet, taille_sujet);
  copier(cn, nom, taille_nom);
  return 0;
}

int32_t Certificat_LireEmetteur(const uint8_t* der, int64_t longueur, char* emetteur,
                                std::size_t taille) {
  const X509Ptr x = decoder(der, longueur);
  if (!x) return 1;
  return copier(nom_rfc2253(X509_get_issuer_name(x.get())), emetteur, taille) ? 0 : 1;
}

int32_t Certificat_LireNumeroSerie(const uint8_t* der, int64_t longueur, char* numero,
                                   std::size_t taille) {
  const X509Ptr x = decoder(der, longueur);
  if (!x) return 1;
  // Serial numbers can be longer than a 64-bit integer, hence the big number.
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x.get()), nullptr);
  char* dec = bn != nullptr ? BN_bn2dec(bn) : nullptr;
  const bool ok = dec != nullptr && copier(dec, numero, taille);
  // Both release calls accept null, so success and failure share them; the copy is already made.
  OPENSSL_free(dec);
  BN_free(bn);
  return ok ? 0 : 1;
}

int32_t Certificat_TypeCarte(const uint8_t* der, int64_t longueur, char* type, std::size_t taille) {
  // Checked against the longest type rather than the actual one: a buffer of 4 is refused even for
  // "CPS", so the answer does not depend on the card.
  if (taille < kTailleTypeCarte) return 1;
  const X509Ptr x = decoder(der, longueur);
  if (!x) return 1;
  // A missing extension is not an error: the index is negative, the value null, and the text "CPX"
  // with result 0.
  const int i = X509_get_ext_by_NID(x.get(), nid_type_carte(), -1);
  const ASN1_OCTET_STRING* valeur =
      i < 0 ? nullptr : X509_EXTENSION_get_data(X509_get_ext(x.get(), i));
  return copier(texte_type_carte(valeur), type, taille) ? 0 : 1;
}

char* Certificat_NomSurUneLigne(const X509_NAME* nom, char* tampon, int taille) {
  std::string texte;
  if (nom == nullptr) {
    texte = "NO X509_NAME";
    if (tampon != nullptr)
      texte = texte.substr(0, taille > 0 ? static_cast<std::size_t>(taille - 1) : 0);
  } else {
    for (int i = 0; i < X509_NAME_entry_count(nom); ++i) {
      std::string suite = texte;
      if (i > 0) suite += ',';
      suite += entree(X509_NAME_get_entry(nom, i));
      // With the caller's buffer, only whole entries that leave room to spare.
      if (tampon != nullptr &&
          suite.size() + 1 >= static_cast<std::size_t>(taille > 0 ? taille : 0))
        break;
      texte = std::move(suite);
    }
  }
  if (tampon == nullptr) {
    auto* bloc = static_cast<char*>(OPENSSL_malloc(texte.size() + 1));
    if (bloc == nullptr) {
      ERR_raise(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
      return nullptr;
    }
    std::memcpy(bloc, texte.data(), texte.size());
    bloc[texte.size()] = '\0';
    return bloc;
  }
  // Not even the terminator has room here, so the buffer is returned unwritten.
  if (taille <= 0) return tampon;
  std::memcpy(tampon, texte.data(), texte.size());
  tampon[texte.size()] = '\0';
  return tampon;
}

// Each algorithm has its own thread buffer, so a SHA-1 and a SHA-256 result obtained with a null
// `condensat` can be held together.
uint8_t* SHA1_Calculer(const uint8_t* octets, std::size_t longueur, uint8_t* condensat) {
  thread_local uint8_t tampon[20];
  return condenser(EVP_sha1(), octets, longueur, condensat, tampon);
}
uint8_t* SHA256_Calculer(const uint8_t* octets, std::size_t longueur, uint8_t* condensat) {
  thread_local uint8_t tampon[32];
  return condenser(EVP_sha256(), octets, longueur, condensat, tampon);
}
uint8_t* SHA384_Calculer(const uint8_t* octets, std::size_t longueur, uint8_t* condensat) {
  thread_local uint8_t tampon[48];
  return condenser(EVP_sha384(), octets, longueur, condensat, tampon);
}
uint8_t* SHA512_Calculer(const uint8_t* octets, std::size_t longueur, uint8_t* condensat) {
  // Has to stay as large as the digest, here 64 bytes; the same holds for the buffers of the other
  // three.
  thread_local uint8_t tampon[64];
  return condenser(EVP_sha512(), octets, longueur, condensat, tampon);
}
