// The shared medical record's answers through the decoder: the patient query (name choice,
// attention line into [Standard], closing), the authorisation, the registry's document list
// with its [Output] keys, the repository's status, the acknowledgement, and the clinical
// document's stylesheet copy and extracted body (read back by xmllint and qpdf).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "client_tls.h"
#include "decodeur_reponse.h"
#include "dossier_application.h"
#include "echange_soap.h"
#include "fenetres_texte.h"
#include "fenetres_texte_essai_test.h"
#include "profils.h"
#include "serveur_https_test.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::DossierTemporaire;
using thelvane::test::dossier_sources;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;
namespace fs = std::filesystem;

// Number of the one text window that the fixture opens, that decoder() empties and reads back, and
// that TearDown closes.
constexpr int64_t kFenetre = 9;

std::string fixture(const std::string& nom) {
  return lire_fichier(dossier_sources() + "/fixtures/teleservices/" + nom);
}

// Permission bits of `chemin`, with the file type and the set-id and sticky bits masked off so
// that the result compares directly with 0600. A failed stat gives -1, which no permission value
// equals, so a missing file fails the comparison.
int mode(const std::string& chemin) {
  struct stat s {};
  return ::stat(chemin.c_str(), &s) == 0 ? static_cast<int>(s.st_mode & 0777) : -1;
}

// `texte` with its first `avant` replaced by `apres`.
std::string remplacer(std::string texte, const std::string& avant, const std::string& apres) {
  // An absent `avant` fails the test: otherwise a case whose fixture had changed would decode the
  // unaltered text. EXPECT does not stop the function, so the check before replace is still
  // needed, as replace at npos would throw std::out_of_range.
  const std::size_t p = texte.find(avant);
  EXPECT_NE(p, std::string::npos) << avant;
  if (p != std::string::npos) texte.replace(p, avant.size(), apres);
  return texte;
}

// Common ground for the tests: a temporary application folder, a text window and helpers for the
// main profile. GoogleTest builds a new object for each test, but the application folder setting,
// the profile state and the window live outside it, so SetUp and TearDown must bring them back to
// a known state.
class ReponsesDmp : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
    ASSERT_EQ(Fen_Ouvrir(kFenetre), 0);
  }
  void TearDown() override {
    Fen_Fermer(kFenetre);
    Ini_ReinitialiserPourTests();
  }

  // The answer saved under `nom` as the exchange saves a part, then decoded with bit 0.
  std::string decoder(const std::string& xml, const std::string& nom = "Reponse_DMPbody_txt_1.par") {
    // `nom` matters beyond this folder: the decoder derives the names of the styled copy and of
    // the extracted body from it and puts them beside this file. Calls with the same name
    // overwrite the earlier answer.
    const std::string f = dossier_ / nom;
    ecrire_fichier(f, xml);
    // A test may decode several answers into the same window; emptying it first makes the returned
    // text that of this answer alone.
    Fen_Vider(kFenetre);
    // The helper returns a value, so it cannot use ASSERT, which needs a void function; after a
    // failed decode the text is still returned to the caller's own checks.
    EXPECT_EQ(Teleservice_DecoderReponse(kFenetre, f.c_str(), DECODEUR_DMP, 0), 0);
    EXPECT_EQ(Teleservice_CheminsNonSurveilles(), 0) << nom;
    return thelvane::test::lignes_fenetre(kFenetre);
  }

  // The default is an empty string, so an absent key and an empty one read alike; the tests take
  // "" to mean that the key is gone.
  static std::string lire(const char* section, const std::string& cle) {
    return Ini_LireCle(section, cle.c_str(), "", Chemin_ProfilPrincipal());
  }
  // A null `valeur` deletes the key, as with the Windows function of this name; the stylesheet
  // test relies on it.
  static void ecrire(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }

  // As a member, the folder outlives TearDown, and saved answers, copies and extracted bodies stay
  // readable for the whole test.
  DossierTemporaire dossier_;
};

