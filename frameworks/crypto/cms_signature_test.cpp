// The card's SignedData built around a signature made elsewhere, checked here with a key the test
// draws (standing for the card), and the certificate reading and chain check over certificates
// the test issues from an authority of its own.
#include "cms_signature.h"

#include "certificats_essai.h"

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "cms_signature_fuzz.cpp"
#include <random>

namespace thelvane::cryptographie {
namespace {

using namespace essai;

class CmsSignature : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one authority and one card and must leave
  // both unchanged. The authority comes first because the card's certificate is issued from it;
  // its null issuer makes it self-signed, which the chain test needs of a root.
  static void SetUpTestSuite() {
    ac_ = new Emis;
    carte_ = new Emis;
    emettre(*ac_, "TEST AUTORITE CPS", nullptr, -3600, 86400, nullptr, nullptr);
    emettre(*carte_, "DOCTEUR ESSAI", ac_, -3600, 86400, "critical,nonRepudiation", "CPS/0012345678");
  }
  static void TearDownTestSuite() {
    delete carte_;
    delete ac_;
  }
  static Emis* ac_;
  static Emis* carte_;
  const std::vector<uint8_t> donnees_ = std::vector<uint8_t>(300, 0x41);
};
Emis* CmsSignature::ac_ = nullptr;
Emis* CmsSignature::carte_ = nullptr;

// Plays the card: signs the prepared attributes with the card's key, completes the CMS, then
// checks it through verifier_cms and again by decoding it directly with the library. Both values
// of joindre run because the certificate bag must hold one certificate or none accordingly.
TEST_F(CmsSignature, LaSignatureDeLaCarteVerifieEtDesigneSonCertificat) {
  for (const bool joindre : {false, true}) {
    auto cms = CmsASigner::preparer(donnees_, carte_->der);
    ASSERT_NE(cms, nullptr);
    ASSERT_GT(cms->attributs_signes().size(), 2u);
    // 0x31 is the DER tag of a SET. Inside a SignerInfo the same attributes carry the context tag
    // 0xA0, and a signature over that form would not verify, so the first byte tells which form
    // the card receives.
    EXPECT_EQ(cms->attributs_signes()[0], 0x31);
    std::vector<uint8_t> der;
    ASSERT_TRUE(cms->terminer(signer(carte_->cle, cms->attributs_signes()), joindre, der));
    EXPECT_TRUE(verifier_cms(der, donnees_, carte_->der));
    auto autres = donnees_;
    // One flipped bit changes the SHA-256 of the data, so the message digest attribute no longer
    // matches although the signature over the attributes is still good.
    autres[10] ^= 1;
    EXPECT_FALSE(verifier_cms(der, autres, carte_->der));

    const unsigned char* p = der.data();
    CMS_ContentInfo* c = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(OBJ_obj2nid(CMS_get0_type(c)), NID_pkcs7_signed);
    ASN1_OCTET_STRING** contenu = CMS_get0_content(c);
    EXPECT_TRUE(contenu == nullptr || *contenu == nullptr);  // detached
    STACK_OF(X509)* certs = CMS_get1_certs(c);
    // CMS_get1_certs may return null when the CMS carries no certificate, hence the test before
    // counting. The returned stack owns references, so it is released together with its elements.
    EXPECT_EQ(certs != nullptr ? sk_X509_num(certs) : 0, joindre ? 1 : 0);
    sk_X509_pop_free(certs, X509_free);
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(c), 0);
    // A result of 0 means that issuer and serial number match the card's certificate. The
    // SignerInfo belongs to the CMS, so it must be used before the CMS is freed.
    EXPECT_EQ(CMS_SignerInfo_cert_cmp(si, carte_->certificat), 0);
    CMS_ContentInfo_free(c);
  }
}

