/*
 * Decodes PEM certificates and revocation lists, envelopes data as CMS, judges certificate paths
 * and keeps the random seed file, all through OpenSSL. Text goes once into a PemDecode, whose
 * decoded objects the reading, enveloping and path functions borrow; the overloads taking text
 * build temporary PemDecodes and forward to these. JugementChemin takes its own references from
 * them, stores a verdict reached without dates, and later compares dates to it or validates
 * afresh. The file identities and the seed routines stand apart and work with plain system calls.
 * Failures come back as false, null, -1 or an unreadable verdict, not as exceptions of this code's
 * own.
 */
#include "chiffrement_cms.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "pointeurs_openssl.h"

namespace thelvane::cryptographie {

namespace {

// The bytes of the generator's state written back to the seed file, as many as a load reads.
constexpr std::size_t LG_GRAINE_ECRITE = 1024;

using openssl::Bio;
using openssl::Certificat;
using openssl::Cms;
using openssl::ContexteMagasin;
using openssl::Liste;
using openssl::Magasin;
using Pile = openssl::PileCertificats;

// The largest int: OpenSSL takes these lengths as int, and a larger size would turn negative in
// the cast, which BIO_new_mem_buf reads as "measure with strlen".
constexpr std::size_t MAX_TEXTE = 0x7FFFFFFF;
// Room for the terminating zero included, so a name or attribute keeps at most 255 characters.
constexpr std::size_t LG_NOM = 256;

// The memory BIO reads the caller's bytes in place without copying them, so the text must outlive
// it. An empty view may carry a null pointer, which BIO_new_mem_buf refuses; pointing at a static
// byte with length 0 gives a valid BIO that is at its end at once.
Bio bio_lecture(std::string_view texte) {
  static const char vide = 0;
  if (texte.size() > MAX_TEXTE) return nullptr;
  return Bio(BIO_new_mem_buf(texte.empty() ? &vide : texte.data(), static_cast<int>(texte.size())));
}

// Every certificate of the PEM text, in order; null when none decodes.
Pile certificats(std::string_view pem) {
  Pile pile(sk_X509_new_null());
  Bio b = bio_lecture(pem);
  if (!pile || !b) return nullptr;
  // The PEM reader skips blocks of other kinds, so a list among the certificates does no harm. The
  // loop ends at the end of the text or at the first certificate that fails to decode: those
  // before it are kept, those after it are not read.
  while (X509* c = PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr)) {
    // The stack owns a certificate once the push succeeds; until then it must be freed here.
    if (sk_X509_push(pile.get(), c) <= 0) {
      X509_free(c);
      return nullptr;
    }
  }
  return sk_X509_num(pile.get()) > 0 ? std::move(pile) : nullptr;
}

// Compares the first seven characters of the algorithm's long name, so "sha1WithRSAEncryption" and
// "sha1WithRSA" both match, while "sha256WithRSAEncryption" and "ecdsa-with-SHA1" do not.
bool sha1_rsa(int nid) {
  const char* nom = OBJ_nid2ln(nid);
  return nom != nullptr && std::strncmp(nom, "sha1Wit", 7) == 0;
}

bool rsa(const EVP_PKEY* cle) { return cle != nullptr && EVP_PKEY_base_id(cle) == EVP_PKEY_RSA; }

// Gives the first entry of that kind in the name. A negative length means there is none, which
// stays distinct from an entry that is present but empty. The length is capped at 255 so that the
// string cannot run past the buffer.
std::optional<std::string> attribut(const X509_NAME* nom, int nid) {
  char tampon[LG_NOM] = {};
  const int n = X509_NAME_get_text_by_NID(nom, nid, tampon, sizeof tampon);
  if (n < 0) return std::nullopt;
  return std::string(tampon, static_cast<std::size_t>(n) < sizeof tampon ? n : sizeof tampon - 1);
}

}  // namespace

struct PemDecode::Objets {
  // Tells an empty text from one that decodes to nothing: JugementChemin takes the first as "none
  // given" and the second as unreadable.
  bool vide = false;
  Pile certificats;  // null when none decodes
  Liste liste;
  // Borrowed: the pointer lives as long as this object, and a caller that keeps it longer must
  // take a reference.
  X509* premier() const { return certificats ? sk_X509_value(certificats.get(), 0) : nullptr; }
};