// The whole text is compared, which fixes the order of the lines, the blank ones and the treatment
// of missing fields: document 2 has no signer line, and document 3 has no name, date or signer
// line, rather than lines with empty values.
TEST_F(ReponsesDmp, a_registry_answer_lists_its_documents_and_numbers_them_in_output) {
  // Keys of an earlier answer never stand for this one's.
  ecrire("Output", "DocNum9", "9");
  ecrire("Output", "Fichier", "ancien.xml");
  const std::string t = decoder(fixture("dmp_registre.xml"));
  EXPECT_EQ(t,
            "\nStatus = urn:oasis:names:tc:ebxml-regrep:ResponseStatusType:Success"
            "\nNb_documents = 3\n\nListe des documents :\n"
            "\nDocument = 1\nNom_document = Compte rendu de consultation"
            "\nId_document = 1.2.250.1.213.1.1.9.41\nDate_creation = 15/01/2023 10:30:00"
            "\nSignataire_document = DUPONT Jean Dr "
            "\nRepertoire_document = 1.2.250.1.213.1.1.1.1\n"
            "\nDocument = 2\nNom_document = Ordonnance\nId_document = 1.2.250.1.213.1.1.9.42"
            "\nDate_creation = 15/07/2024 12:30:00\nRepertoire_document = 1.2.250.1.213.1.1.1.2\n"
            "\nDocument = 3\nId_document = 1.2.250.1.213.1.1.9.43"
            "\nRepertoire_document = 1.2.250.1.213.1.1.1.3\n");
  // The number of each entry joins the three keys of one document: for k = 2, DocNum2 is "2",
  // DocId2 ends in .9.42 and ReposId2 ends in .1.1.2.
  for (int k = 1; k <= 3; ++k) {
    const std::string n = std::to_string(k);
    EXPECT_EQ(lire("Output", "DocNum" + n), n);
    EXPECT_EQ(lire("Output", "DocId" + n), "1.2.250.1.213.1.1.9.4" + std::to_string(k));
    EXPECT_EQ(lire("Output", "ReposId" + n), "1.2.250.1.213.1.1.1." + n);
  }
  // Overwriting alone could not remove these two: the answer has only three documents, and it
  // produces no file. They read empty only if the earlier [Output] keys were dropped.
  EXPECT_EQ(lire("Output", "DocNum9"), "");
  EXPECT_EQ(lire("Output", "Fichier"), "");
}

// A signer is split at '^': the leading identifier and the last field, which starts with '&', are
// left out, and each remaining non-empty field is followed by a blank, so
// 123456^DUPONT^Jean^^^Dr^^^&1.2 gives "DUPONT Jean Dr ". The signer keeps its UTF-8 bytes (C3
// A9), whereas the error context is folded to one byte per accented letter (E9).
TEST_F(ReponsesDmp, document_entries_follow_their_rules) {
  // Three cases alter one place of this answer; the other two are small envelopes of their own,
  // since they need an answer without documents.
  const std::string base = fixture("dmp_registre.xml");
  const struct {
    const char* cas;
    std::string xml;
    std::vector<std::string> presents, absents;
  } cas[] = {
      {"a signer of several fields, blanks after each non-empty one",
       remplacer(base, "123456^DUPONT^Jean^^^Dr^^^&amp;1.2", "9^^MARTIN-L\xc3\xa9" "a^^&amp;&amp;x"),
       {"\nSignataire_document = MARTIN-L\xc3\xa9" "a \n"}, {}},
      {"a signer beyond 1024 bytes once decoded writes its key alone",
       remplacer(base, "123456^DUPONT", "1^" + std::string(1100, 'D')),
       {"\nSignataire_document = \nRepertoire_document = 1.2.250.1.213.1.1.1.1"}, {}},
      {"no total and no entries: neither count nor list",
       "<S:Envelope xmlns:S=\"urn:e\"><S:Body><ns5:AdhocQueryResponse status=\"ok\"/></S:Body>"
       "</S:Envelope>",
       {"\nStatus = ok"}, {"Nb_documents", "Liste des documents"}},
      {"a registry error with its context folded",
       "<S:Envelope xmlns:S=\"urn:e\"><S:Body><AdhocQueryResponse status=\"Failure\">"
       "<RegistryErrorList><RegistryError errorCode=\"XDSRegistryError\" codeContext=\"Acc\xc3\xa8s "
       "refus\xc3\xa9\"/></RegistryErrorList></AdhocQueryResponse></S:Body></S:Envelope>",
       {"\nStatus = Failure\nErreur = XDSRegistryError\nErreur_message = Acc\xe8s refus\xe9"}, {}},
      {"a count that is not a number",
       remplacer(base, "totalResultCount=\"3\"", "totalResultCount=\"x3\""), {"\nNb_documents = 0\n"},
       {}},
  };
  // Only fragments are sought, so a case depends on its own rule and not on the rest of the
  // answer; the exact layout is held by the previous test.
  for (const auto& c : cas) {
    const std::string t = decoder(c.xml);
    for (const auto& m : c.presents) EXPECT_NE(t.find(m), std::string::npos) << c.cas << "\n" << t;
    for (const auto& m : c.absents) EXPECT_EQ(t.find(m), std::string::npos) << c.cas << "\n" << t;
  }
}

