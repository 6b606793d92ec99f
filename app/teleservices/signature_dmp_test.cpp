// The shared medical record's submission signature made on the build's CPS token: the file
// verified by xmlsec1 (SignedInfo's signature with the card's certificate, the digests of the
// manifest and of the signed properties recomputed from the file), the document digest against
// xmllint's canonical form with comments, the certificates' digests against openssl; and every
// reason to stop leaving no Signature.xml.
#include <gtest/gtest.h>

#include <string>

#include "certificats.h"
#include "chemins.h"
#include "encodages.h"
#include "essai_assertions_test.h"
#include "profils.h"
#include "signature_dmp.h"

namespace {

using essai_assertions::CarteCps;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// An indented CDA with comments, a namespace declared twice, attributes out of order and an
// empty element: what the canonical form changes.
constexpr const char* kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- compte rendu -->\n"
    "<ClinicalDocument xmlns=\"urn:hl7-org:v3\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "  <typeId root=\"2.16.840.1.113883.1.3\" extension=\"POCD_HD000040\"/>\n"
    "  <!-- l'auteur -->\n"
    "  <author><assignedAuthor xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "    <id root=\"1.2.250.1.71.4.2.1\" extension=\"810000000001\"/>\n"
    "  </assignedAuthor></author>\n"
    "  <title>Compte rendu &amp; conclusions \xc3\xa9valu\xc3\xa9" "es</title>\n"
    "</ClinicalDocument>\n";

std::string entre(const std::string& texte, const std::string& debut, const std::string& fin,
                  std::size_t depuis = 0) {
  const std::size_t d = texte.find(debut, depuis);
  if (d == std::string::npos) return "";
  const std::size_t f = texte.find(fin, d + debut.size());
  if (f == std::string::npos) return "";
  return texte.substr(d + debut.size(), f - d - debut.size());
}

class SignatureDMP : public CarteCps {
 protected:
  void SetUp() override {
    CarteCps::SetUp();
    RepertoireCharge_ReinitialiserPourTests();
    const std::string autorite = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite";
    cps_pem_ = autorite + "/signature.pem";
    certificats_ = essai_ / "Certificats";
    thelvane::test::creer_dossiers(certificats_);
    WritePrivateProfileString(Ini_SectionRepertoires(), "Certificats", certificats_.c_str(),
                              Chemin_ProfilPrincipal());
    // The authority's certificate as the certificates folder holds it: DER, named after its CN.
    autorite_cer_ = certificats_ + "/TEST_Autorite_de_test_des_cartes_CPS.cer";
    std::string sortie;
    ASSERT_EQ(essai_cps::executer("openssl x509 -in " + essai_cps::apostrophes(autorite + "/ac.pem") +
                                      " -outform DER -out " + essai_cps::apostrophes(autorite_cer_),
                                  &sortie),
              0)
        << sortie;
    document_ = Chemin_FichierInterfaceTexte("Document.xml");
    signature_ = Chemin_FichierInterfaceTexte("Signature.xml");
    ecrire_fichier(document_, kDocument);
    WritePrivateProfileString("DMP", "SignedSignatureProperties_SigningTime",
                              "2024-01-02T03:04:05+01:00", Chemin_ProfilPrincipal());
  }

  // The build's token in its reader, the practitioner's session open.
  void ouvrir_carte() {
    installer();
    ASSERT_EQ(Cps_ChargerCryptolib(), 0);
    ASSERT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
  }

  // base64 of SHA-1 of what the shell command writes.
  std::string sha1(const std::string& commande) {
    std::string sortie;
    EXPECT_EQ(essai_cps::executer(commande + " | openssl dgst -sha1 -binary | base64", &sortie), 0)
        << sortie;
    while (!sortie.empty() && (sortie.back() == '\n' || sortie.back() == '\r')) sortie.pop_back();
    return sortie;
  }

  ::testing::AssertionResult xmlsec_verifie() {
    std::string sortie;
    const int r = essai_cps::executer(
        "xmlsec1 --verify --ignore-manifests --pubkey-cert-pem " + essai_cps::apostrophes(cps_pem_) +
            " --id-attr:Id http://uri.etsi.org/01903/v1.1.1#:SignedProperties"
            " --id-attr:Id http://www.w3.org/2000/09/xmldsig#:Manifest " +
            essai_cps::apostrophes(signature_) + " 2>&1",
        &sortie);
    if (r != 0) return ::testing::AssertionFailure() << sortie;
    return ::testing::AssertionSuccess();
  }

  std::string cps_pem_, certificats_, autorite_cer_, document_, signature_;
};

TEST_F(SignatureDMP, LaSignatureDuDocumentSeVerifieEtLieSaFormeCanoniqueAvecCommentaires) {
  ouvrir_carte();
  ASSERT_EQ(DMP_SignerDocument(0, document_.c_str()), kSignatureDmpFaite);
  ASSERT_TRUE(existe(signature_));
  EXPECT_TRUE(xmlsec_verifie());
  const std::string s = lire_fichier(signature_);
  EXPECT_EQ(s.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ds:Signature Id=\""
                    "1.2.250.1.999.1.1.7898.4.1103987654977\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
                    "<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=",
                    0),
            0u)
      << s;