PemDecode::PemDecode(std::string_view texte) : objets_(std::make_unique<Objets>()) {
  objets_->vide = texte.empty();
  objets_->certificats = certificats(texte);
  // A second BIO, since the certificate scan has consumed the first. The text is not needed once
  // both scans are done.
  Bio b = bio_lecture(texte);
  if (b) objets_->liste.reset(PEM_read_bio_X509_CRL(b.get(), nullptr, nullptr, nullptr));
}
PemDecode::~PemDecode() = default;
bool PemDecode::vide() const { return objets_->vide; }
bool PemDecode::certificat() const { return objets_->premier() != nullptr; }
bool PemDecode::liste() const { return objets_->liste != nullptr; }

void preparer_bibliotheque() { OPENSSL_init_crypto(0, nullptr); }

bool envelopper_cms(const PemDecode& certificat, std::span<const uint8_t> donnees, std::vector<uint8_t>& der) {
  // Cleared before any check, so that every false return leaves the caller with empty bytes rather
  // than those of an earlier call.
  der.clear();
  if (donnees.size() > MAX_TEXTE) return false;
  X509* c = certificat.objets().premier();
  openssl::PileVue destinataires(sk_X509_new_null());
  // Pushed without taking a reference: the certificate still belongs to the PemDecode.
  if (c == nullptr || !destinataires || sk_X509_push(destinataires.get(), c) <= 0) return false;
  static const uint8_t vide = 0;
  Bio entree(BIO_new_mem_buf(donnees.empty() ? &vide : donnees.data(), static_cast<int>(donnees.size())));
  // CMS_BINARY keeps the library from translating line ends as it would for text.
  Cms cms(entree ? CMS_encrypt(destinataires.get(), entree.get(), EVP_aes_128_cbc(), CMS_BINARY) : nullptr);
  if (!cms) return false;
  // Encoded straight into the caller's bytes: sized first, then written.
  const int n = i2d_CMS_ContentInfo(cms.get(), nullptr);
  if (n <= 0) return false;
  der.resize(static_cast<std::size_t>(n));
  // The encoder moves the pointer it is given past what it writes, hence a copy and not der's own
  // pointer.
  unsigned char* p = der.data();
  if (i2d_CMS_ContentInfo(cms.get(), &p) != n) {
    der.clear();
    return false;
  }
  return true;
}

bool envelopper_cms(std::string_view certificat_pem, std::span<const uint8_t> donnees,
                    std::vector<uint8_t>& der) {
  return envelopper_cms(PemDecode(certificat_pem), donnees, der);
}

// X509_cmp_time gives -1 for a date at or before the time, 1 for a later one and 0 for one it
// cannot read. Counting 0 in both tests makes an unreadable date fall outside the period. With a
// validity of 100 to 200, time 100 is inside (-1 for the start) and time 200 is already past the
// end (-1 for the end). On false, `infos` is left untouched.
bool dater_certificat(const PemDecode& certificat, std::time_t maintenant, InfosCertificatChiffrement& infos) {
  X509* c = certificat.objets().premier();
  if (c == nullptr) return false;
  std::time_t t = maintenant;
  infos.avant_debut = X509_cmp_time(X509_get0_notBefore(c), &t) >= 0;
  infos.apres_fin = X509_cmp_time(X509_get0_notAfter(c), &t) <= 0;
  return true;
}