// The name qualified SP wins wherever it stands: the fixture has DURAND (BR) before MARTIN (SP)
// and gives MARTIN. With no SP, these cases give the first name, and an absent qualifier leaves
// Type_nom empty. The line " = 2024-03-01" has no label: it shows the `value` attribute beside the
// EXPIRE code.
TEST_F(ReponsesDmp, the_patient_answer_chooses_the_usual_name_and_keeps_the_attention_key) {
  const std::string base = fixture("dmp_patient.xml");
  const std::string t = decoder(base);
  EXPECT_EQ(t,
            "\nErreur = OK\nErreur_DMP = Requ\xeate trait\xe9" "e\nExistence = OK"
            "\nAUTORISATION = EXPIRE\n = 2024-03-01"
            "\nMotif_fermeture = FERMETURE_DEMANDE_PATIENT"
            "\nCommentaire_fermeture = Ferm\xe9 \xe0 la demande du patient"
            "\nDate_fermeture = 15/03/2024 10:30:00 UTC+1"
            "\nINS-C = 2850599123456\nStatut = active\nNom = MARTIN\nType_nom = SP"
            "\nPrenom = Zo\xe9\nDate_naissance = 21/05/1980\n");
  // The attention line has two destinations: the answer text above, and the profile, where its
  // keyword becomes the key and its value code the value.
  EXPECT_EQ(lire("Standard", "AUTORISATION"), "EXPIRE");

  // Must match the fixture character for character, both elements adjacent, because remplacer()
  // looks for this exact text.
  const std::string noms = "<family qualifier=\"BR\">DURAND</family><family qualifier=\"SP\">MARTIN</family>";
  const struct {
    std::string familles;
    const char* attendu;
  } cas[] = {
      {"<family qualifier=\"SP\">DURAND</family><family qualifier=\"BR\">MARTIN</family>",
       "\nNom = DURAND\nType_nom = SP\n"},
      {"<family>DURAND</family>", "\nNom = DURAND\nType_nom = \n"},
      {"<family qualifier=\"BR\">DURAND</family><family qualifier=\"CL\">MARTIN</family>",
       "\nNom = DURAND\nType_nom = BR\n"},
  };
  for (const auto& c : cas) {
    const std::string v = decoder(remplacer(base, noms, c.familles));
    EXPECT_NE(v.find(c.attendu), std::string::npos) << c.familles << "\n" << v;
  }
}

