#pragma once
// Test support of the signed assertions: a CPS card of the PKCS#11 module stand-in whose
// signature key is made for the case and whose certificate, issued by the test authority, has
// the subject the test chooses; that certificate in PEM for xmlsec1, which checks the
// assertions as a reader nobody here wrote.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "essai_cps_test.h"

namespace essai_assertions {

// A certificate for the public key of `cle`, subject "C=FR, O=<o>, OU=signature, CN=<cn>" in
// UTF-8, GipCardType 0 (CPS), issued and signed by the authority (PEM certificate and key).
// Answers its DER bytes and writes its PEM into `pem_sortie`.
inline std::vector<uint8_t> forger_certificat(EVP_PKEY* cle, const std::string& ac,
                                              const std::string& cle_ac, const std::string& o,
                                              const std::string& cn, const std::string& pem_sortie) {
  auto lire_x509 = [](const std::string& chemin) {
    std::FILE* f = std::fopen(chemin.c_str(), "rb");
    X509* x = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f != nullptr) std::fclose(f);
    return x;
  };
  X509* a = lire_x509(ac);
  std::FILE* fk = std::fopen(cle_ac.c_str(), "rb");
  EVP_PKEY* k = fk != nullptr ? PEM_read_PrivateKey(fk, nullptr, nullptr, nullptr) : nullptr;
  if (fk != nullptr) std::fclose(fk);
  std::vector<uint8_t> der;
  if (cle != nullptr && a != nullptr && k != nullptr) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 77);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_set_pubkey(x, cle);
    X509_set_issuer_name(x, X509_get_subject_name(a));
    X509_NAME* n = X509_get_subject_name(x);
    auto ajouter = [n](const char* champ, const std::string& v) {
      X509_NAME_add_entry_by_txt(n, champ, MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(v.c_str()), -1, -1, 0);
    };
    ajouter("C", "FR");
    ajouter("O", o);
    ajouter("OU", "signature");
    ajouter("CN", cn);
    // GipCardType: the DER of ENUMERATED 0, the CPS card.
    ASN1_OBJECT* oid = OBJ_txt2obj("1.2.250.1.71.1.2.2", 1);
    ASN1_OCTET_STRING* valeur = ASN1_OCTET_STRING_new();
    const unsigned char type_carte[] = {0x0A, 0x01, 0x00};
    ASN1_OCTET_STRING_set(valeur, type_carte, sizeof type_carte);
    X509_EXTENSION* e = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, valeur);
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
    ASN1_OCTET_STRING_free(valeur);
    ASN1_OBJECT_free(oid);
    if (X509_sign(x, k, EVP_sha256()) > 0) {
      unsigned char* p = nullptr;
      const int lg = i2d_X509(x, &p);
      if (lg > 0) der.assign(p, p + lg);
      OPENSSL_free(p);
      if (std::FILE* f = std::fopen(pem_sortie.c_str(), "wb")) {
        PEM_write_X509(f, x);
        std::fclose(f);
      }
    }
    X509_free(x);
  }
  X509_free(a);
  EVP_PKEY_free(k);
  return der;
}

class CarteCps : public essai_cps::ModuleCps {
 protected:
  // The card "CPS-12345" (serial number 00000000000000012345) in reader "Lecteur Serie", the
  // practitioner's, its session open: a signature key made for the case and its certificate of
  // organisation `o` and common name `cn`.
  void carte(const std::string& o = "Cabinet Dupont & Fils",
             const std::string& cn = "DOCTEUR Hélène <Dupont>") {
    const std::string autorite = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite";
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> cle(EVP_RSA_gen(2048), EVP_PKEY_free);
    ASSERT_NE(cle, nullptr);
    const std::string fichier_cle = essai_ / "cle.pem";
    std::FILE* f = std::fopen(fichier_cle.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(PEM_write_PrivateKey(f, cle.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
    std::fclose(f);
    pem_ = essai_ / "cps.pem";
    const std::vector<uint8_t> der =
        forger_certificat(cle.get(), autorite + "/ac.pem", autorite + "/ac.key", o, cn, pem_);
    ASSERT_FALSE(der.empty());
    const std::string fichier = essai_ / "cps.der";
    thelvane::test::ecrire_fichier(fichier, std::string(der.begin(), der.end()));
    ASSERT_TRUE(creer_jeton("CPS-12345"));
    std::string sortie;
    ASSERT_EQ(essai_cps::executer("SOFTHSM2_CONF=" + essai_cps::apostrophes(jeton_ / "softhsm2.conf") +
                                      " softhsm2-util --import " + essai_cps::apostrophes(fichier_cle) +
                                      " --token CPS-12345 --label CPS_PRIV_SIG --id 01 --pin 1234",
                                  &sortie),
              0)
        << sortie;
    std::remove(fichier_cle.c_str());
    ASSERT_TRUE(outil("--token-label CPS-12345 --login --pin 1234 --write-object " +
                      essai_cps::apostrophes(fichier) +
                      " --type cert --id 01 --label 'Certificat de Signature CPS'"));
    installer("lecteur = Lecteur Serie | " + presence_ + " | CPS-12345\n");
    WritePrivateProfileString("KORUM-Orbile", "NomRessourcePS", "Lecteur Serie",
                              Chemin_ProfilPrincipal());
    ASSERT_EQ(Cps_ChargerCryptolib(), 0);
    ASSERT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
    ASSERT_NE(Cps_SessionCourante(), nullptr);
  }

  std::vector<uint8_t> certificat_carte() {
    uint16_t lg = 0;
    const uint8_t* c = nullptr;
    if (Cps_LireCertificat(Cps_SessionCourante(), kCpsCertificatSignature, &lg, &c) != 0) return {};
    return std::vector<uint8_t>(c, c + lg);
  }

  // xmlsec1's verdict on the document, with the card's certificate as the only key.
  ::testing::AssertionResult verifie(const std::string& document) {
    const std::string fichier = essai_ / "document.xml";
    thelvane::test::ecrire_fichier(fichier, document);
    std::string sortie;
    const int r = essai_cps::executer(
        "xmlsec1 --verify --pubkey-cert-pem " + essai_cps::apostrophes(pem_) +
            " --id-attr:ID urn:oasis:names:tc:SAML:2.0:assertion:Assertion " +
            essai_cps::apostrophes(fichier) + " 2>&1",
        &sortie);
    if (r != 0) return ::testing::AssertionFailure() << sortie;
    return ::testing::AssertionSuccess() << sortie;
  }

  std::string pem_;
  // The test's own files (the certificate, the documents given to xmlsec1), apart from the
  // application's folder and system root.
  thelvane::test::DossierTemporaire essai_;
};

}  // namespace essai_assertions