bool lire_certificat_chiffrement(const PemDecode& certificat, std::time_t maintenant,
                                 InfosCertificatChiffrement& infos) {
  infos = {};
  X509* c = certificat.objets().premier();
  if (c == nullptr) return false;
  infos.signature_sha1_rsa = sha1_rsa(X509_get_signature_nid(c));
  infos.cle_rsa = rsa(X509_get0_pubkey(c));
  dater_certificat(certificat, maintenant, infos);
  int critique = -1;
  // Null when the extension is absent, appears twice or does not decode; the three usage fields
  // then all stay false.
  auto* usage = static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(c, NID_key_usage, &critique, nullptr));
  if (usage != nullptr) {
    infos.usage_present = true;
    infos.usage_critique = critique == 1;
    // Bits count from the most significant one: digitalSignature is 0, nonRepudiation 1,
    // keyEncipherment 2.
    infos.usage_chiffrement_cle = ASN1_BIT_STRING_get_bit(usage, 2) == 1;
    ASN1_BIT_STRING_free(usage);
  }
  const X509_NAME* sujet = X509_get_subject_name(c);
  infos.pays = attribut(sujet, NID_countryName);
  infos.organisation = attribut(sujet, NID_organizationName);
  infos.unite = attribut(sujet, NID_organizationalUnitName);
  // The digits lie inside the BIO with no terminating zero, so they are copied by length before it
  // is freed. A serial number of 7 reads "07". If the writing fails the field stays empty and the
  // function still succeeds.
  if (Bio b{BIO_new(BIO_s_mem())}; b && i2a_ASN1_INTEGER(b.get(), X509_get0_serialNumber(c)) > 0) {
    char* p = nullptr;
    const long n = BIO_get_mem_data(b.get(), &p);
    if (n > 0 && p != nullptr) infos.numero_serie.assign(p, static_cast<std::size_t>(n));
  }
  char nom[LG_NOM] = {};
  if (X509_NAME_oneline(X509_get_issuer_name(c), nom, sizeof nom) != nullptr) infos.emetteur = nom;
  return true;
}

bool lire_certificat_chiffrement(std::string_view certificat_pem, std::time_t maintenant,
                                 InfosCertificatChiffrement& infos) {
  return lire_certificat_chiffrement(PemDecode(certificat_pem), maintenant, infos);
}

// A list without a next update counts as out of date, and so does one with an unreadable date,
// since the result 0 fails both strict comparisons.
bool liste_a_jour(const PemDecode& liste, std::time_t maintenant) {
  X509_CRL* l = liste.objets().liste.get();
  if (l == nullptr) return false;
  std::time_t t = maintenant;
  const ASN1_TIME* derniere = X509_CRL_get0_lastUpdate(l);
  const ASN1_TIME* prochaine = X509_CRL_get0_nextUpdate(l);
  return derniere != nullptr && prochaine != nullptr && X509_cmp_time(derniere, &t) < 0 &&
         X509_cmp_time(prochaine, &t) > 0;
}

// True says that both texts decoded, not that the list is good: a wrong signature or an outdated
// list shows only in the fields, which the caller must test.
bool lire_liste_revocation(const PemDecode& liste, const PemDecode& emetteur, std::time_t maintenant,
                           InfosListeRevocation& infos) {
  infos = {};
  X509_CRL* l = liste.objets().liste.get();
  X509* e = emetteur.objets().premier();
  if (l == nullptr || e == nullptr) return false;
  infos.signature_sha1_rsa = sha1_rsa(X509_CRL_get_signature_nid(l));
  EVP_PKEY* cle = X509_get0_pubkey(e);
  infos.cle_emetteur_rsa = rsa(cle);
  infos.signature_valide = cle != nullptr && X509_CRL_verify(l, cle) == 1;
  infos.a_jour = liste_a_jour(liste, maintenant);
  return true;
}

bool lire_liste_revocation(std::string_view liste_pem, std::string_view emetteur_pem,
                           std::time_t maintenant, InfosListeRevocation& infos) {
  return lire_liste_revocation(PemDecode(liste_pem), PemDecode(emetteur_pem), maintenant, infos);
}

// Holds references of its own to all it uses, so the PemDecodes given to the constructor may be
// destroyed once it returns, as the temporaries of verifier_chemin are.
struct JugementChemin::Etat {
  bool lisible = false;
  Certificat certificat;
  Pile intermediaires;  // the certificates' own references
  Magasin magasin;
  Liste liste;          // null without a list
  // The verdict without dates, and the chain it found.
  Chemin verdict = Chemin::illisible;
  RaisonChemin raison;
  Pile chaine;

