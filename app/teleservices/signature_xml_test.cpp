// The practitioner's assertion signed on the CPS card of the PKCS#11 module stand-in and checked
// by xmlsec1, alone and inside a SOAP envelope; its digest and signed canonical SignedInfo
// checked independently; the card's refusal; the check of an RSA-SHA256 signature against a
// certificate file, with signatures made by openssl.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assertions_saml.h"
#include "certificats.h"
#include "encodages.h"
#include "essai_assertions_test.h"
#include "signature_xml.h"

namespace {

using essai_assertions::CarteCps;

// Text between the first `debut` and the next `fin` after it. Gives an empty string when either is
// missing, so a comparison with a real value then fails instead of throwing.
std::string entre(const std::string& texte, const std::string& debut, const std::string& fin) {
  const std::size_t d = texte.find(debut);
  if (d == std::string::npos) return "";
  const std::size_t f = texte.find(fin, d + debut.size());
  if (f == std::string::npos) return "";
  return texte.substr(d + debut.size(), f - d - debut.size());
}

// Each test prepares a card, calls generer() and reads code_ before it trusts the returned text,
// because a refused signature can still come with an assertion.
class SignatureAssertion : public CarteCps {
 protected:
  // Builds the assertion from the card's own certificate in the current session. The status goes
  // to code_, since the return value carries the text; a null text becomes an empty string. With
  // `nombre` 0 the attributes are passed but not counted.
  std::string generer(int32_t nombre = 2) {
    const std::vector<uint8_t> der = certificat_carte();
    EXPECT_FALSE(der.empty());
    // The second value holds an ampersand, quotes and an accent as the single byte E9, so that
    // escaping and conversion are both exercised. The literal is split after that byte because the
    // following c would otherwise be read as a further hexadecimal digit.
    const AttributAssertion attributs[] = {{"identifiantFacturation", "123456789"},
                                           {"codeSpecialiteAMO", "80 & \"Sp\xe9" "cial\""}};
    const char* texte = nullptr;
    code_ = SAML_GenererAssertionCPS(der.data(), static_cast<uint16_t>(der.size()), nombre,
                                     attributs, Cps_SessionCourante(), &texte);
    return texte != nullptr ? texte : "";
  }
  // Starts at a value other than 0, so a test that forgot to generate would not pass its status
  // check.
  uint16_t code_ = 0xFFFF;
};

TEST_F(SignatureAssertion, LAssertionSigneeSeVerifieSeuleEtDansUneEnveloppeSOAP) {
  carte();
  const std::string a = generer();
  ASSERT_EQ(code_, 0);
  // The subject as written: escaped, its accents in UTF-8.
  EXPECT_NE(a.find("O=Cabinet Dupont &amp; Fils"), std::string::npos) << a;
  EXPECT_NE(a.find("H\xc3\xa9l\xc3\xa8ne"), std::string::npos) << a;
  // The name itself contains angle brackets, which must come out as entities or they would open a
  // new element.
  EXPECT_NE(a.find("<NameID NameQualifier=\"CPS\">DOCTEUR H\xc3\xa9l\xc3\xa8ne &lt;Dupont&gt;</NameID>"),
            std::string::npos) << a;
  EXPECT_TRUE(verifie(a));
  // The envelope puts the soap and wsse namespaces in scope around the assertion. Exclusive
  // canonicalization leaves out inherited namespaces the assertion does not use, so the digest
  // made on the bare text must still match.
  EXPECT_TRUE(verifie(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
      "<soap:Header><wsse:Security>\n  " + a + "\n</wsse:Security></soap:Header>"
      "<soap:Body><demande xmlns=\"urn:essai\">x</demande></soap:Body></soap:Envelope>"));
  // Without attributes the statement is left out and the assertion still verifies.
  const std::string sans = generer(0);
  ASSERT_EQ(code_, 0);
  EXPECT_EQ(sans.find("AttributeStatement"), std::string::npos);
  EXPECT_TRUE(verifie(sans));
}

// The build's CPS token as tools/jeton_cps makes it, in its own reader.
TEST_F(SignatureAssertion, LeJetonDuBancSigneUneAssertionQuiSeVerifie) {
  // The order matters: the token is installed before the library is loaded, and the session is
  // opened last, since generer() signs in the current session.
  installer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  ASSERT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
  // This token has its own certificate, so the one used for checking is replaced before verifie()
  // is called.
  pem_ = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/signature.pem";
  const std::string a = generer();
  ASSERT_EQ(code_, 0);
  EXPECT_NE(a.find(">CN=DOCTEUR JEAN DUPONT,OU=signature,O=Thelvane essai,C=FR</Issuer>"),
            std::string::npos) << a;
  EXPECT_TRUE(verifie(a));
}

// Shows that the digest covers the whole assertion and not only the part near the signature: each
// altered copy starts from the same valid text and differs from it by one byte.
TEST_F(SignatureAssertion, UnOctetChangeDansLAssertionFaitEchouerLaVerification) {
  carte();
  const std::string a = generer();
  ASSERT_EQ(code_, 0);
  // A byte of the subject, of an attribute's value, of the time stamp.
  const std::size_t positions[] = {a.find("</Issuer>") - 3, a.find("<AttributeValue>") + 16,
                                   a.find("IssueInstant=\"") + 14};
  for (const std::size_t p : positions) {
    std::string change = a;
    // Picks a replacement that is sure to differ: a 1 becomes 2, anything else becomes 1. Neither
    // is an XML delimiter, so no markup is added.
    change[p] = change[p] == '1' ? '2' : '1';
    EXPECT_FALSE(verifie(change)) << change.substr(p - 10, 20);
  }
}

// Redoes the verifier's work by hand, without xmlsec1: cut the signature out, hash the rest,
// rebuild the canonical SignedInfo and check the signature value over it.
TEST_F(SignatureAssertion, LaSignatureSuitIssuerEtSigneLeCondensatDeLAssertionAvantInsertion) {
  carte();
  const std::string a = generer();
  ASSERT_EQ(code_, 0);
  const std::size_t fin_issuer = a.find("</Issuer>") + std::strlen("</Issuer>");
  // The 11 characters include the blank after the name, which rules out SignatureValue. They must
  // follow the Issuer end tag at once, with nothing between.
  ASSERT_EQ(a.compare(fin_issuer, 11, "<Signature "), 0);
  const std::size_t fin_signature = a.find("</Signature>") + std::strlen("</Signature>");
  // Joining the text before and after the element restores what was hashed before the insertion;
  // one extra or missing byte would change the digest.
  const std::string avant = a.substr(0, fin_issuer) + a.substr(fin_signature);

  uint8_t condensat[32];
  SHA256_Calculer(reinterpret_cast<const uint8_t*>(avant.data()), avant.size(), condensat);
  char base64[48];
  Base64_Encoder(base64, condensat, sizeof condensat);
  EXPECT_EQ(entre(a, "<DigestValue>", "</DigestValue>"), base64);

  // The card signed the canonical SignedInfo of that identifier and digest.
  const std::string id = entre(a, " ID=\"", "\"");
  std::string canonique;
  ASSERT_EQ(SignedInfo_Canonique(canonique, id.c_str(), condensat), 0);
  std::vector<uint8_t> signature(1024);
  std::string valeur = entre(a, "<SignatureValue>", "</SignatureValue>");
  // The value is written in lines of 76 characters; the line feeds are taken out before decoding.
  std::erase(valeur, '\n');
  const int64_t lg = Base64_Decoder(signature.data(), valeur.c_str());
  ASSERT_GT(lg, 0);
  ::testing::internal::CaptureStdout();
  // Checking against the canonical form, not the SignedInfo found in the text, proves which of the
  // two spellings the card received.
  EXPECT_EQ(Signature_VerifierCertificat(reinterpret_cast<const uint8_t*>(canonique.data()),
                                         canonique.size(), signature.data(),
                                         static_cast<uint64_t>(lg), pem_.c_str()),
            0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Signature Verified Ok.\n");
}

// The failure is injected into the signing call itself, so the assertion is already built: the
// caller gets the card's status together with a complete text that has no Signature.
TEST_F(SignatureAssertion, UnRefusDeLaCarteEstRenduEtLAssertionResteSansSignature) {
  carte();
  injecter("C_Sign", CKR_DEVICE_ERROR);
  const std::string a = generer();
  EXPECT_EQ(code_, Cps_StatutPkcs11(CKR_DEVICE_ERROR));
  EXPECT_EQ(a.find("<Signature"), std::string::npos);
  EXPECT_NE(a.find("</Assertion>"), std::string::npos);
  // No certificate: the subject cannot be read.
  const char* texte = nullptr;
  // Well-formed DER, a sequence holding one NULL, so the refusal comes from what is missing inside
  // and not from a broken encoding.
  const uint8_t rien[4] = {0x30, 0x02, 0x05, 0x00};
  EXPECT_EQ(SAML_GenererAssertionCPS(rien, sizeof rien, 0, nullptr, Cps_SessionCourante(), &texte),
            kAssertionSujetIllisible);
}

// Signatures made by openssl with the test authority's key, checked against its certificate.
class VerificationCertificat : public ::testing::Test {
 protected:
  std::string autorite_ = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite";
  thelvane::test::DossierTemporaire dossier_;
};

// Runs one openssl signature through a table of cases, each changing a single input from the
// intact one, and checks the return value together with what is said on both outputs.
TEST_F(VerificationCertificat, AccepteLaSignatureDOpensslEtRefuseUnOctetChange) {
  const std::string donnees = "<Reponse>remboursement &amp; droits</Reponse>";
  thelvane::test::ecrire_fichier(dossier_ / "donnees", donnees);
  std::string sortie;
  ASSERT_EQ(essai_cps::executer("openssl dgst -sha256 -sign " + essai_cps::apostrophes(autorite_ + "/ac.key") +
                                    " -out " + essai_cps::apostrophes(dossier_ / "signature") + " " +
                                    essai_cps::apostrophes(dossier_ / "donnees"),
                                &sortie),
            0)
      << sortie;
  const std::string signature = thelvane::test::lire_fichier(dossier_ / "signature");
  // A file that exists and can be read but holds no certificate; it must be reported like an
  // absent one.
  thelvane::test::ecrire_fichier(dossier_ / "vide.pem", "pas de certificat\n");
  const std::string ac = autorite_ + "/ac.pem";
  struct Cas {
    const char* nom;
    std::string donnees;
    std::string signature;
    std::string certificat;
    int32_t attendu;
    const char* sortie;
    const char* erreur;
  };
  std::string signature_changee = signature;
  // Flips one bit in the middle and keeps the length, so the refusal does not come from a wrong
  // size.
  signature_changee[signature.size() / 2] ^= 0x01;
  std::string donnees_changees = donnees;
  // Index 3 is the p of Reponse, which becomes P: a change of case alone must be refused.
  donnees_changees[3] ^= 0x20;
  const Cas cas[] = {
      {"intacte", donnees, signature, ac, 0, "Signature Verified Ok.\n", ""},
      {"donnee changee", donnees_changees, signature, ac, -1, "Signature Verified KO.\n", ""},
      {"signature changee", donnees, signature_changee, ac, -1, "Signature Verified KO.\n", ""},
      {"autre certificat", donnees, signature, autorite_ + "/signature.pem", -1,
       "Signature Verified KO.\n", ""},
      {"sans fichier", donnees, signature, dossier_ / "absent.pem", -1, "", "Error reading certificate in "},
      {"sans certificat", donnees, signature, dossier_ / "vide.pem", -1, "", "Error reading certificate in "},
  };
  for (const Cas& c : cas) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Data and signature are passed with their sizes, since a binary signature may contain zero
    // bytes.
    EXPECT_EQ(Signature_VerifierCertificat(reinterpret_cast<const uint8_t*>(c.donnees.data()),
                                           c.donnees.size(),
                                           reinterpret_cast<const uint8_t*>(c.signature.data()),
                                           c.signature.size(), c.certificat.c_str()),
              c.attendu)
        << c.nom;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.sortie) << c.nom;
    const std::string erreur = ::testing::internal::GetCapturedStderr();
    // Only the beginning is compared, because the message goes on with the path of the temporary
    // file.
    EXPECT_EQ(erreur.rfind(c.erreur, 0), 0u) << c.nom << ": " << erreur;
  }
}

}  // namespace
