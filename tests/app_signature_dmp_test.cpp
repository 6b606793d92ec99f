// End to end: command 510 on the headless application with its TCP command server and the CPS
// card's token behind the PKCS#11 module stand-in signs Document.xml of the interface folder;
// xmlsec1 verifies Signature.xml with the card's certificate and xmllint gives the canonical
// form whose SHA-1 the manifest carries. Without the CPS card read, nothing is signed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::entre_apostrophes;

// The XML declaration, the comment and the line breaks make the file's bytes differ from their
// canonical form, which drops the declaration but, in the WithComments variant, keeps the comment.
// A digest of the raw file, or of a form without comments, would therefore not match the one
// expected in the signature.
constexpr const char* kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ClinicalDocument xmlns=\"urn:hl7-org:v3\">\n"
    "  <!-- document soumis -->\n"
    "  <title>Lettre de liaison</title>\n"
    "  <component><nonXMLBody><text mediaType=\"text/plain\">Bien confraternellement</text>"
    "</nonXMLBody></component>\n"
    "</ClinicalDocument>\n";

// Googletest builds a new fixture object for each test, so each one starts its own application,
// and the CPS card reading done in one test cannot serve the other.
class SignatureDMPPoste : public ::testing::Test {
 protected:
  SignatureDMPPoste()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  // The profile, card data, authority certificate and document are all in place before the
  // application starts. A fatal assertion here skips the test body.
  void SetUp() override {
    // Interface is the root of the test folder, which is why the document, the signature and the
    // error file are all looked for there. Serveur_port has to be the port_ that the tests connect
    // to.
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCode_au_lecteur=O\r\n"
        "Date_du_jour=15/06/26\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
        "\r\nTables=" + dossier_.chemin("Tables") +
        "\r\nCertificats=" + dossier_.chemin("Certificats") + "\r\n"
        "[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    // The authority that issued the token's certificate, DER, named after its common name.
    std::string sortie;
    ASSERT_EQ(thelvane::test::executer_commande(
                  "openssl x509 -in " +
                      entre_apostrophes(thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/ac.pem") +
                      " -outform DER -out " +
                      entre_apostrophes(dossier_.chemin("Certificats/TEST_Autorite_de_test_des_cartes_CPS.cer")),
                  &sortie),
              0)
        << sortie;
    // Both tests get the document, so the absence of a signature in the second cannot come from a
    // missing input.
    thelvane::test::ecrire_fichier(dossier_.chemin("Document.xml"), kDocument);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  // Googletest calls this even after a failed SetUp, hence the test on pid.
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(SignatureDMPPoste, the_signature_verifies_and_carries_the_canonical_document_digest) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  // The CPS card is read first, a step the other test leaves out; rfind with position 0 checks
  // only the start of the answer.
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string r = hote.demander("EXEC://cZS");
  EXPECT_EQ(r.rfind("OK/", 0), 0u) << r;

  const std::string signature = dossier_.chemin("Signature.xml");
  std::string sortie;
  // The two --id-attr options declare Id as an identifier, since no DTD does, so that references
  // by fragment resolve. With --ignore-manifests the references inside the manifest are not
  // checked, so the document's digest is compared separately below.
  EXPECT_EQ(thelvane::test::executer_commande(
                "xmlsec1 --verify --ignore-manifests --pubkey-cert-pem " +
                    entre_apostrophes(thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/signature.pem") +
                    " --id-attr:Id http://uri.etsi.org/01903/v1.1.1#:SignedProperties"
                    " --id-attr:Id http://www.w3.org/2000/09/xmldsig#:Manifest " +
                    entre_apostrophes(signature) + " 2>&1",
                &sortie),
            0)
      << sortie;
  std::string condensat;
  // The digest is encoded from its 20 raw bytes, not from hexadecimal text, giving 28 base64
  // characters; the newline that base64 adds is then removed.
  ASSERT_EQ(thelvane::test::executer_commande(
                "xmllint --c14n " + entre_apostrophes(dossier_.chemin("Document.xml")) +
                    " | openssl dgst -sha1 -binary | base64",
                &condensat),
            0);
  while (!condensat.empty() && condensat.back() == '\n') condensat.pop_back();
  const std::string s = thelvane::test::contenu_ou_vide(signature);
  // The match is on exact text, so a change in spacing or in the explicit end tags fails here even
  // if the signature still verifies.
  EXPECT_NE(s.find("<ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/TR/2001/"
                   "REC-xml-c14n-20010315#WithComments\"></ds:Transform></ds:Transforms>"
                   "<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\">"
                   "</ds:DigestMethod><ds:DigestValue>" + condensat + "</ds:DigestValue>"),
            std::string::npos)
      << s;
}

TEST_F(SignatureDMPPoste, without_the_cps_card_read_nothing_is_signed) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  // The answer is not examined; the refusal is judged from the error file and from the files that
  // must not exist.
  hote.demander("EXEC://cZS");
  const std::string erreurs = thelvane::test::contenu_ou_vide(dossier_.chemin("Erreurs.par"));
  EXPECT_NE(erreurs.find("Carte CPS non lue"), std::string::npos) << erreurs;
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("Signature.xml")));
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("CPS.cer")));
}

}  // namespace