  // The validation at the time given (`avec_dates`) or without dates.
  Chemin valider(std::time_t maintenant, bool avec_dates, RaisonChemin* r, Pile* chaine_trouvee) const {
    if (r != nullptr) *r = {};
    // A context serves one validation, so each call makes its own and leaves the stored state
    // unchanged.
    ContexteMagasin ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), magasin.get(), certificat.get(), intermediaires.get()) != 1)
      return Chemin::illisible;
    // This flag checks revocation for the end certificate alone, not for the rest of the chain;
    // one list could not answer for every issuer.
    unsigned long drapeaux = liste ? X509_V_FLAG_CRL_CHECK : 0;
    if (!avec_dates) drapeaux |= X509_V_FLAG_NO_CHECK_TIME;
    X509_STORE_CTX_set_flags(ctx.get(), drapeaux);
    if (avec_dates) X509_STORE_CTX_set_time(ctx.get(), 0, maintenant);
    const bool valide = X509_verify_cert(ctx.get()) == 1;
    if (r != nullptr && !valide) {
      r->code = X509_STORE_CTX_get_error(ctx.get());
      r->texte = X509_verify_cert_error_string(r->code);
    }
    // get1 takes references for the caller, so the chain outlives the context.
    if (valide && chaine_trouvee != nullptr) chaine_trouvee->reset(X509_STORE_CTX_get1_chain(ctx.get()));
    return valide ? Chemin::valide : Chemin::refuse;
  }

  // Every certificate of the chain found and the list strictly within their periods.
  bool dans_les_dates(std::time_t maintenant) const {
    // Mirrors the library's own date tests, with 0 again counted as a failure, over the whole
    // chain, anchor included. A false here is not a verdict: it only sends a_l_instant to the full
    // validation.
    std::time_t t = maintenant;
    if (!chaine) return false;
    for (int i = 0; i < sk_X509_num(chaine.get()); ++i) {
      X509* c = sk_X509_value(chaine.get(), i);
      if (X509_cmp_time(X509_get0_notBefore(c), &t) >= 0 || X509_cmp_time(X509_get0_notAfter(c), &t) <= 0)
        return false;
    }
    if (!liste) return true;
    const ASN1_TIME* prochaine = X509_CRL_get0_nextUpdate(liste.get());
    return X509_cmp_time(X509_CRL_get0_lastUpdate(liste.get()), &t) < 0 && prochaine != nullptr &&
           X509_cmp_time(prochaine, &t) > 0;
  }
};

namespace {

// A new reference to a certificate.
X509* reference(X509* c) { return X509_up_ref(c) == 1 ? c : nullptr; }

}  // namespace

// Each early return leaves `lisible` false, which makes every later a_l_instant answer unreadable.
// Intermediates or a list may be empty, but a text that is given and does not decode stops the
// construction, so a damaged list cannot pass for no list.
JugementChemin::JugementChemin(const PemDecode& certificat, const PemDecode& intermediaires,
                               const PemDecode& ancres, const PemDecode& liste)
    : etat_(std::make_unique<Etat>()) {
  Etat& e = *etat_;
  X509* c = certificat.objets().premier();
  const auto& a = ancres.objets().certificats;
  if (c == nullptr || !a) return;
  e.certificat.reset(reference(c));
  e.intermediaires.reset(sk_X509_new_null());
  e.magasin.reset(X509_STORE_new());
  if (!e.certificat || !e.intermediaires || !e.magasin) return;
  if (!intermediaires.vide()) {
    const auto& i = intermediaires.objets().certificats;
    if (!i) return;
    for (int n = 0; n < sk_X509_num(i.get()); ++n) {
      X509* r = reference(sk_X509_value(i.get(), n));
      if (r == nullptr) return;
      // The stack frees its certificates' references along with itself, so each one pushed needs
      // its own; a failed push leaves that reference to be released here.
      if (sk_X509_push(e.intermediaires.get(), r) <= 0) {
        X509_free(r);
        return;
      }
    }
  }
  for (int n = 0; n < sk_X509_num(a.get()); ++n)
    if (X509_STORE_add_cert(e.magasin.get(), sk_X509_value(a.get(), n)) != 1) return;
  if (!liste.vide()) {
    X509_CRL* l = liste.objets().liste.get();
    // The store takes its own reference to the list; the further one taken here belongs to
    // `liste`.
    if (l == nullptr || X509_STORE_add_crl(e.magasin.get(), l) != 1 || X509_CRL_up_ref(l) != 1) return;
    e.liste.reset(l);
  }
  e.lisible = true;
  e.verdict = e.valider(0, false, &e.raison, &e.chaine);
}

JugementChemin::~JugementChemin() = default;