  // The document digest is SHA-1 of the canonical form with comments that xmllint gives.
  const std::string digest_document = entre(s, "<ds:Reference URI=\"urn:oid:1.2.250.1.999.1.1.7898.1.995657218\">", "</ds:Reference>");
  const std::string attendu = sha1("xmllint --c14n " + essai_cps::apostrophes(document_));
  ASSERT_EQ(attendu.size(), 28u);
  EXPECT_EQ(entre(digest_document, "<ds:DigestValue>", "</ds:DigestValue>"), attendu) << s;
  // Without comments the digest would differ: the comments are really in it.
  EXPECT_NE(sha1("xmllint --exc-c14n " + essai_cps::apostrophes(document_)), attendu);
  EXPECT_NE(s.find("<ds:Reference URI=\"urn:oid:1.2.250.1.999.1.1.7898.3.88466066\"><ds:DigestMethod "
                   "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"></ds:DigestMethod>"
                   "<ds:DigestValue>AA==</ds:DigestValue></ds:Reference>"),
            std::string::npos);

  // The card's certificate, then the authority's file, by digest, issuer and serial number.
  EXPECT_EQ(lire_fichier(Chemin_FichierInterfaceTexte("CPS.cer")),
            lire_fichier(thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/signature.der"));
  const std::size_t premier = s.find("<Cert>");
  ASSERT_NE(premier, std::string::npos);
  EXPECT_EQ(entre(s, "<DigestValue>", "</DigestValue>", premier),
            sha1("cat " + essai_cps::apostrophes(Chemin_FichierInterfaceTexte("CPS.cer"))));
  EXPECT_EQ(entre(s, "<DigestValue>", "</DigestValue>", s.find("<Cert>", premier + 1)),
            sha1("cat " + essai_cps::apostrophes(autorite_cer_)));
  EXPECT_EQ(entre(s, "<ds:X509IssuerName>", "</ds:X509IssuerName>"),
            "CN=TEST Autorite de test des cartes CPS,O=Thelvane essai,C=FR");
  EXPECT_EQ(entre(s, "<ds:X509SerialNumber>", "</ds:X509SerialNumber>"), "2");
  // The signing time is the setting's first 19 characters.
  EXPECT_EQ(entre(s, "<SigningTime>", "</SigningTime>"), "2024-01-02T03:04:05");
  // Written SignedInfo: no namespace of its own, self-closing empty elements.
  const std::string signed_info = entre(s, "<ds:SignedInfo", "</ds:SignedInfo>");
  EXPECT_EQ(signed_info.find("xmlns"), std::string::npos);
  EXPECT_NE(signed_info.find("\" />"), std::string::npos);
  EXPECT_EQ(entre(s, "<ds:SignatureValue>", "</ds:SignatureValue>").size(), 344u);  // 2048 bits

  // A changed document changes the digest, and a second signature follows it.
  ecrire_fichier(document_, std::string(kDocument) + "<!-- fin -->");
  ASSERT_EQ(DMP_SignerDocument(0, document_.c_str()), kSignatureDmpFaite);
  EXPECT_TRUE(xmlsec_verifie());
  EXPECT_NE(lire_fichier(signature_).find(sha1("xmllint --c14n " + essai_cps::apostrophes(document_))),
            std::string::npos);
}

// Every reason to stop: an error, no Signature.xml (not even the one an earlier run left), and
// the card's certificate file untouched.
TEST_F(SignatureDMP, CeQuiEmpecheLaSignatureNeLaisseAucunFichier) {
  struct Cas {
    const char* nom;
    const char* document;  // null: no Document.xml
    bool carte;
    bool autorite;
    int32_t attendu;
  };
  const Cas cas[] = {
      {"carte absente", kDocument, false, true, kSignatureDmpCarte},
      {"document absent", nullptr, true, true, kSignatureDmpDocument},
      {"document mal formé", "<a><b></a>", true, true, kSignatureDmpDocument},
      {"document tronqué", "<?xml version=\"1.0\"?><ClinicalDocument><title>x", true, true,
       kSignatureDmpDocument},
      {"document avec DTD",
       "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
       true, true, kSignatureDmpDocument},
      {"document vide", "", true, true, kSignatureDmpDocument},
      {"certificat de l'autorité absent", kDocument, true, false, kSignatureDmpAutorite},
  };
  ouvrir_carte();
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ecrire_fichier(signature_, "ancienne signature");
    ecrire_fichier(Chemin_FichierInterfaceTexte("CPS.cer"), "ancien certificat");
    std::remove(document_.c_str());
    if (c.document != nullptr) ecrire_fichier(document_, c.document);
    if (!c.autorite) std::rename(autorite_cer_.c_str(), (autorite_cer_ + ".hors").c_str());
    if (!c.carte) retirer();
    EXPECT_EQ(DMP_SignerDocument(0, document_.c_str()), c.attendu);
    EXPECT_FALSE(existe(signature_));
    EXPECT_EQ(lire_fichier(Chemin_FichierInterfaceTexte("CPS.cer")), "ancien certificat");
    if (!c.autorite) std::rename((autorite_cer_ + ".hors").c_str(), autorite_cer_.c_str());
    if (!c.carte) {
      inserer();
      Cps_FermerSessionCourante();
      ASSERT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
    }
  }
  // Everything back in place: the signature is made again.
  ecrire_fichier(document_, kDocument);
  EXPECT_EQ(DMP_SignerDocument(0, document_.c_str()), kSignatureDmpFaite);
  EXPECT_TRUE(xmlsec_verifie());
}

TEST(SignatureDMPPieces, LeNomCommunDeLEmetteurNommeLeFichierDeLAutorite) {
  const struct {
    const char* emetteur;
    const char* attendu;
  } cas[] = {
      {"CN=TEST CA,OU=X,O=Y,C=FR", "TEST CA"},
      {"OU=X, CN = AC Sant\xc3\xa9 ,O=Y", "AC Sant\xc3\xa9"},
      {"XCN=A,CN=B", "B"},
      {"O=Y,C=FR", ""},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(DMP_NomCommunEmetteur(c.emetteur), c.attendu) << c.emetteur;
  EXPECT_EQ(DMP_NomCommunEmetteur("CN=" + std::string(300, 'a')), std::string(255, 'a'));
}

// xmlsec1 signs a document holding the emitted pieces with empty digests: the digests it
// computes are SHA-1 of the canonical manifest and properties, and its signature (RSA PKCS #1
// v1.5 is deterministic) is openssl's over the canonical SignedInfo; values to escape included.
TEST(SignatureDMPPieces, LesFormesCanoniquesSontCellesQuUnVerificateurCalculeEnPlace) {
  const CertificatDMP carte{"Y2FydGU=", "CN=AC & Co <1> \"x\",C=FR", "77"};
  const CertificatDMP autorite{"YWM=", "CN=Racine,C=FR", "1"};
  const std::string cle = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/ac.key";
  const std::string heure = "2024-01-02T03:04:05";
  thelvane::test::DossierTemporaire d;
  ecrire_fichier(d / "modele.xml",
                 "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"1.2&amp;3\">" +
                     DMP_SignedInfo("", "") + "<ds:SignatureValue></ds:SignatureValue><ds:Object>" +
                     DMP_Manifeste("1.2&3", "4.5\"6", "ZG9j", false) +
                     "</ds:Object><ds:Object><QualifyingProperties Target=\"#s\" "
                     "xmlns=\"http://uri.etsi.org/01903/v1.1.1#\">" +
                     DMP_ProprietesSignees(heure, carte, autorite, false) +
                     "</QualifyingProperties></ds:Object></ds:Signature>");
  std::string signe;
  ASSERT_EQ(essai_cps::executer(
                "xmlsec1 --sign --ignore-manifests --privkey-pem " + essai_cps::apostrophes(cle) +
                    " --id-attr:Id http://uri.etsi.org/01903/v1.1.1#:SignedProperties"
                    " --id-attr:Id http://www.w3.org/2000/09/xmldsig#:Manifest " +
                    essai_cps::apostrophes(d / "modele.xml"),
                &signe),
            0)
      << signe;
  auto sha1 = [](const std::string& octets) {
    uint8_t c[20];
    SHA1_Calculer(reinterpret_cast<const uint8_t*>(octets.data()), octets.size(), c);
    char t[32] = {};
    Base64_Encoder(t, c, sizeof c);
    return std::string(t);
  };
  const std::string manifeste = sha1(DMP_Manifeste("1.2&3", "4.5\"6", "ZG9j", true));
  const std::string proprietes = sha1(DMP_ProprietesSignees(heure, carte, autorite, true));
  const std::size_t info = signe.find("<ds:SignedInfo>");
  ASSERT_NE(info, std::string::npos) << signe;
  EXPECT_EQ(entre(signe, "<ds:DigestValue>", "</ds:DigestValue>", info), manifeste) << signe;
  EXPECT_EQ(entre(signe, "<ds:DigestValue>", "</ds:DigestValue>",
                  signe.find("#SignedPropertiesId", info)),
            proprietes)
      << signe;

  const std::string canonique = DMP_SignedInfoCanonique(manifeste, proprietes);
  EXPECT_EQ(canonique.rfind("<ds:SignedInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">", 0), 0u);
  EXPECT_EQ(canonique.find("/>"), std::string::npos);
  EXPECT_EQ(canonique.find(" >"), std::string::npos);
  ecrire_fichier(d / "signe.bin", canonique);
  std::string attendue;
  ASSERT_EQ(essai_cps::executer("openssl dgst -sha1 -sign " + essai_cps::apostrophes(cle) + " " +
                                    essai_cps::apostrophes(d / "signe.bin") + " | base64 -w0",
                                &attendue),
            0);
  std::string valeur;
  for (char c : entre(signe, "<ds:SignatureValue>", "</ds:SignatureValue>"))
    if (c != '\n' && c != '\r') valeur += c;
  EXPECT_EQ(valeur, attendue);
}

}  // namespace
