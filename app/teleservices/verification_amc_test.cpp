// The complementary insurers' answers: the decoder's keys and files (golden texts of fixture
// answers), and the authenticity checks of a signed rights or commitment answer against tampered
// copies of it, each judged the same way by xmlsec1 (or `openssl verify` for revocation).
#include "verification_amc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenetres_texte_essai_test.h"
#include "chemins.h"
#include "cp1252.h"
#include "decodeur_reponse.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "reponses_amc_signees.h"
#include "ressources.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::DossierTemporaire;
using thelvane::test::dossier_autorite_amc;
using thelvane::test::dossier_sources;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// The one window the fixture uses: SetUp opens it, the decoder and the checks both write to it,
// and texte() reads it back. A step that must see only its own lines therefore has to empty it
// first.
constexpr int64_t kFenetre = 9;
// Request id that a test writes to HL7Id before checking the rights answer, which has to refer to
// this same id to pass. The commitment answer has its own id below.
constexpr const char* kIdEnvoye = "4f2a9c1e-7b3d-4e55-9a10-2c6d8e0f1a22";
constexpr const char* kIdEnvoyeClc = "9b1c2d3e-0000-4e55-9a10-2c6d8e0f1a22";

std::string fixture(const std::string& nom) {
  return dossier_sources() + "/fixtures/teleservices/" + nom;
}

// Changes the first occurrence only. A text that is not found fails the test but hands the
// document back unchanged; without that expectation a tampering case would run on an intact
// document.
std::string remplacer(std::string s, const std::string& avant, const std::string& apres) {
  const std::size_t i = s.find(avant);
  EXPECT_NE(i, std::string::npos) << avant;
  if (i != std::string::npos) s.replace(i, avant.size(), apres);
  return s;
}

// Gives each test an application folder of its own, holding the profile, the trust anchors and the
// files the decoder and the checks write. The tests then vary the answer, the HL7Id key, the
// revocation list or the anchors in it.
class ReponsesAMC : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application folder is redirected first, because the profile written further down must
    // land in the temporary folder.
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    // A fatal failure here makes gtest skip the test body, while TearDown still runs.
    ASSERT_EQ(Fen_Ouvrir(kFenetre), 0);
    thelvane::test::creer_dossiers(dossier_ / "Certificats");
    WritePrivateProfileString(Ini_SectionRepertoires(), "Certificats",
                              (dossier_ / "Certificats").c_str(), Chemin_ProfilPrincipal());
    // The default trust anchors, a single chain file; the commitment test removes it to try the
    // two separate certificates instead.
    ecrire_fichier(dossier_ / "Certificats/AMCchain.pem",
                   lire_fichier(dossier_autorite_amc() + "/AMCchain.pem"));
  }
  // Runs before dossier_ is destroyed, so the profile state is dropped while the folder still
  // exists.
  void TearDown() override {
    Fen_Fermer(kFenetre);
    Ini_ReinitialiserPourTests();
  }

  static std::string texte() {
    return thelvane::test::lignes_fenetre(kFenetre);
  }

  // The same file name serves rights, commitment and SELAMC answers alike, so the differing texts
  // come from the content and not from the name. Both expectations are non-fatal: the text is
  // returned even when decoding reports an error.
  std::string decoder(const std::string& xml) {
    const std::string f = dossier_ / "Reponse_IDBbody_1.par";
    ecrire_fichier(f, xml);
    // Several tests decode more than once; without this the lines of the previous answer would
    // come before the new ones and the comparison with the golden text would fail.
    Fen_Vider(kFenetre);
    EXPECT_EQ(Teleservice_DecoderReponse(kFenetre, f.c_str(), DECODEUR_TELESERVICES, 0), 0);
    EXPECT_EQ(Teleservice_CheminsNonSurveilles(), 0);
    return texte();
  }

  // The answer decoded, its flux file written as the service writes it (the answer text from its
  // first section on), then checked; the window then holds the check's lines.
  bool controler(const std::string& xml, const ControleReponseAMC& c) {
    const std::string t = decoder(xml);
    // Looks for a bracket that starts a line, then skips the newline: "Nom\n[IDB]\nNb=1" gives
    // "[IDB]\nNb=1". With no such line the flux file is written empty.
    const std::size_t section = t.find("\n[");
    std::string flux = section == std::string::npos ? "" : t.substr(section + 1);
    // The section names the file, so kIdb gives Actes_IDB.par and kClc gives Actes_CLC.par. It has
    // to exist before the check is called.
    ecrire_fichier(dossier_ / ("Actes_" + std::string(c.section) + ".par"), flux);
    // Must come after the decoded text has been taken and before the check: the passing rights
    // test compares the whole window with the check's lines alone.
    Fen_Vider(kFenetre);
    return ReponseAMC_Controler(kFenetre, c);
  }

  // The default is empty, so a missing file or key reads as no error recorded.
  std::string erreur() {
    return Ini_LireCle("Erreur", "Message", "", (dossier_ / "Erreurs.par").c_str());
  }

  DossierTemporaire dossier_;
};