// The key of [Standard] comes from the server: a plain name of letters, digits and '_' (at most
// 63) is written; any other is shown in the answer text only.
TEST_F(ReponsesDmp, a_server_chosen_standard_key_must_be_a_plain_name) {
  const std::string base = fixture("dmp_patient.xml");
  // With cle63 and cle63 + "K", the table tries both sides of the length limit: 63 characters are
  // written, 64 are not.
  const std::string cle63(63, 'K');
  const struct {
    std::string code;
    bool ecrite;
  } cas[] = {
      {"Acces_2", true},
      {cle63, true},
      {cle63 + "K", false},
      {"Cl\xc3\xa9", false},
      {"A B", false},
      {"x=y", false},
      {"Host]", false},
  };
  for (const auto& c : cas) {
    Ini_ReinitialiserPourTests();
    const std::string xml = remplacer(base, "<keyWordText code=\"AUTORISATION\"/>",
                                      "<keyWordText code=\"" + c.code + "\"/>");
    const std::string t = decoder(xml);
    // Accepted or not, the key appears in the text exactly as it was sent; the accented one is
    // sought with its two UTF-8 bytes, not folded.
    EXPECT_NE(t.find("\n" + c.code + " = EXPIRE\n"), std::string::npos) << t;
    // Compares two truths, so it fails both when a plain name is not written and when a refused
    // one is.
    EXPECT_EQ(lire("Standard", c.code) == "EXPIRE", c.ecrite) << c.code;
    // Written as it stands, the code "x=y" would make a line that reads back as key "x" with a
    // value starting with "y"; this key must therefore stay empty.
    EXPECT_EQ(Ini_LireCle("Standard", "x", "", Chemin_ProfilPrincipal()), "") << c.code;
  }
  // An attention line without a value code deletes the key.
  ecrire("Standard", "AUTORISATION", "VALIDE");
  // VALIDE was stored just before, so an empty reading afterwards can come only from a deletion,
  // not from a key that was never there.
  decoder(remplacer(base, "<value code=\"EXPIRE\" value=\"2024-03-01\"/>", ""));
  EXPECT_EQ(lire("Standard", "AUTORISATION"), "");
}

TEST_F(ReponsesDmp, authorisation_repository_and_acknowledgement_answers) {
  const struct {
    const char* fichier;
    std::string attendu;
  } cas[] = {
      {"dmp_autorisation.xml", "\nAutorisation = VALIDE\nAutorisation_message = Autorisation enregistr\xe9" "e\n"},
      {"dmp_depot.xml",
       "\nStatus = urn:oasis:names:tc:ebxml-regrep:ResponseStatusType:Failure"
       "\nErreur = XDSMissingDocument\nErreur_message = Document absent du d\xe9p\xf4t\n"},
      {"dmp_accuse.xml", "\nErreur = DMPAccessDeniedByExcluded\nErreur_DMP = \n"},
  };
  for (const auto& c : cas) {
    // Planted again before each answer: all three kinds must drop the earlier [Output] keys, even
    // though none of them lists documents.
    ecrire("Output", "DocId1", "ancien");
    EXPECT_EQ(decoder(fixture(c.fichier)), c.attendu) << c.fichier;
    EXPECT_EQ(lire("Output", "DocId1"), "") << c.fichier;
  }
  // Only bit 0 asks for the record's answers.
  const std::string f = dossier_ / "autre.par";
  ecrire_fichier(f, fixture("dmp_autorisation.xml"));
  // This call bypasses decoder(), which always passes DECODEUR_DMP, so it must empty the window
  // itself of the last answer's lines.
  Fen_Vider(kFenetre);
  Teleservice_DecoderReponse(kFenetre, f.c_str(), DECODEUR_TELESERVICES, 0);
  EXPECT_EQ(thelvane::test::lignes_fenetre(kFenetre).find("Autorisation"), std::string::npos);
}