// The SignedData as the library completes it over the data with a real key (a certificate of the
// placeholder signed, the attributes added and the attributes signed by CMS_final), the signing
// time given, then the card's signature put in place: the prepared one must be the same bytes.
std::vector<uint8_t> reference(const std::vector<uint8_t>& donnees, const Emis& carte, const ASN1_TIME* date,
                               const std::vector<uint8_t>& signature) {
  // CMS_PARTIAL leaves the structure open so that the signer and a chosen signing time can be
  // added before CMS_final. CMS_BINARY prevents line-ending translation of the data, CMS_NOCERTS
  // keeps the placeholder certificate out, and CMS_NOSMIMECAP omits an attribute that would make
  // the bytes differ.
  constexpr unsigned int flags = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY | CMS_NOCERTS | CMS_NOSMIMECAP;
  std::vector<uint8_t> der;
  const unsigned char* p = carte.der.data();
  X509* signataire = d2i_X509(nullptr, &p, static_cast<long>(carte.der.size()));
  EVP_PKEY* cle = EVP_RSA_gen(2048);
  X509* c = X509_new();
  // The encoded version counts from zero, so 2 means X.509 v3.
  X509_set_version(c, 2);
  // Issuer and serial number are what the SignerInfo records to name its signer, so these two must
  // come from the card's certificate. The subject and the dates set below do not reach the output.
  X509_set_serialNumber(c, X509_get_serialNumber(signataire));
  X509_set_issuer_name(c, X509_get_issuer_name(signataire));
  X509_set_subject_name(c, X509_get_issuer_name(signataire));
  X509_gmtime_adj(X509_getm_notBefore(c), 0);
  X509_gmtime_adj(X509_getm_notAfter(c), 3600);
  // CMS_add1_signer refuses a private key that does not match the certificate's public key, so the
  // drawn key has to be installed here first.
  X509_set_pubkey(c, cle);
  X509_sign(c, cle, EVP_sha256());
  CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
  CMS_SignerInfo* si = CMS_add1_signer(cms, c, cle, EVP_sha256(), flags);
  // An empty vector may give a null pointer, which BIO_new_mem_buf refuses; a static byte with
  // length 0 stands in for it.
  static const uint8_t vide = 0;
  BIO* entree = BIO_new_mem_buf(donnees.empty() ? &vide : donnees.data(), static_cast<int>(donnees.size()));
  // The order matters: the signing time goes in before CMS_final, which would otherwise add the
  // current time, and the card's signature goes in after it, replacing the value CMS_final
  // computed. The length -1 says that date is an ASN.1 object, not raw bytes. If a step fails, der
  // stays empty and the caller's comparison fails.
  if (si != nullptr && CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, date->type, date, -1) > 0 &&
      CMS_final(cms, entree, nullptr, flags) == 1 &&
      ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), signature.data(), static_cast<int>(signature.size())) == 1) {
    // The first call measures, the second writes. i2d moves the pointer it is given past the
    // output, hence the separate q.
    const int n = i2d_CMS_ContentInfo(cms, nullptr);
    der.resize(static_cast<std::size_t>(n));
    unsigned char* q = der.data();
    i2d_CMS_ContentInfo(cms, &q);
  }
  BIO_free(entree);
  CMS_ContentInfo_free(cms);
  X509_free(c);
  EVP_PKEY_free(cle);
  X509_free(signataire);
  return der;
}

// Compares the prepared CMS byte for byte with the library's own result. The signature is supplied
// to both sides and the signing time is read back from the first, so a remaining difference can
// come only from the layout or the message digest. The sizes cover no data, one byte, a short
// message and one larger than 64 KiB.
TEST_F(CmsSignature, PrepareeSansSignerCommeLaBibliothequeLaTermine) {
  for (const std::size_t taille : {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{70000}}) {
    SCOPED_TRACE(taille);
    std::vector<uint8_t> donnees(taille);
    // The pattern wraps modulo 256: index 36 gives 252 and index 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < taille; ++i) donnees[i] = static_cast<uint8_t>(i * 7);
    auto cms = CmsASigner::preparer(donnees, carte_->der);
    ASSERT_NE(cms, nullptr);
    const std::vector<uint8_t> attributs(cms->attributs_signes().begin(), cms->attributs_signes().end());
    const std::vector<uint8_t> signature = signer(carte_->cle, attributs);
    std::vector<uint8_t> der;
    ASSERT_TRUE(cms->terminer(signature, false, der));
    if (taille > 0) {
      EXPECT_TRUE(verifier_cms(der, donnees, carte_->der));
    }
    // The signing time the preparation wrote, given to the reference.
    const unsigned char* p = der.data();
    CMS_ContentInfo* lu = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(lu, nullptr);
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(lu), 0);
    // The search returns a negative index when the attribute is absent, which must stop the test
    // before the index is used.
    const int i = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    ASSERT_GE(i, 0);
    const ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, i), 0);
    ASSERT_NE(t, nullptr);
    // The date points into lu, so lu is freed after this comparison.
    EXPECT_EQ(reference(donnees, *carte_, t->value.utctime, signature), der);
    CMS_ContentInfo_free(lu);
  }
}