// The second value is the signed element's name as it appears in the "Hach" and "Signature" lines.
// The last one is true for rights answers, which get the key usage, distribution point and
// revocation lines, and false for commitment answers, which must show none of them.
const ControleReponseAMC kIdb{"IDB", "ReponseIdb", true};
const ControleReponseAMC kClc{"CLC", "ReponseClc", false};

// ---------------------------------------------------------------------------------------------
// The decoder

// Each fixture answer gives its golden text (Windows-1252): readable lines, then its section.
TEST_F(ReponsesAMC, each_answer_gives_its_golden_text) {
  for (const char* nom : {"amc_selamc", "amc_idb", "amc_clc"}) {
    const std::string attendu = lire_fichier(fixture(std::string(nom) + ".attendu"));
    // Stops a golden file that is missing or empty from matching a decoder that wrote nothing.
    ASSERT_FALSE(attendu.empty()) << nom;
    EXPECT_EQ(decoder(lire_fichier(fixture(std::string(nom) + ".xml"))), attendu) << nom;
  }
}

// Reads the golden files only, without decoding. It guards the files themselves: if they were
// regenerated from a wrong decoder, the comparison above would still pass, but these fragments
// would be gone.
TEST_F(ReponsesAMC, the_golden_texts_hold_the_formula_encoding_and_the_act_lists) {
  const struct {
    const char* nom;
    std::vector<std::string> morceaux;
  } cas[] = {
      {"amc_idb",
       {"\nActionMEDSd=CLC\nParam\xe8tresMEDSd=$8$1$15050$3$3500",
        // no ceiling: "$1$0"; a value that is not a number writes its marker alone
        "\nActionMEDAd=FTP\nParam\xe8tresMEDAd=$8$1$0$2$12500$7$",
        // an instruction code without parameters, then parameters without a code
        "\nActionTE1Hc=090\nParam\xe8tresTE1Hc=$8$1$0$6$-1",
        "\nDate1=01/01/2026\nDate2=31/12/2026", "\nService=CLC\nService_AMC=12345678",
        "Cat\xe9gorie de soins : OPT"}},
      {"amc_clc",
       {"\nMontant_remboursable=7.95+3.00", "\nMotif=M1M2+", "\nCommentaires=Plafond atteint+",
        "> C : 26.50 -> 7.95 / (M1)(M2)Plafond atteint\n", "\nLimite_facturation=15/01/2027"}},
      {"amc_selamc",
       // each item's values are looked for among the first N of each path (N items)
       {"\nNb=2", "> https://idb.amc-deux.exemple/idb\n   pour TP\n\n",
        "\nCritere_secondaire=CSR1\nLibelle=Crit&#xE8;re un"}},
  };
  for (const auto& c : cas) {
    const std::string attendu = lire_fichier(fixture(std::string(c.nom) + ".attendu"));
    for (const auto& m : c.morceaux)
      EXPECT_NE(attendu.find(m), std::string::npos) << c.nom << ": " << m;
  }
}