Chemin JugementChemin::a_l_instant(std::time_t maintenant, bool avec_dates, RaisonChemin* raison) const {
  const Etat& e = *etat_;
  if (!e.lisible) {
    if (raison != nullptr) *raison = {};
    return Chemin::illisible;
  }
  if (!avec_dates) {
    if (raison != nullptr) *raison = e.raison;
    return e.verdict;
  }
  // The quick way out confirms a valid path and nothing else. If a date fails, the library may
  // still find another chain that is valid at that time, and a refusal needs its exact error code,
  // so both go through the full validation.
  if (e.verdict == Chemin::valide && e.dans_les_dates(maintenant)) {
    if (raison != nullptr) *raison = {};
    return Chemin::valide;
  }
  return e.valider(maintenant, true, raison, nullptr);
}

Chemin verifier_chemin(std::string_view certificat_pem, std::string_view intermediaires_pem,
                       std::string_view ancres_pem, std::string_view liste_pem,
                       std::time_t maintenant, bool avec_dates, RaisonChemin* raison) {
  return JugementChemin(PemDecode(certificat_pem), PemDecode(intermediaires_pem), PemDecode(ancres_pem),
                        PemDecode(liste_pem))
      .a_l_instant(maintenant, avec_dates, raison);
}

namespace {
bool identite(const struct stat& st, IdentiteFichier& i) {
  // Size and times identify contents only for regular files; a directory, pipe or device is turned
  // down.
  if (!S_ISREG(st.st_mode)) return false;
  // Filled by position: the values must follow the order of IdentiteFichier's fields.
  i = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
       st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  return true;
}
}  // namespace

bool identite_fichier(const std::string& chemin, IdentiteFichier& i) {
  struct stat st {};
  return ::stat(chemin.c_str(), &st) == 0 && identite(st, i);
}

// Describes the file actually open, even if its path has since been given to another one.
bool identite_descripteur(int fd, IdentiteFichier& i) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && identite(st, i);
}

// The seed file is read and written with plain calls: the generator's own file routines add a
// stat, a test of the file's kind and a second change of its rights to every invoice ciphered.
void charger_graine(const std::string& fichier, long maximum) {
  // A negative maximum cast to an unsigned size would ask for an enormous buffer.
  if (fichier.empty() || maximum <= 0) return;
  const int fd = ::open(fichier.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<uint8_t> octets(static_cast<std::size_t>(maximum));
  std::size_t lus = 0;
  // A read may return fewer bytes than asked, so it goes on until the buffer is full, the file
  // ends or an error comes; an interrupted call is retried. Bytes read before an error are still
  // mixed in.
  while (lus < octets.size()) {
    const ssize_t n = ::read(fd, octets.data() + lus, octets.size() - lus);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lus += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (lus > 0) RAND_add(octets.data(), static_cast<int>(lus), static_cast<double>(lus));
  // Unlike a plain memset, this wipe is not dropped by the optimizer although the buffer is not
  // read again.
  OPENSSL_cleanse(octets.data(), octets.size());
}

long ecrire_graine(const std::string& fichier) {
  if (fichier.empty()) return -1;
  uint8_t octets[LG_GRAINE_ECRITE];
  // Drawn before the file is opened, so a generator failure leaves the existing seed as it was.
  if (RAND_priv_bytes(octets, sizeof octets) != 1) return -1;
  long ecrits = -1;
  // The mode applies only when the file is created, hence the fchmod for one that exists. Without
  // O_TRUNC an existing file is overwritten in place, and anything beyond the first 1024 bytes
  // remains.
  const int fd = ::open(fichier.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  // The seed is secret: a file left readable by others by an earlier version is closed to them.
  if (fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0) {
    std::size_t faits = 0;
    while (faits < sizeof octets) {
      const ssize_t n = ::write(fd, octets + faits, sizeof octets - faits);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      faits += static_cast<std::size_t>(n);
    }
    // All or nothing: the result is 1024 or -1, even when part of the seed was written.
    ecrits = faits == sizeof octets ? static_cast<long>(faits) : -1;
  }
  // A write error may surface only at close, so a failed close cancels the success.
  if (fd >= 0 && ::close(fd) != 0) ecrits = -1;
  OPENSSL_cleanse(octets, sizeof octets);
  return ecrits;
}

}  // namespace thelvane::cryptographie