// A certificate is decoded once while its bytes keep coming back: each CMS still designates the
// signer whose bytes it was given, whatever certificates came before (more of them than are kept).
TEST_F(CmsSignature, ChaqueSignataireDesigneParSesPropresOctets) {
  constexpr int N = 6;
  Emis cartes[N];
  for (int i = 0; i < N; ++i) {
    const std::string nom = "DOCTEUR " + std::to_string(i);
    const std::string serie = "CPS/000000000" + std::to_string(i);
    // With no issuer given, each certificate is its own issuer. The issuer name read back further
    // down therefore identifies which certificate was really decoded.
    emettre(cartes[i], nom.c_str(), nullptr, -3600, 86400, "critical,nonRepudiation", serie.c_str());
  }
  // Going through all six pushes earlier certificates out; returning to 0 reads one that was
  // displaced, 5 twice in a row reads one just used, and 2 comes back after a long gap.
  for (const int i : {0, 1, 2, 3, 4, 5, 0, 5, 5, 2}) {
    SCOPED_TRACE(i);
    const Emis& carte = cartes[i];
    // The next card, wrapping round: for card 5 it is card 0. It has its own key, name and serial
    // number, so it must fail both the verification and the identity comparison.
    const Emis& autre = cartes[(i + 1) % N];
    auto cms = CmsASigner::preparer(donnees_, carte.der);
    ASSERT_NE(cms, nullptr);
    std::vector<uint8_t> der;
    ASSERT_TRUE(cms->terminer(signer(carte.cle, cms->attributs_signes()), false, der));
    EXPECT_TRUE(verifier_cms(der, donnees_, carte.der));
    EXPECT_FALSE(verifier_cms(der, donnees_, autre.der));
    const unsigned char* p = der.data();
    CMS_ContentInfo* c = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(c, nullptr);
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(c), 0);
    EXPECT_EQ(CMS_SignerInfo_cert_cmp(si, carte.certificat), 0);
    EXPECT_NE(CMS_SignerInfo_cert_cmp(si, autre.certificat), 0);
    CMS_ContentInfo_free(c);
    CertificatLu lu;
    ASSERT_TRUE(lire_certificat(carte.der, "1.2.250.1.71.1.2.3", std::time(nullptr), lu));
    EXPECT_EQ(lu.nom_emetteur, "DOCTEUR " + std::to_string(i));
    EXPECT_EQ(lu.extension, "CPS/000000000" + std::to_string(i));
    // The same bytes with one more byte behind them are other bytes: read as such.
    std::vector<uint8_t> allonge = carte.der;
    // The decoder stops at the end of the first DER structure, so the trailing zero does not
    // prevent reading and the name is the same.
    allonge.push_back(0);
    EXPECT_TRUE(lire_certificat(allonge, nullptr, std::time(nullptr), lu));
    EXPECT_EQ(lu.nom_emetteur, "DOCTEUR " + std::to_string(i));
  }
}

// The authority's key signs the correct attributes, so the message digest still matches and the
// RSA check alone has to refuse. The second case keeps the first 20 bytes of the DER, which no
// longer decode.
TEST_F(CmsSignature, UneAutreCleNeVerifiePas) {
  auto cms = CmsASigner::preparer(donnees_, carte_->der);
  ASSERT_NE(cms, nullptr);
  std::vector<uint8_t> der;
  ASSERT_TRUE(cms->terminer(signer(ac_->cle, cms->attributs_signes()), false, der));
  EXPECT_FALSE(verifier_cms(der, donnees_, carte_->der));
  EXPECT_FALSE(verifier_cms(std::vector<uint8_t>(der.begin(), der.begin() + 20), donnees_, carte_->der));
}