// A retrieval answer as the repository sends it, in two parts (the status, then the clinical
// document), through the exchange from the loopback server: the document's part is saved and
// decoded as an answer of its own, and its copies take that part's name.
TEST_F(ReponsesDmp, a_multipart_retrieval_gives_the_document_files_of_its_second_part) {
  const std::string autorite = thelvane::test::dossier_fixtures() + "/autorite_tls/";
  thelvane::test::ServeurHttps serveur(autorite + "serveur.pem", autorite + "serveur.key");
  QelcomClient_ReinitialiserPourTests();
  const std::string interface = dossier_ / "Interface";
  thelvane::test::creer_dossiers(interface);
  thelvane::test::creer_dossiers(dossier_ / "Certificats");
  // The test authority's root certificate is installed under the name that [Host] Rootcert gives
  // below; the two names must agree for the client to find it and accept the loopback server.
  ecrire_fichier(dossier_ / "Certificats/RootcertC_DMP.pem",
                 lire_fichier(autorite + "RootcertC_TLSi.pem"));
  // `%#body` marks the place in the envelope where the text of the [Requete] Body file goes.
  ecrire_fichier(dossier_ / "DMPenv.txt",
                 "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                 "<soap:Body>%#body</soap:Body></soap:Envelope>");
  ecrire_fichier(dossier_ / "TDR.txt",
                 "<RetrieveDocumentSetRequest xmlns=\"urn:ihe:iti:xds-b:2007\"><DocumentRequest>"
                 "<DocumentUniqueId>1.2.250.1.213.1.1.9.42</DocumentUniqueId></DocumentRequest>"
                 "</RetrieveDocumentSetRequest>");
  // The parts of the answer are saved in this folder, so the expected copy and PDF are looked for
  // there and not in the application folder.
  ecrire(Ini_SectionRepertoires(), "Interface", interface.c_str());
  ecrire("Host", "Host", "localhost");
  // The port is known only once the server is running, so it is taken from the server object
  // rather than fixed.
  ecrire("Host", "Port", std::to_string(serveur.port()).c_str());
  ecrire("Host", "URL", "si-dmp-server/v1/services/repository");
  ecrire("Host", "Rootcert", "RootcertC_DMP.pem");
  ecrire("Host", "Timeout", "10");
  ecrire("Requete", "Envelope", "DMPenv.txt");
  // The body file's name also names the saved parts, its dot turned into an underscore: the second
  // part of the answer to TDR.txt is Reponse_TDR_txt_2.par.
  ecrire("Requete", "Body", "TDR.txt");
  ecrire("DMP", "StyleCDA", "cda.xsl");

  const std::string statut =
      "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"urn:e\"><soap:Body>"
      "<ns5:RetrieveDocumentSetResponse xmlns:ns5=\"urn:ihe:iti:xds-b:2007\"><ns3:RegistryResponse "
      "xmlns:ns3=\"urn:r\" status=\"Success\"/></ns5:RetrieveDocumentSetResponse></soap:Body>"
      "</soap:Envelope>";
  // In a multipart body the line break before a boundary belongs to the boundary, so it is not
  // part of the document; the closing boundary has two more hyphens.
  const std::string corps = "--frontiere\r\nContent-Type: application/xop+xml\r\n\r\n" + statut +
                            "\r\n--frontiere\r\nContent-Type: text/xml\r\n\r\n" +
                            fixture("dmp_cda.xml") + "\r\n--frontiere--\r\n";
  serveur.repondre("/si-dmp-server/v1/services/repository#RetrieveDocumentSetRequest",
                   "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=frontiere\r\n"
                   "Content-Length: {{Content-Length}}\r\n\r\n" +
                       corps);
  // The report comes back as a zero-terminated string in this fixed buffer, not in the fixture's
  // window; the resize after the call cuts it at the first zero so that std::string searches cover
  // the report alone.
  std::string resultat(65536, '\0');
  EXPECT_EQ(Teleservice_Appeler(-1, 0, ECHANGE_DMP, resultat.data(),
                                static_cast<int32_t>(resultat.size())),
            ECHANGE_OK);
  QelcomClient_Fermer();
  resultat.resize(std::strlen(resultat.c_str()));

  const std::string copie = interface + "/Reponse_TDR_txt_2.par.xml";
  const std::string pdf = interface + "/Reponse_TDR_txt_2.extract.pdf";
  // The first part's report ends its last line: the next part's line starts a line of its own.
  EXPECT_NE(resultat.find("Status = Success\nPartie 2 : "), std::string::npos) << resultat;
  EXPECT_NE(resultat.find("Fichier_mis_en_forme = " + copie), std::string::npos) << resultat;
  EXPECT_NE(resultat.find("Fichier_inclus = " + pdf), std::string::npos) << resultat;
  // These keys are those of the second part, decoded last; the status part before it gives no
  // file.
  EXPECT_EQ(lire("Output", "Fichier"), copie);
  EXPECT_EQ(lire("Output", "Inclus"), pdf);
  EXPECT_NE(lire_fichier(copie).find(
                "?>\n<?xml-stylesheet type=\"text/xsl\" href=\"cda.xsl\"?>\r<ClinicalDocument"),
            std::string::npos);
  std::string sortie;
  // Standard error is merged into the captured output so that a failure message shows what qpdf
  // complained of.
  EXPECT_EQ(executer_commande("qpdf --check " + entre_apostrophes(pdf) + " 2>&1", &sortie), 0)
      << sortie;
}

// A retrieval answer's document part: the copy naming the stylesheet and the PDF it carries,
// beside the part, each named in [Output] and 0600.
TEST_F(ReponsesDmp, the_clinical_document_gives_its_styled_copy_and_its_pdf) {
  ecrire("DMP", "StyleCDA", "file:///Applications/DMP/cda.xsl");
  // The two names are built differently: the copy adds ".xml" to the whole part name, while the
  // PDF replaces "par" with "extract.pdf".
  const std::string t = decoder(fixture("dmp_cda.xml"), "Reponse_DMPbody_txt_2.par");
  const std::string copie = dossier_ / "Reponse_DMPbody_txt_2.par.xml";
  const std::string pdf = dossier_ / "Reponse_DMPbody_txt_2.extract.pdf";
  // The styled copy is reported first and the extracted body last, with the document's fields
  // between them. Entities are decoded and accented letters are folded to single bytes.
  EXPECT_EQ(t,
            "\nFichier_mis_en_forme = " + copie +
                "\nDoc_id = 1.2.250.1.213.1.1.9.42"
                "\nDoc_type = Compte rendu de consultation & d\xe9" "cision"
                "\nDoc_titre = Compte rendu sp\xe9" "cialis\xe9 de cardiologie"
                "\nDoc_date = 15/03/2024 10:30:00 UTC+1"
                "\nCode_confidentialit\xe9 = N\nConfidentialit\xe9 = Normal"
                "\nAuteur_titre = Dr\nAuteur_nom = DUPONT\nAuteur_prenom = Jean"
                "\nAuteur_num = 810001234567\nAuteur_fonction = M\xe9" "decin"
                "\nAuteur_organisation = Cabinet Dupont\nProducteur = DMP"
                "\nSignature_date = 15/03/2024 11:00:00\nSignature_nom = DUPONT"
                "\nSignature_prenom = Jean\nActe_code = DEQP003"
                "\nActe_libelle = \xc9lectrocardiographie"
                "\nActe_debut = 15/03/2024 10:00:00 UTC+1\nActe_fin = 15/03/2024 10:20:00 UTC+1"
                "\nExecutant_nom = DUPONT\nExecutant_prenom = Jean"
                "\nExecutant_organisation = Cabinet Dupont"
                "\nExecutant_cadre_exercice = Cabinet lib\xe9ral"
                "\nPatient_nom = MARTIN\nPatient_prenom = Zo\xe9\nPatient_naissance = 21/05/1980"
                "\nFichier_inclus = " + pdf + "\n");
  EXPECT_EQ(lire("Output", "Fichier"), copie);
  EXPECT_EQ(lire("Output", "Inclus"), pdf);
  // The files hold a patient's record, so only their owner may read or write them.
  EXPECT_EQ(mode(copie), 0600);
  EXPECT_EQ(mode(pdf), 0600);

  const std::string styled = lire_fichier(copie);
  // rfind with position 0 tests that the file begins with this text. The stylesheet instruction
  // has to follow the XML declaration, which XML allows only at the very start, and it ends with a
  // lone carriage return before the root element. The setting is carried into href unchanged.
  EXPECT_EQ(styled.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet "
                         "type=\"text/xsl\" href=\"file:///Applications/DMP/cda.xsl\"?>\r"
                         "<ClinicalDocument ",
                         0),
            0u)
      << styled.substr(0, 200);
  std::string sortie;
  // With --noout, xmllint only parses the file: the inserted instruction must leave it well
  // formed.
  EXPECT_EQ(executer_commande("xmllint --noout " + entre_apostrophes(copie) + " 2>&1", &sortie), 0)
      << sortie;
  EXPECT_EQ(executer_commande("qpdf --check " + entre_apostrophes(pdf) + " 2>&1", &sortie), 0)
      << sortie;
  EXPECT_NE(sortie.find("No syntax or stream encoding errors"), std::string::npos) << sortie;

  // Without a stylesheet setting, no copy and no Fichier key; the body is still extracted.
  fs::remove(copie);
  ecrire("DMP", "StyleCDA", nullptr);
  const std::string sans = decoder(fixture("dmp_cda.xml"), "Reponse_DMPbody_txt_2.par");
  EXPECT_EQ(sans.find("Fichier_mis_en_forme"), std::string::npos) << sans;
  EXPECT_FALSE(fs::exists(copie));
  // Fichier held the first copy's path a few lines above, so its absence also shows that decoding
  // the same part again starts [Output] afresh.
  EXPECT_EQ(lire("Output", "Fichier"), "");
  EXPECT_EQ(lire("Output", "Inclus"), pdf);
}

