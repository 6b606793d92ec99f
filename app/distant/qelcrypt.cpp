/*
 * Encrypts a file for one recipient certificate, opens signed S/MIME messages, checks a
 * certificate against CA files and an optional revocation list, and reads two facts from DER
 * certificates, all through OpenSSL. The helpers of the first anonymous namespace own OpenSSL
 * objects through unique_ptr, so an early return frees what was built so far. Two process-wide
 * variables link the calls: the last verification error, reset and filled by a certificate check,
 * and the list of roots, which must be set before an extraction to replace the default pair.
 * Neither is locked, so calls that touch them must not overlap. The encrypting, extracting and
 * checking functions turn exceptions into their failure codes.
 */
#include "qelcrypt.h"

#include <fcntl.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "chemins.h"
#include "profils.h"

namespace {

// Reset when a certificate check starts, then set by the verify callback or the CRL stage. A check
// that returns -1 and leaves 0 here failed before any verdict, for instance on an unreadable
// certificate or CRL file.
long derniere_erreur = 0;

// Built on first call, so it is usable whatever the order of static initialisation. An empty list
// selects the default pair in ExtrairePKCS7.
std::vector<std::string>& racines() {
  static std::vector<std::string> r;
  return r;
}

// The free function is a template argument, so the deleter holds no state, and unique_ptr runs it
// only on a non-null pointer.
template <typename T, void (*F)(T*)>
struct Liberer {
  void operator()(T* p) const { F(p); }
};
using Bio = std::unique_ptr<BIO, Liberer<BIO, BIO_free_all>>;
using Cert = std::unique_ptr<X509, Liberer<X509, X509_free>>;
using Crl = std::unique_ptr<X509_CRL, Liberer<X509_CRL, X509_CRL_free>>;
using Magasin = std::unique_ptr<X509_STORE, Liberer<X509_STORE, X509_STORE_free>>;
using Contexte = std::unique_ptr<X509_STORE_CTX, Liberer<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Pkcs7 = std::unique_ptr<PKCS7, Liberer<PKCS7, PKCS7_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Liberer<CMS_ContentInfo, CMS_ContentInfo_free>>;
// Frees the certificates as well as the stack, so each certificate pushed on a Pile must bring a
// reference of its own.
void liberer_pile(STACK_OF(X509) * p) { sk_X509_pop_free(p, X509_free); }
using Pile = std::unique_ptr<STACK_OF(X509), Liberer<STACK_OF(X509), liberer_pile>>;

void echec(int ligne, const char* message) { Crypto_TracerErreur("qelcrypt", ligne, message); }

// The caller owns the result, which is null both when the file cannot be opened and when it is not
// DER.
X509* lire_der(const char* chemin) {
  Bio b(BIO_new_file(chemin, "rb"));
  return b ? d2i_X509_bio(b.get(), nullptr) : nullptr;
}

// Case matters: "ac.PEM" is not taken as PEM here and goes through the DER attempt first, then the
// single-certificate PEM fallback of charger_ac.
bool termine_pem(const std::string& nom) {
  return nom.size() >= 4 && nom.compare(nom.size() - 4, 4, ".pem") == 0;
}

// A CA file as PEM (name ending in ".pem": every certificate it holds) or DER.
bool charger_ac(X509_STORE* magasin, const std::string& chemin) {
  if (termine_pem(chemin)) {
    // The lookup belongs to the store, which is why it is neither wrapped nor freed here.
    X509_LOOKUP* l = X509_STORE_add_lookup(magasin, X509_LOOKUP_file());
    return l != nullptr && X509_LOOKUP_load_file(l, chemin.c_str(), X509_FILETYPE_PEM) == 1;
  }
  Cert x(lire_der(chemin.c_str()));
  if (!x) {
    // A ".cer" file may still hold PEM.
    Bio b(BIO_new_file(chemin.c_str(), "rb"));
    // The file is opened afresh because the DER attempt has already consumed its stream. Only the
    // first certificate of the PEM text is taken.
    if (b) x.reset(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
  }
  // The store takes its own reference, so x can be released on return.
  return x && X509_STORE_add_cert(magasin, x.get()) == 1;
}

// OpenSSL calls this while it verifies a chain. The value of ok must go back unchanged: returning
// 1 for a problem would make OpenSSL accept the faulty chain.
int rappel_verification(int ok, X509_STORE_CTX* ctx) {
  if (ok == 0) {
    derniere_erreur = X509_STORE_CTX_get_error(ctx);
    std::fprintf(stderr, "Error: %s\n", Certificat_TexteErreur(derniere_erreur));
  }
  return ok;
}

// The configured folder wins; otherwise the folder stands beside the profile. A profile "/a/b.ini"
// gives "/a/Certificats", and a bare "b.ini" gives "./Certificats". Trailing slashes are dropped
// because the caller appends "/" and a file name.
std::string dossier_certificats() {
  std::string d = Ini_LireCle(Ini_SectionRepertoires(), "Certificats", "", Chemin_ProfilPrincipal());
  if (d.empty()) {
    std::string p = Chemin_ProfilPrincipal();
    const std::size_t barre = p.rfind('/');
    d = (barre == std::string::npos ? std::string(".") : p.substr(0, barre)) + "/Certificats";
  }
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// A subject without a common name yields -1 and so an empty string, for which the extraction picks
// a numbered name. The buffer limits the text to 255 bytes.
std::string nom_commun(X509* x) {
  char cn[256] = {};
  const int n = X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, cn, sizeof cn);
  return n > 0 ? std::string(cn, static_cast<std::size_t>(n)) : std::string();
}

bool ecrire_der(X509* x, const std::string& chemin) {
  Bio b(BIO_new_file(chemin.c_str(), "wb"));
  return b && i2d_X509_bio(b.get(), x) == 1;
}

}  // namespace

// Printing also empties OpenSSL's error queue, so the reasons of one failure do not reappear in
// the next report.
void Crypto_TracerErreur(const char* source, int ligne, const char* texte) {
  std::fprintf(stderr, "** %s:%i %s\n", source, ligne, texte);
  ERR_print_errors_fp(stderr);
}

int32_t Crypto_InitialiserAleatoire(int32_t octets) {
  // The result is the number of bytes read, so a positive count passes even if it is below the one
  // asked for.
  return RAND_load_file("/dev/urandom", octets) > 0 ? 1 : 0;
}

const char* Certificat_TexteErreur(long code) {
  // Codes in this set get OpenSSL's own text, the others a numbered one: 44, which the CRL stage
  // can set, gives "error number 44".
  if (code == 0 || (code >= 2 && code <= 34) || code == 50) return X509_verify_cert_error_string(code);
  // One static buffer serves such texts, so the next call with an unlisted code overwrites it:
  // copy the text to keep it.
  static char texte[100];
  std::snprintf(texte, sizeof texte, "error number %ld", code);
  return texte;
}

long DerniereErreurCertificat() { return derniere_erreur; }

// Works byte by byte, so a two-byte UTF-8 letter becomes "__". With "../../etc/passwd" the slashes
// first give ".._.._etc_passwd", then the leading dot is replaced, which gives "_._.._etc_passwd";
// the loop stops there because the front is no longer a dot.
std::string QelCrypt_NomFichier(const std::string& nom_commun) {
  std::string n;
  for (unsigned char c : nom_commun) {
    if (n.size() >= 255) break;
    // Explicit ranges keep the result independent of the locale.
    const bool sur = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == ' ' || c == '.' || c == '-' || c == '_';
    n.push_back(sur ? static_cast<char>(c) : '_');
  }
  while (!n.empty() && n.front() == '.') n.front() = '_';
  // "///" becomes "___", which names nothing; the empty result tells the caller to choose another
  // name.
  if (n.find_first_not_of("_ ") == std::string::npos) return {};
  return n;
}

// The whole CMS structure is built in memory before the output is opened, so a bad certificate, an
// unreadable input or a failed encryption creates no output file.
int32_t ChiffrerPKCS7(const char* entree, const char* sortie, const char* certificat) {
  try {
    Cert x(certificat != nullptr ? lire_der(certificat) : nullptr);
    if (!x) {
      echec(__LINE__, "Error Encrypting Data");
      return -1;
    }
    int32_t code = 0;
    // X509_cmp_current_time gives a negative value for a past date, a positive one for a future
    // date and 0 for a date it cannot read. A notAfter of yesterday gives -1, hence -10. The end
    // date is tested first, so it decides when both dates are wrong.
    const int apres = X509_cmp_current_time(X509_get0_notAfter(x.get()));
    const int avant = X509_cmp_current_time(X509_get0_notBefore(x.get()));
    if (apres < 0) code = -10;
    else if (apres == 0) code = -14;
    else if (avant > 0) code = -9;
    else if (avant == 0) code = -13;
    if (code != 0) {
      echec(__LINE__, "Error Encrypting Data");
      return code;
    }
    Bio in(BIO_new_file(entree, "rb"));
    Pile destinataires(sk_X509_new_null());
    if (!in || !destinataires || sk_X509_push(destinataires.get(), x.get()) == 0) {
      echec(__LINE__, "Error Encrypting Data");
      return -1;
    }
    // Pushing copies only the pointer, while both x and the Pile free the certificate at scope
    // exit, hence a second reference. It is taken after the push succeeded: an earlier one would
    // leak if the push failed.
    X509_up_ref(x.get());
    // CMS_BINARY keeps the bytes as they are; without it line ends would be rewritten to CRLF and
    // a binary file altered.
    Cms cms(CMS_encrypt(destinataires.get(), in.get(), EVP_aes_128_cbc(), CMS_BINARY));
    if (!cms) {
      echec(__LINE__, "Error Encrypting Data");
      return -1;
    }
    Bio out(BIO_new_file(sortie, "wb"));
    if (!out || i2d_CMS_bio(out.get(), cms.get()) != 1) {
      echec(__LINE__, "Error Encrypting Data");
      return -1;
    }
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

void QelCrypt_DefinirRacines(const std::vector<std::string>& fichiers) { racines() = fichiers; }

// The steps run in a fixed order: read, check the type, load the roots, verify into memory, save
// the certificates, write the content. Each return before the verification leaves the certificates
// unsaved.
int32_t ExtrairePKCS7(const char* message, const char* contenu, const char* prefixe) {
  try {
    Bio in(message != nullptr ? BIO_new_file(message, "rb") : nullptr);
    // Opening truncates the file at once, so a refused message cannot leave an earlier content
    // there.
    Bio out(contenu != nullptr ? BIO_new_file(contenu, "wb") : nullptr);
    if (!in || !out) {
      std::fprintf(stderr, "Error creating BIO objects\n");
      return 1;
    }
    // Set for a message whose content stands apart from its signature, and left null when the
    // PKCS#7 object holds the content itself. The Bio below takes ownership of it.
    BIO* detache = nullptr;
    Pkcs7 p7(SMIME_read_PKCS7(in.get(), &detache));
    Bio contenu_detache(detache);
    if (!p7) {
      ERR_print_errors_fp(stderr);
      std::fprintf(stderr, "Error reading PKCS#7 object\n");
      return 1;
    }
    // The d member read further down is a union, and its sign field is meaningful only for this
    // type.
    if (!PKCS7_type_is_signed(p7.get())) {
      std::fprintf(stderr, "Error: PKCS#7 object not signed\n");
      return 1;
    }
    // The insurers' roots.
    Magasin magasin(X509_STORE_new());
    if (!magasin) return 1;
    std::vector<std::string> liste = racines();
    if (liste.empty()) {
      const std::string d = dossier_certificats();
      liste = {d + "/ACAMC.cer", d + "/RootAMC.cer"};
    }
    // One usable root is enough: if only the second of the two default files loads, the count is 1
    // and verification goes on.
    int chargees = 0;
    for (const std::string& r : liste) chargees += charger_ac(magasin.get(), r) ? 1 : 0;
    if (chargees == 0) {
      echec(__LINE__, "Error reading the CA file");
      return 1;
    }
    // Verified into memory first: the content file receives only a verified content.
    Bio memoire(BIO_new(BIO_s_mem()));
    // The null certificate list makes OpenSSL take the signer's certificate from the message
    // itself, and its chain must then end in the store filled above.
    if (!memoire || PKCS7_verify(p7.get(), nullptr, magasin.get(), contenu_detache.get(),
                                 memoire.get(), PKCS7_BINARY) != 1) {
      echec(__LINE__, "Error verifying the PKCS#7 signature");
      return 1;
    }
    // Borrowed from p7, so neither the stack nor its certificates are freed here.
    STACK_OF(X509)* certs = p7->d.sign != nullptr ? p7->d.sign->cert : nullptr;
    for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i) {
      X509* x = sk_X509_value(certs, i);
      std::string nom = QelCrypt_NomFichier(nom_commun(x));
      // The position replaces an unusable name: the third certificate (i = 2) becomes "cert2". Two
      // certificates with the same name share a path, and the later one overwrites the earlier.
      if (nom.empty()) nom = "cert" + std::to_string(i % 1000);
      const std::string chemin = std::string(prefixe != nullptr ? prefixe : "") + nom + ".cer";
      ecrire_der(x, chemin);
    }
    char* donnees = nullptr;
    // The pointer leads into the buffer of memoire, without a copy, so memoire must live until the
    // write is done. An empty content gives n = 0: nothing is written and the result is still 0.
    const long n = BIO_get_mem_data(memoire.get(), &donnees);
    if (n > 0 && BIO_write(out.get(), donnees, static_cast<int>(n)) != n) {
      ERR_print_errors_fp(stderr);
      std::fprintf(stderr, "Error writing PKCS#7 object\n");
      return 1;
    }
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

namespace {

// Shared body of the two public checks, which differ only in ancres_systeme. Files are loaded
// first, then the chain is verified, then the CRL is examined if one is given; the first failure
// ends the check with -1.
int32_t charger_magasin(const char* certificat, const char* fichier_ac, const char* autres_ac,
                        const char* crl, bool ancres_systeme) {
  try {
    derniere_erreur = 0;
    Crypto_InitialiserAleatoire(1024);
    Cert x(certificat != nullptr ? lire_der(certificat) : nullptr);
    if (!x) {
      echec(__LINE__, "Error reading client certificate file");
      return -1;
    }
    Magasin magasin(X509_STORE_new());
    if (!magasin) {
      echec(__LINE__, "Error creating X509_STORE_CTX object");
      return -1;
    }
    // Must come before X509_STORE_CTX_init, which copies the callback from the store into the
    // context.
    X509_STORE_set_verify_cb(magasin.get(), rappel_verification);
    // A null path becomes an empty one, which fails to load: a CA file is required even when the
    // system's anchors are used.
    const std::string ac = fichier_ac != nullptr ? fichier_ac : "";
    if (!charger_ac(magasin.get(), ac)) {
      echec(__LINE__, "Error reading the CA file");
      return -1;
    }
    // A failure here is reported but not fatal, since the CA file is already in the store.
    if (ancres_systeme && X509_STORE_set_default_paths(magasin.get()) != 1)
      echec(__LINE__, "Error loading the system-wide CA certificates");
    if (!termine_pem(ac) && autres_ac != nullptr) {
      std::string liste = autres_ac;
      std::size_t debut = 0;
      // "a.cer+b.cer;;c.cer" loads three files, the empty item being skipped. With <= an empty
      // list or a final separator gives one last empty item, after which debut passes the size and
      // the loop ends.
      while (debut <= liste.size()) {
        std::size_t fin = liste.find_first_of("+;", debut);
        if (fin == std::string::npos) fin = liste.size();
        const std::string nom = liste.substr(debut, fin - debut);
        if (!nom.empty() && !charger_ac(magasin.get(), nom)) {
          echec(__LINE__, "Error reading the CAx file");
          return -1;
        }
        debut = fin + 1;
      }
    }
    Contexte ctx(X509_STORE_CTX_new());
    if (!ctx) {
      echec(__LINE__, "Error creating X509_STORE_CTX object");
      return -1;
    }
    // The null last argument means that no untrusted intermediates are offered: each authority of
    // the chain must come from the store.
    if (X509_STORE_CTX_init(ctx.get(), magasin.get(), x.get(), nullptr) != 1) {
      echec(__LINE__, "Error initializing verification context");
      return -1;
    }
    if (X509_verify_cert(ctx.get()) != 1) {
      // Covers a failure that did not go through the callback.
      if (derniere_erreur == 0) derniere_erreur = X509_STORE_CTX_get_error(ctx.get());
      echec(__LINE__, "Error verifying the certificate");
      return -1;
    }
    // The verdict goes beside the errors, on the error stream: the program's standard output
    // belongs to the headless program's own answers.
    std::fputs("Certificate verified correctly!\n", stderr);
    if (crl == nullptr || crl[0] == '\0') return 0;

    Bio b(BIO_new_file(crl, "rb"));
    Crl liste(b ? d2i_X509_CRL_bio(b.get(), nullptr) : nullptr);
    if (!liste) {
      echec(__LINE__, "Error reading CRL file");
      return -1;
    }
    long code = 0;
    const ASN1_TIME* derniere = X509_CRL_get0_lastUpdate(liste.get());
    // A missing date counts as unreadable (0, code 15). A positive value means that the list is
    // dated in the future, code 11.
    const int d = derniere != nullptr ? X509_cmp_current_time(derniere) : 0;
    if (d > 0) code = 11;
    else if (d == 0) code = 15;
    else if (X509_NAME_cmp(X509_CRL_get_issuer(liste.get()), X509_get_issuer_name(x.get())) != 0)
      code = 44;
    // The next update is optional, and without it the list does not expire here. A verdict found
    // here replaces the earlier one: a foreign list (44) that has also expired reports 12.
    if (const ASN1_TIME* prochaine = X509_CRL_get0_nextUpdate(liste.get())) {
      const int p = X509_cmp_current_time(prochaine);
      if (p < 0) code = 12;
      else if (p == 0) code = 16;
    }
    // The list must be signed by the certificate's issuer, found in the verified chain.
    if (code == 0) {
      STACK_OF(X509)* chaine = X509_STORE_CTX_get0_chain(ctx.get());
      // The chain starts with the certificate itself, so its issuer is at index 1. A chain of one
      // is a self-signed certificate, which is its own issuer.
      X509* emetteur = chaine != nullptr && sk_X509_num(chaine) > 1 ? sk_X509_value(chaine, 1)
                                                                    : x.get();
      EVP_PKEY* cle = X509_get0_pubkey(emetteur);
      if (cle == nullptr || X509_CRL_verify(liste.get(), cle) != 1) code = X509_V_ERR_CRL_SIGNATURE_FAILURE;
    }
    if (code == 0) {
      X509_REVOKED* revoque = nullptr;
      // Compared with 1 because OpenSSL also returns 2, for an entry that takes a certificate off
      // the list, which is not a revocation.
      if (X509_CRL_get0_by_serial(liste.get(), &revoque, X509_get_serialNumber(x.get())) == 1)
        code = 23;
    }
    if (code != 0) {
      derniere_erreur = code;
      echec(__LINE__, "Error verifying the certificate vs the CRL");
      return -1;
    }
    std::fputs("Certificate verified correctly vs the CRL!\n", stderr);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

int32_t ChargerMagasinCertificats(const char* certificat, const char* fichier_ac,
                                  const char* autres_ac, const char* crl) {
  return charger_magasin(certificat, fichier_ac, autres_ac, crl, true);
}

int32_t ChargerMagasinCertificatsRacines(const char* certificat, const char* fichier_ac,
                                         const char* autres_ac, const char* crl) {
  return charger_magasin(certificat, fichier_ac, autres_ac, crl, false);
}

int32_t Certificat_PermetSignature(const uint8_t* der, int64_t longueur) {
  // The upper limit keeps the cast to long exact even where long has 32 bits.
  if (der == nullptr || longueur <= 0 || longueur > INT32_MAX) return 0;
  // d2i_X509 moves the pointer it receives, so it works on a copy.
  const unsigned char* p = der;
  Cert x(d2i_X509(nullptr, &p, static_cast<long>(longueur)));
  if (!x) return 0;
  int critique = 0;
  auto* usage = static_cast<ASN1_BIT_STRING*>(
      X509_get_ext_d2i(x.get(), NID_key_usage, &critique, nullptr));
  if (usage == nullptr) return 1;
  // Bits are numbered from the top of the byte: digitalSignature is 128 and nonRepudiation 64, so
  // 64 or more means that at least one is set. A usage of keyCertSign alone gives 4 and is
  // refused.
  const bool signe = usage->length > 0 && usage->data[0] >= 64;
  ASN1_BIT_STRING_free(usage);
  return signe ? 1 : 0;
}

// The buffer is left untouched when no URI matches, and the result is still 0, so the caller
// should preset url to an empty string. A null url or a zero size only tests the parsing.
int32_t Certificat_LireUrlCRL(const uint8_t* der, int64_t longueur, char* url, std::size_t taille) {
  if (der == nullptr || longueur <= 0 || longueur > INT32_MAX) return 1;
  const unsigned char* p = der;
  Cert x(d2i_X509(nullptr, &p, static_cast<long>(longueur)));
  if (!x) return 1;
  auto* points = static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(x.get(), NID_crl_distribution_points, nullptr, nullptr));
  if (points == nullptr) return 0;
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    DIST_POINT* dp = sk_DIST_POINT_value(points, i);
    // Type 0 carries full names; the other form is a name relative to the issuer, with no URI in
    // it. A point may also have no name at all.
    if (dp->distpoint == nullptr || dp->distpoint->type != 0) continue;
    GENERAL_NAMES* noms = dp->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(noms); ++j) {
      GENERAL_NAME* n = sk_GENERAL_NAME_value(noms, j);
      if (n->type != GEN_URI) continue;
      const auto* u = n->d.uniformResourceIdentifier;
      const std::string texte(reinterpret_cast<const char*>(u->data), static_cast<std::size_t>(u->length));
      if (texte.size() >= 7 && (texte.starts_with("ldap://") || texte.starts_with("http://"))) {
        if (url != nullptr && taille != 0) {
          // One byte is kept for the terminator: a buffer of 8 receives at most 7 characters, and
          // a longer URL is cut.
          const std::size_t n_copie = std::min(texte.size(), taille - 1);
          std::memcpy(url, texte.data(), n_copie);
          url[n_copie] = '\0';
        }
        break;
      }
    }
  }
  CRL_DIST_POINTS_free(points);
  return 0;
}