TEST_F(CmsSignature, PreparationRefuseUnCertificatIllisible) {
  // Read as DER, 0x30 0x30 announces a SEQUENCE of 48 bytes, but 38 remain out of 40, so decoding
  // fails.
  EXPECT_EQ(CmsASigner::preparer(donnees_, std::vector<uint8_t>(40, 0x30)), nullptr);
  EXPECT_EQ(CmsASigner::preparer(donnees_, {}), nullptr);
}

// The first call starts from an empty vector and creates the SignedData, the second repeats the
// same certificate and still answers ajoute, the third adds another. The count of 2 shows that the
// repeat was not stored.
TEST_F(CmsSignature, AjoutDeCertificatUneSeuleFois) {
  std::vector<uint8_t> cms;
  EXPECT_EQ(ajouter_certificat_cms(cms, carte_->der), AjoutCertificat::ajoute);
  EXPECT_EQ(ajouter_certificat_cms(cms, carte_->der), AjoutCertificat::ajoute);
  EXPECT_EQ(ajouter_certificat_cms(cms, ac_->der), AjoutCertificat::ajoute);
  const unsigned char* p = cms.data();
  CMS_ContentInfo* c = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms.size()));
  ASSERT_NE(c, nullptr);
  STACK_OF(X509)* certs = CMS_get1_certs(c);
  EXPECT_EQ(sk_X509_num(certs), 2);
  sk_X509_pop_free(certs, X509_free);
  CMS_ContentInfo_free(c);
  std::vector<uint8_t> abime{1, 2, 3};
  // The first byte, 1, is the tag of a BOOLEAN where a ContentInfo starts with a SEQUENCE.
  EXPECT_EQ(ajouter_certificat_cms(abime, carte_->der), AjoutCertificat::cms_illisible);
  // The CMS is readable here, so the answer must blame the certificate: 0x30 0x00 is an empty
  // SEQUENCE without any certificate field.
  EXPECT_EQ(ajouter_certificat_cms(cms, std::vector<uint8_t>{0x30, 0x00}), AjoutCertificat::certificat_illisible);
}

TEST_F(CmsSignature, LectureDuCertificat) {
  CertificatLu lu;
  ASSERT_TRUE(lire_certificat(carte_->der, "1.2.250.1.71.1.2.3", std::time(nullptr), lu));
  EXPECT_TRUE(lu.usage_non_repudiation);
  EXPECT_TRUE(lu.dans_validite);
  EXPECT_EQ(lu.nom_emetteur, "TEST AUTORITE CPS");
  EXPECT_TRUE(lu.extension_trouvee);
  EXPECT_EQ(lu.extension, "CPS/0012345678");
  // Two days ahead is 172800 seconds, past the card's end of validity at 86400. Dates outside the
  // range do not make the reading fail; they just clear dans_validite.
  ASSERT_TRUE(lire_certificat(carte_->der, "1.2.250.1.71.1.2.3", std::time(nullptr) + 2 * 86400, lu));
  EXPECT_FALSE(lu.dans_validite);
  // The same lu is reused after a card that set both flags, so the false values below also show
  // that each reading resets the earlier result.
  ASSERT_TRUE(lire_certificat(ac_->der, "1.2.250.1.71.1.2.3", std::time(nullptr), lu));
  EXPECT_FALSE(lu.usage_non_repudiation);
  EXPECT_FALSE(lu.extension_trouvee);
  // Well-formed DER, a SEQUENCE holding the INTEGER 0, but not the structure of a certificate.
  EXPECT_FALSE(lire_certificat(std::vector<uint8_t>{0x30, 0x03, 0x02, 0x01, 0x00}, nullptr, 0, lu));
}