// A signed answer: its signature keys on one line each, the signer's certificate as CertAMC.der,
// and the signed content without the Signature element, declaring "urn:amc:med".
TEST_F(ReponsesAMC, a_signed_answer_writes_its_signature_keys_and_files) {
  const std::string signe = thelvane::test::signer_reponse_amc(lire_fichier(fixture("amc_idb.xml")));
  ASSERT_FALSE(signe.empty());
  const std::string t = decoder(signe);
  // The leading newline requires each key to start a line of its own.
  for (const char* cle : {"\nDigest1=", "\nDigest2=", "\nSignature=", "\nCertificat="})
    EXPECT_NE(t.find(cle), std::string::npos) << cle;
  EXPECT_EQ(lire_fichier(dossier_ / "CertAMC.der"),
            lire_fichier(dossier_autorite_amc() + "/signataire_amc.der"));
  const std::string contenu = lire_fichier(dossier_ / "ReponseIdb.xml");
  // rfind with position 0 is a "starts with" test. The namespace has to be declared on this
  // element because it now stands alone, outside the document it was taken from.
  EXPECT_EQ(contenu.rfind("<ns2:ReponseIdb xmlns:ns2=\"urn:amc:med\" Id=\"IDB-R-0001\"", 0), 0u)
      << contenu;
  EXPECT_EQ(contenu.find("Signature"), std::string::npos);
  EXPECT_EQ(lire_fichier(dossier_ / "KeyInfo.xml")
                .rfind("<ds:KeyInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"", 0),
            0u);
  // The closing bracket is part of the expected text, so the namespace is the only attribute
  // allowed here; the KeyInfo text above leaves room for others.
  EXPECT_EQ(lire_fichier(dossier_ / "SignedInfo.xml")
                .rfind("<ds:SignedInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">", 0),
            0u);
}

// ---------------------------------------------------------------------------------------------
// The checks

TEST_F(ReponsesAMC, a_correctly_signed_rights_answer_passes_every_check) {
  WritePrivateProfileString("Standard", "HL7Id", kIdEnvoye, Chemin_ProfilPrincipal());
  ecrire_fichier(dossier_ / "servercrl.crl", lire_fichier(dossier_autorite_amc() + "/servercrl.crl"));
  const std::string signe = thelvane::test::signer_reponse_amc(lire_fichier(fixture("amc_idb.xml")));
  // Asserted before the check itself, so that a badly signed fixture is not mistaken for a fault
  // in the check.
  ASSERT_EQ(thelvane::test::verifier_xmlsec_amc(signe), 0);
  EXPECT_TRUE(controler(signe, kIdb));
  // Compared as a whole, which fixes the order of the checks and rules out extra lines. The suffix
  // applies to all the joined literals and converts them to Windows-1252, the encoding of the
  // window's text.
  const std::string attendu = std::string(
      "\nId de réponse cohérent avec l'id de demande"
      "\nCertificat DN : O=Assureur de test,CN=Assureur AMC de test-12345678"
      "\nCertificat AMC cohérent avec le numéro AMC"
      "\nKeyUsage signature OK"
      "\nPoint de distribution CRL : crl.amc.exemple / ACAMC test / certificateRevocationList"
      "\nHach ReponseIdb OK\nHach KeyInfo OK\nSignature certificat AMC OK"
      "\nCertificat AMC vs liste de révocation OK"
      "\nSignature ReponseIdb(SignedInfo) OK"_w1252);
  EXPECT_EQ(texte(), attendu);
  EXPECT_EQ(erreur(), "");
}

// Each tampering stops the answer with its line; xmlsec1 (or openssl for the revocation list)
// judges the same document the same way.
TEST_F(ReponsesAMC, each_tampering_stops_the_answer) {
  const std::string modele = lire_fichier(fixture("amc_idb.xml"));
  const std::string bon = thelvane::test::signer_reponse_amc(modele);
  ASSERT_FALSE(bon.empty());
  const std::string sig = "<ds:SignatureValue>";
  const std::size_t v = bon.find(sig) + sig.size();
  std::string signatureFaussee = bon;
  // Swaps one character inside the base64 value for another valid one ('A' becomes 'B', 'q'
  // becomes 'A'). The length and alphabet stay correct, so the signature is well formed but wrong.
  signatureFaussee[v + 10] = signatureFaussee[v + 10] == 'A' ? 'B' : 'A';

  // The rows with xmlsec 0 (another AMC's certificate, no signature usage, revoked, wrong request
  // id) carry a valid signature, so only the checks beyond it can stop them. The wrong id shares
  // its first eight characters with the right one, so comparing a prefix would not be enough. The
  // unsigned answer has no certificate and is expected to fail on the AMC number.
  const struct {
    const char* nom;
    std::string document;
    const char* idEnvoye;
    const char* crl;            // list copied to servercrl.crl, or none
    int xmlsec;                 // 0: xmlsec1 accepts the signature; 1: rejects it
    std::string ligne;          // the line of the failing check
  } cas[] = {
      {"body byte", remplacer(bon, "ENG0000042", "ENG0000043"), kIdEnvoye, nullptr, 1,
       "\nHach ReponseIdb KO"},
      {"KeyInfo", remplacer(bon, "<ds:X509Data>", "<ds:KeyName>autre</ds:KeyName><ds:X509Data>"),
       kIdEnvoye, nullptr, 1, "\nHach KeyInfo KO"},
      {"signature", signatureFaussee, kIdEnvoye, nullptr, 1, "\nSignature ReponseIdb(SignedInfo) KO"},
      {"CN of another AMC", thelvane::test::signer_reponse_amc(modele, "autre_amc"), kIdEnvoye,
       nullptr, 0, "\nIncohérence du certificat AMC avec le numéro AMC"_w1252.c_str()},
      {"untrusted authority", thelvane::test::signer_reponse_amc(modele, "etranger"), kIdEnvoye,
       nullptr, 1, "\nErreur vérification signature certificat AMC ("_w1252.c_str()},
      {"no signature usage", thelvane::test::signer_reponse_amc(modele, "sans_signature"),
       kIdEnvoye, nullptr, 0, "\nKeyUsage signature KO"},
      {"revoked", bon, kIdEnvoye, "servercrl_revoque.crl", 0,
       "\nErreur vérification certificat AMC vs liste de révocation ("_w1252.c_str()},
      {"wrong Iddemande", bon, "4f2a9c1e-0000-0000-0000-000000000000", nullptr, 0,
       "\nIncohérence entre l'id de réponse et l'id de demande"_w1252.c_str()},
      {"unsigned", modele, kIdEnvoye, nullptr, 1,
       "\nIncohérence du certificat AMC avec le numéro AMC"_w1252.c_str()},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    ASSERT_FALSE(c.document.empty());
    WritePrivateProfileString("Standard", "HL7Id", c.idEnvoye, Chemin_ProfilPrincipal());
    if (c.crl) {
      ecrire_fichier(dossier_ / "servercrl.crl", lire_fichier(dossier_autorite_amc() + "/" + c.crl));
    } else {
      // Clears the list left by an earlier row; otherwise the rows after "revoked" would be judged
      // against it too.
      std::remove((dossier_ / "servercrl.crl").c_str());
    }
    EXPECT_FALSE(controler(c.document, kIdb));
    const std::string t = texte();
    // The newline put in front lets a line be found even when it is the first in the window.
    EXPECT_NE(("\n" + t).find(c.ligne), std::string::npos) << t;
    EXPECT_NE(erreur(), "") << t;
    // Each row must record its own error; a message left behind would satisfy the expectation
    // above for the next row.
    std::remove((dossier_ / "Erreurs.par").c_str());
    // Reduces any non-zero result to 1 so that it can be compared with the table.
    EXPECT_EQ(thelvane::test::verifier_xmlsec_amc(c.document) == 0 ? 0 : 1, c.xmlsec);
    if (c.crl) {
      // xmlsec1 accepts the revoked signer's document, so the outside judgement on revocation
      // comes from this second tool.
      EXPECT_NE(thelvane::test::verifier_revocation_amc("signataire_amc.pem", c.crl), 0);
    }
  }
}

// The commitment answer: no key usage, distribution point or revocation list; the trust
// anchors may be the pair ACAMC.cer and RootAMC.cer.
TEST_F(ReponsesAMC, a_commitment_answer_is_checked_with_the_pair_of_anchors) {
  // With the chain file gone, only the pair of certificates can supply the anchors.
  std::remove((dossier_ / "Certificats/AMCchain.pem").c_str());
  for (const char* f : {"ACAMC.cer", "RootAMC.cer"})
    ecrire_fichier(dossier_ / ("Certificats/" + std::string(f)),
                   lire_fichier(dossier_autorite_amc() + "/" + f));
  WritePrivateProfileString("Standard", "HL7Id", kIdEnvoyeClc, Chemin_ProfilPrincipal());
  // This list revokes the very certificate that signs the answer, yet the answer must pass: that
  // shows the list is not consulted for a commitment.
  ecrire_fichier(dossier_ / "servercrl.crl",
                 lire_fichier(dossier_autorite_amc() + "/servercrl_revoque.crl"));
  const std::string bon = thelvane::test::signer_reponse_amc(lire_fichier(fixture("amc_clc.xml")));
  ASSERT_EQ(thelvane::test::verifier_xmlsec_amc(bon), 0);
  EXPECT_TRUE(controler(bon, kClc));
  const std::string t = texte();
  // One unbroken text, so no revocation line can stand between the certificate's signature and the
  // answer's.
  EXPECT_NE(t.find("Hach ReponseClc OK\nHach KeyInfo OK\nSignature certificat AMC OK\n"
                   "Signature ReponseClc(SignedInfo) OK"),
            std::string::npos)
      << t;
  EXPECT_EQ(t.find("KeyUsage"), std::string::npos) << t;
  // Leaves out the start of the word, so neither its accented letter nor its encoding can hide a
  // match.
  EXPECT_EQ(t.find("vocation"), std::string::npos) << t;

  // Moves the decimal point only: 7.95 becomes 79.5, still a valid amount of the same length, so
  // the hash is what catches it.
  const std::string faux = remplacer(bon, "<ns2:MontantAmc>7.95", "<ns2:MontantAmc>79.5");
  EXPECT_FALSE(controler(faux, kClc));
  EXPECT_NE(texte().find("Hach ReponseClc KO"), std::string::npos);
  EXPECT_NE(thelvane::test::verifier_xmlsec_amc(faux), 0);
}

// Ignore=O lets the failures through in a test installation only (with a warning line), and
// never the key-usage failure.
TEST_F(ReponsesAMC, ignore_lets_failures_through_only_in_a_test_installation) {
  WritePrivateProfileString("Standard", "HL7Id", kIdEnvoye, Chemin_ProfilPrincipal());
  // Set once for all the rows; what varies is the software identifier and the kind of failure.
  WritePrivateProfileString("SELAMC", "Ignore", "O", Chemin_ProfilPrincipal());
  const std::string modele = lire_fichier(fixture("amc_idb.xml"));
  const std::string altere =
      remplacer(thelvane::test::signer_reponse_amc(modele), "ENG0000042", "ENG0000043");
  const std::string sansUsage = thelvane::test::signer_reponse_amc(modele, "sans_signature");
  // The rows refer to the two documents above rather than copying them, so those must outlive the
  // table.
  const struct {
    const char* identifiant;  // software identifier; null: the built-in one
    const std::string& document;
    bool applique;
  } cas[] = {
      {nullptr, altere, false},
      {"TEST00000001", altere, true},
      {"TEST00000001", sansUsage, false},
  };
  for (const auto& c : cas) {
    Ressource_DefinirIdentifiantPourTests(c.identifiant);
    EXPECT_EQ(controler(c.document, kIdb), c.applique) << (c.identifiant ? c.identifiant : "-");
    const std::string t = texte();
    // The warning depends on the installation and not on the outcome: it is expected in both test
    // rows, including the one refused for key usage.
    EXPECT_EQ(t.find("ignorés"_w1252.c_str()) != std::string::npos,
              c.identifiant != nullptr)
        << t;
    // A failure that is let through is still written as KO in the window.
    EXPECT_NE(t.find(" KO"), std::string::npos) << t;
  }
  // TearDown does not restore the identifier, so without this line later tests in the same process
  // would run as a test installation.
  Ressource_DefinirIdentifiantPourTests(nullptr);
}

}  // namespace