// The media type is matched whole: "text/rtf" gives .rtf, but with a charset parameter it gives
// .txt, as text/plain does. QUJD decodes to ABC and RA== to D, and missing padding is made up, so
// QUJDRA also gives ABCD. A representation other than B64 extracts nothing, even when its text
// would decode.
TEST_F(ReponsesDmp, embedded_bodies_are_named_by_media_type_and_decoded_as_carried) {
  const struct {
    const char* type;
    const char* representation;
    const char* texte;
    const char* fichier;  // beside "Reponse_DMPbody_txt_1." ; null: nothing extracted
    const char* contenu;
  } cas[] = {
      {"text/rtf", "B64", "QUJDRA==", "extract.rtf", "ABCD"},
      {"text/rtf; charset=UTF-8", "B64", "QUJDRA==", "extract.txt", "ABCD"},
      {"image/jpeg", "B64", "QUJDRA", "extract.jpg", "ABCD"},
      {"image/tiff", "B64", "QUJDRA\n", "extract.tif", "ABCD"},
      // One character over a whole group: three '=' make a group that gives no byte.
      {"text/plain", "B64", "QUJDR", "extract.txt", "ABC"},
      // A line break inside the text ends the decoding.
      {"application/pdf", "B64", "QUJD\nRA==", "extract.pdf", "ABC"},
      {"text/plain", "TXT", "QUJDRA==", nullptr, nullptr},
  };
  for (const auto& c : cas) {
    // Several cases share the name extract.txt; a file left by an earlier one could otherwise be
    // read as this one's result.
    for (const auto& e : fs::directory_iterator(dossier_.chemin()))
      if (e.path().string().find(".extract.") != std::string::npos) fs::remove(e.path());
    // A bare document with an identifier and a body is enough for extraction; no patient, author
    // or title is needed.
    const std::string xml = std::string("<ClinicalDocument><id root=\"1.2\"/><component><nonXMLBody>"
                                        "<text mediaType=\"") +
                            c.type + "\" representation=\"" + c.representation + "\">" + c.texte +
                            "</text></nonXMLBody></component></ClinicalDocument>";
    const std::string t = decoder(xml);
    if (c.fichier == nullptr) {
      EXPECT_EQ(t.find("Fichier_inclus"), std::string::npos) << t;
      // There is no expected name to build here, and adding a null pointer to a std::string would
      // be undefined behaviour.
      continue;
    }
    const std::string extrait = dossier_ / (std::string("Reponse_DMPbody_txt_1.") + c.fichier);
    EXPECT_NE(t.find("\nFichier_inclus = " + extrait), std::string::npos) << c.type << "\n" << t;
    EXPECT_EQ(lire_fichier(extrait), c.contenu) << c.type << " " << c.texte;
  }
}

}  // namespace