TEST_F(CmsSignature, ChaineVerifieeContreLesRacinesDuFichier) {
  thelvane::test::DossierTemporaire dossier;
  const std::string racines = dossier.chemin() + "/racines.pem";
  FILE* f = std::fopen(racines.c_str(), "w");
  ASSERT_NE(f, nullptr);
  PEM_write_X509(f, ac_->certificat);
  std::fclose(f);
  EXPECT_TRUE(verifier_chaine(carte_->der, racines, false));
  // Another authority of the same name does not vouch for it.
  Emis autre;
  // Same name but a newly drawn key: the issuer lookup by name can succeed, and the signature
  // check has to refuse.
  emettre(autre, "TEST AUTORITE CPS", nullptr, -3600, 86400, nullptr, nullptr);
  const std::string autres = dossier.chemin() + "/autres.pem";
  f = std::fopen(autres.c_str(), "w");
  PEM_write_X509(f, autre.certificat);
  std::fclose(f);
  EXPECT_FALSE(verifier_chaine(carte_->der, autres, false));
  EXPECT_FALSE(verifier_chaine(carte_->der, dossier.chemin() + "/absent.pem", false));
  EXPECT_FALSE(verifier_chaine(carte_->der, "", false));
  // An expired card: refused with the dates, accepted without them.
  Emis perimee;
  // Valid from two hours ago until one hour ago, and issued by the right authority, so the dates
  // are the one reason to refuse it.
  emettre(perimee, "DOCTEUR ESSAI", ac_, -7200, -3600, "nonRepudiation", nullptr);
  EXPECT_FALSE(verifier_chaine(perimee.der, racines, false));
  EXPECT_TRUE(verifier_chaine(perimee.der, racines, true));
  // The verdict kept for the card follows the roots file: the other authority renamed over it,
  // then the right one again.
  EXPECT_TRUE(verifier_chaine(carte_->der, racines, true));
  // A rename puts a different file, with its own inode, behind the same path. The verdict obtained
  // just before must not be reused.
  ASSERT_EQ(std::rename(autres.c_str(), racines.c_str()), 0);
  EXPECT_FALSE(verifier_chaine(carte_->der, racines, true));
  const std::string nouvelles = dossier.chemin() + "/nouvelles.pem";
  f = std::fopen(nouvelles.c_str(), "w");
  PEM_write_X509(f, ac_->certificat);
  std::fclose(f);
  ASSERT_EQ(std::rename(nouvelles.c_str(), racines.c_str()), 0);
  EXPECT_TRUE(verifier_chaine(carte_->der, racines, true));
  EXPECT_FALSE(verifier_chaine(autre.der, racines, true)) << "another certificate, its own verdict";
}

// The harness over its seeds: a certificate, a CMS, each through its readers.
TEST(CmsSignatureGraines, LesGrainesPassentParLeHarnais) {
  const auto graines = thelvane::test::graines_du_dossier(std::string(GRAINES_CRYPTO) + "/cms_signature_fuzz");
  // An empty or misplaced seed directory would let the loop run zero times and the test pass
  // without exercising anything.
  ASSERT_GE(graines.size(), 4u);
  for (const std::string& g : graines)
    cms_signature_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
}

// The harness's readers over damaged certificates and CMS: cut, bytes changed, split anywhere.
TEST_F(CmsSignature, LecteursSurDonneesAbimees) {
  auto cms = CmsASigner::preparer(donnees_, carte_->der);
  ASSERT_NE(cms, nullptr);
  std::vector<uint8_t> der;
  ASSERT_TRUE(cms->terminer(signer(carte_->cle, cms->attributs_signes()), true, der));
  // The fixed seed makes each run produce the same 600 inputs, so a failure can be replayed.
  std::mt19937 alea(34);
  for (int essai = 0; essai < 600; ++essai) {
    // Even turns damage the certificate, odd turns the CMS. Cutting happens on multiples of 3, so
    // both kinds get cut: turn 0 a certificate, turn 3 a CMS. The + 1 allows any length from empty
    // to whole.
    std::vector<uint8_t> entree = essai % 2 == 0 ? carte_->der : der;
    if (essai % 3 == 0) entree.resize(alea() % (entree.size() + 1));
    for (int n = static_cast<int>(alea() % 4); n > 0 && !entree.empty(); --n)
      entree[alea() % entree.size()] = static_cast<uint8_t>(alea());
    // The harness takes its reader and split point from this byte. With 0x83 the low three bits
    // give reader 3 and the high five give 16, so 310 remaining bytes split after 16 * 310 / 31 =
    // 160. Nothing is expected of the answers; the test passes if no reader crashes or aborts.
    entree.insert(entree.begin(), static_cast<uint8_t>(alea()));
    cms_signature_fuzz::exercer(entree.data(), entree.size());
  }
}

}  // namespace
}  // namespace thelvane::cryptographie
