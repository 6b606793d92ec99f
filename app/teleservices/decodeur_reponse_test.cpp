/*
 * Checks the answer decoder by comparing the text it leaves in a window with three references:
 * stored golden texts, an independent Python reading of the same answers, and expected pieces
 * written in the tests. The tests go through the Decodeur fixture, where an answer (a fixture
 * file, or XML written to a temporary folder) is decoded into an emptied window and read back as
 * one string. Each such decoding also requires that no lookup named an unwatched path. The
 * temporary folder doubles as the application folder, which is why files the decoder writes for
 * itself, such as Fds.xml and Analyse.txt, are read from there.
 */
#include "decodeur_reponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "fenetres_texte_essai_test.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "reponse_historique_essai.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::DossierTemporaire;
using thelvane::test::dossier_sources;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

constexpr int64_t kFenetre = 7;
// Each family has one answer file per entry, the entry being the end of its name:
// historique_S.xml, historique_soap.xml and so on, all sharing the single golden text
// historique.attendu.
const char* const kVariantes[] = {"S", "soap", "soapenv", "sans"};

std::string fixture(const std::string& nom) {
  return dossier_sources() + "/fixtures/teleservices/" + nom;
}

// The key lines of an answer text: section headers, "key=value" lines and the duration lines
// "reason,criteria,Nj"; what the oracle gives.
std::string lignes_cles(const std::string& texte) {
  // Tells a key line from a readable sentence by its shape alone, in the order section header, key
  // line, duration line; a line that fits none of them is left out of the comparison with the
  // oracle.
  const auto est_cle = [](std::string_view l) {
    if (l.size() >= 2 && l.front() == '[' && l.back() == ']') return true;
    const std::size_t egal = l.find('=');
    // The part before '=' must be non-empty and hold neither blank nor colon, which keeps
    // sentences out: "Erreur_DMP = Refus" has a blank before its '=' and does not count, while
    // "Code=08+05+12" does.
    if (egal != std::string_view::npos && egal > 0 &&
        l.substr(0, egal).find_first_of(" :") == std::string_view::npos)
      return true;
    // reason,criteria,Nj
    const std::size_t premiere = l.find(','), derniere = l.rfind(',');
    // Two different commas are needed, a reason without blanks, and at least one character between
    // the last comma and the final 'j'. With "A1,x,j" the last comma is at 4 and the size is 6,
    // less than 4 + 3, so it is refused; "A1,x,2j" has size 7 and goes on to the digit test. The
    // criteria in the middle may hold blanks and commas.
    if (premiere == std::string_view::npos || premiere == derniere || l.size() < derniere + 3 ||
        l.back() != 'j' || l.substr(0, premiere).find(' ') != std::string_view::npos)
      return false;
    // Takes what lies between the last comma and the 'j': in "X,b,21j" the last comma is at 3 and
    // the size is 7, so 7 - 3 - 2 = 2 characters, "21".
    const std::string_view duree = l.substr(derniere + 1, l.size() - derniere - 2);
    return duree.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::istringstream flux(texte);
  std::string ligne, sortie;
  // Each kept line gets its '\n' back, also a last line that had none in the window, so the
  // oracle's text has to end each of its lines with '\n' to compare equal.
  while (std::getline(flux, ligne))
    if (est_cle(ligne)) sortie += ligne + "\n";
  return sortie;
}

// The oracle's lines for each answer, read in one run (Debian's python, where python3-lxml is).
std::vector<std::string> oracle(const std::vector<std::string>& reponses) {
  // All the answers go on one command line, which starts the interpreter once for the whole list;
  // the result has one entry per answer, in the order given.
  std::string commande = "/usr/bin/python3 " +
                         entre_apostrophes(dossier_sources() + "/tools/oracle_reponses_teleservices.py");
  for (const auto& r : reponses) commande += " " + entre_apostrophes(r);
  std::string sortie;
  // Standard error is merged into the output so that a Python failure is shown by the expectation
  // below. It also means that a mere warning would end up in the text that the tests compare.
  const int etat = executer_commande(commande + " 2>&1", &sortie);
  EXPECT_EQ(etat, 0) << sortie;
  // The output for a single answer is taken whole; the form feed separator is looked for only when
  // there are several.
  if (reponses.size() == 1) return {sortie};
  std::vector<std::string> lignes;
  // Each answer's text is ended, not just separated, by "\f\n": "A\f\nB\f\n" gives "A" and "B",
  // and anything after the last mark is dropped. The step of 2 is the length of that mark.
  for (std::size_t debut = 0, fin; (fin = sortie.find("\f\n", debut)) != std::string::npos;
       debut = fin + 2)
    lignes.push_back(sortie.substr(debut, fin - debut));
  EXPECT_EQ(lignes.size(), reponses.size()) << sortie;
  // The size check above does not stop the test, so the list is brought to the expected length
  // here: callers index it by answer, and a short output then shows as a mismatch with "" instead
  // of a read past the end.
  lignes.resize(reponses.size());
  return lignes;
}

// Common ground of the decoder's tests. The test framework builds a new object for each test, so
// each one has its own folder, and the window is opened and closed around it.
class Decodeur : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application folder is redirected before anything is decoded, as the decoder writes its
    // trace and side files there.
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    ASSERT_EQ(Fen_Ouvrir(kFenetre), 0);
  }
  void TearDown() override {
    Fen_Fermer(kFenetre);
    Ini_ReinitialiserPourTests();
  }

  // The window's text, its lines joined by "\n".
  static std::string texte() {
    return thelvane::test::lignes_fenetre(kFenetre);
  }

  // Decodes one answer file and returns the window's text. The decoder appends to the window, so
  // it is emptied first; without that the text of an earlier call in the same test would come
  // first. The expectations do not stop the test, and the text is returned even when one of them
  // fails.
  std::string decoder(const std::string& fichier, uint32_t drapeaux = DECODEUR_TELESERVICES) {
    Fen_Vider(kFenetre);
    EXPECT_EQ(Teleservice_DecoderReponse(kFenetre, fichier.c_str(), drapeaux, 0), 0);
    EXPECT_EQ(Teleservice_CheminsNonSurveilles(), 0) << fichier;
    return texte();
  }

  // Writes the XML to reponse.xml and decodes that file. The same name serves each call, so a test
  // that loops over cases overwrites the previous answer.
  std::string decoder_texte(const std::string& xml, uint32_t drapeaux = DECODEUR_TELESERVICES) {
    const std::string f = dossier_ / "reponse.xml";
    ecrire_fichier(f, xml);
    return decoder(f, drapeaux);
  }

  // Application folder of the test and home of the answers written by it.
  DossierTemporaire dossier_;
};

// Each family's answer, under each of the four envelope prefixes, gives its golden text, and
// its key lines are those that the lxml oracle reads from the same file.
TEST_F(Decodeur, each_family_gives_its_golden_text_under_every_prefix_and_agrees_with_the_oracle) {
  // Eight families under four prefixes make 32 answers; the two lists grow together, so index i
  // names an answer and its golden text, and later the oracle's lines too.
  std::vector<std::string> reponses, attendus;
  for (const char* famille : {"historique", "info_mt", "liste_ald", "droits", "identite",
                              "arret_travail", "feuilles_soins", "faute_tlsi"}) {
    const std::string attendu = lire_fichier(fixture(std::string(famille) + ".attendu"));
    // An empty golden text would agree with a decoder that writes nothing, so it stops the test.
    ASSERT_FALSE(attendu.empty()) << famille;
    for (const char* variante : kVariantes) {
      reponses.push_back(fixture(std::string(famille) + "_" + variante + ".xml"));
      attendus.push_back(attendu);
    }
  }
  const std::vector<std::string> lu = oracle(reponses);
  for (std::size_t i = 0; i < reponses.size(); ++i) {
    // The whole text is compared with the golden one, the key lines alone with the oracle, which
    // knows nothing of the French sentences.
    const std::string obtenu = decoder(reponses[i]);
    EXPECT_EQ(obtenu, attendus[i]) << reponses[i];
    EXPECT_EQ(lignes_cles(obtenu), lu[i]) << reponses[i];
  }
}

// The decoder is not run here: the pieces are looked up in the golden files themselves. The test
// above only shows that decoder and golden text agree, so this one keeps a golden file that was
// regenerated from a changed decoder from quietly losing these points.
TEST_F(Decodeur, the_golden_texts_hold_what_each_family_must_show) {
  // Some literals are cut in two after an escape: a C++ hexadecimal escape takes in all the
  // hexadecimal digits that follow, so "N\xe9" directly followed by "ant" would read \xe9a as one
  // character.
  const struct {
    const char* famille;
    std::vector<std::string> morceaux;
  } cas[] = {
      {"historique",
       {"\n[Nature_CP]\nCodeNature=CP", "\n[Nature_AM]\nCodeNature=AM", "[Nature_CP_1]\nDateDebut",
        "[Nature_AM_2]", "Code_3=CIP\nCodeAffine_3=3400930000003\nQuantite=3",
        "Libelle=Consultation g\xe9n\xe9raliste [Cadre VIS]"}},
      {"info_mt", {"Identifiant_A=101234567\nIdentifiant_B=10101234567", "Cle_patient=19750430/1/"}},
      {"liste_ald", {"Date_fin=30/06/2026+Sans date+31/12/2025", "Code=08+05+12"}},
      {"droits", {"Codes_couverture=10100+00000", "P\xe9riodes_AMO_1=01/01/2024+N\xe9" "ant",
                  "Code_qualit\xe9=01", "Gestion=1\n", "Traitement=05"}},
      {"identite", {"2850599123456-45 (de type NIA : non d\xe9" "finitif)"}},
      {"arret_travail",
       {"A1,Adulte/Travail manuel/Charge > 10 kg/Arr\xeat r\xe9p\xe9t\xe9,21j"}},
      {"feuilles_soins", {"Montant_remboursable_AMC=7.95+\n", "> C : 26.50  18.55 7.95 \n"}},
      {"faute_tlsi",
       {"Erreur TLSi ERR_1 : Requ\xeate refus\xe9" "e\n* E042 - ", "\n[TLSi]\nErreur=ERR_1\n"}},
  };
  for (const auto& c : cas) {
    const std::string attendu = lire_fichier(fixture(std::string(c.famille) + ".attendu"));
    for (const auto& m : c.morceaux)
      EXPECT_NE(attendu.find(m), std::string::npos) << c.famille << ": " << m;
  }
}

TEST_F(Decodeur, faults_are_written_by_the_bit_that_asks_for_them) {
  const std::string soap11 =
      "<soap:Envelope xmlns:soap=\"urn:e\"><soap:Body><soap:Fault><faultcode>soap:Server</faultcode>"
      "<faultstring>D\xc3\xa9" "faillance</faultstring></soap:Fault></soap:Body></soap:Envelope>";
  // A SOAP 1.2 fault with neither a sub-code nor a detail. Under the teleservice bit its lines
  // must still all be there, with nothing in the missing places: "Erreur=" and "Detail= ()".
  const std::string sansSousCode =
      "<env:Envelope xmlns:env=\"urn:e\"><env:Body><env:Fault><env:Code><env:Value>env:Sender"
      "</env:Value></env:Code><env:Reason><env:Text>Refus</env:Text></env:Reason></env:Fault>"
      "</env:Body></env:Envelope>";
  const struct {
    // A reference, not a copy: the two answers above have to outlive the table.
    const std::string& xml;
    uint32_t drapeaux;
    std::string attendu;
  } cas[] = {
      {soap11, DECODEUR_DMP, "\nErreur_DMP = D\xe9" "faillance"},
      {soap11, DECODEUR_TELESERVICES, "\n"},
      {sansSousCode, DECODEUR_TELESERVICES,
       "Erreur TLSi  : Refus\n*  - \n[TLSi]\nErreur=\nRaison=Refus\nDetail= ()\n\n"},
      {sansSousCode, DECODEUR_DMP, "\nErreur_DMP = Refus"},
      {sansSousCode, 0, ""},
  };
  // The same two faults go through different bits. The shared-record bit reports either kind as
  // Erreur_DMP, the teleservice bit gives its error block for the SOAP 1.2 fault and a lone line
  // break for the SOAP 1.1 one, and with no bit set nothing is written.
  for (const auto& c : cas) EXPECT_EQ(decoder_texte(c.xml, c.drapeaux), c.attendu) << c.xml;
}

// A server value cannot start a line: CR and LF in a value, and the NUL or LF that folding
// makes of U+0100 and U+010A, become blanks, so no key or section of the patient files is forged.
TEST_F(Decodeur, a_value_cannot_forge_a_key_or_a_section) {
  // The bytes C4 8A are U+010A and C4 80 are U+0100; keeping just the low byte of each gives 0A
  // and 00, a line feed and a NUL that were not in the answer as such. The cleaning therefore has
  // to hold after the folding as well as before it.
  const std::string xml =
      "<S:Envelope xmlns:S=\"urn:e\"><S:Body><Reponse><DatedelaReponse>2024-03-15</DatedelaReponse>"
      "<CompteRendu><CodeduDiagnostic>9</CodeduDiagnostic></CompteRendu><BeneficiaireDeSoins>"
      "<NomUsuel>DURAND\n[TLSi]\nStatut=OK</NomUsuel><Prenom>A\r\nMT=N\xc4\x8a" "Code=1\xc4\x80"
      "x</Prenom></BeneficiaireDeSoins></Reponse></S:Body></S:Envelope>";
  const std::string t = decoder_texte(xml);
  EXPECT_NE(t.find("\nNom=DURAND [TLSi] Statut=OK\n"), std::string::npos) << t;
  // One blank per character removed: the CR LF after "A" leaves two blanks, U+010A one before
  // "Code" and U+0100 one before "x".
  EXPECT_NE(t.find(std::string("\nPr\xe9nom=A  MT=N Code=1 x\n")), std::string::npos) << t;
  std::istringstream lignes(t);
  std::string ligne;
  int sections = 0;
  while (std::getline(lignes, ligne)) {
    // Whole lines are compared, since "[TLSi]" may well appear inside the value's line. One such
    // line is expected, the decoder's own; a forged one would make two.
    sections += ligne == "[TLSi]";
    EXPECT_NE(ligne, "Statut=OK");
    EXPECT_NE(ligne, "MT=N");
  }
  EXPECT_EQ(sections, 1);
}

TEST_F(Decodeur, what_is_not_an_answer_writes_nothing) {
  // The inputs go from no bytes at all, through text that is not XML and envelopes preceded by a
  // line feed or a byte order mark, to an answer cut in the middle of a tag.
  for (const std::string& xml :
       {std::string(), std::string("pas du XML"), std::string("\n<S:Envelope></S:Envelope>"),
        std::string("\xef\xbb\xbf<S:Envelope/>"), std::string("<?xml version=\"1.0\"><a/>"),
        std::string("<S:Envelope><S:Body><SI_INFOMT")})
    EXPECT_EQ(decoder_texte(xml), "") << "[" << xml << "]";
  EXPECT_EQ(decoder(dossier_ / "absent.xml"), "");
  // The next call starts afresh, whatever the one before it left.
  EXPECT_EQ(decoder(fixture("faute_tlsi_S.xml")), lire_fichier(fixture("faute_tlsi.attendu")));
  // The first decoding of this fault follows failed calls, this second one follows a successful
  // call; both have to give the golden text.
  EXPECT_EQ(decoder(fixture("faute_tlsi_S.xml")), lire_fichier(fixture("faute_tlsi.attendu")));
}

// A reimbursement history far beyond 32,767 recorded events: positions are kept whole, so the
// scoped reading still finds the last execution where the oracle does.
TEST_F(Decodeur, a_history_of_half_a_megabyte_ends_with_the_oracles_last_execution) {
  // Asks for about 524,288 bytes and gets back the answer with the number of executions in it.
  // 32,767 is the largest signed 16-bit value, so the assertion below makes sure that the answer
  // really goes past it.
  const auto [xml, executions] = thelvane::teleservices::essai::grand_historique(512 * 1024);
  // Every tag is at least one recorded event (a start, or the text after an end).
  ASSERT_GT(std::count(xml.begin(), xml.end(), '<'), 32767);
  const std::string f = dossier_ / "historique.xml";
  ecrire_fichier(f, xml);
  const std::string cles = lignes_cles(decoder(f));
  const std::string attendu = oracle({f})[0];
  // The text from the last "[Nature_" on is the last section. Were there none, rfind would give
  // npos and substr would throw, which fails the test.
  const std::string derniere = attendu.substr(attendu.rfind("[Nature_"));
  // Executions are numbered from 0, so the last one is the count less one. This checks the oracle
  // itself before the decoder is held against it.
  EXPECT_NE(derniere.find("Executant=E" + std::to_string(executions - 1) + "\n"), std::string::npos)
      << derniere;
  // The last section is compared ahead of the whole text: a position that wrapped round would show
  // here first, in a message of a few lines.
  EXPECT_EQ(cles.substr(cles.rfind("[Nature_")), derniere);
  EXPECT_EQ(cles, attendu);
}

TEST_F(Decodeur, the_care_sheet_control_keeps_its_body_as_fds_xml) {
  decoder(fixture("feuilles_soins_soap.xml"));
  const std::string fds = lire_fichier(dossier_ / "Fds.xml");
  // rfind with position 0 can match at the start only, so this means "begins with": the file opens
  // on the care sheet element, its prefix kept, with no envelope before it.
  EXPECT_EQ(fds.rfind("<ns3:FEUILLEDESOINS>", 0), 0u) << fds;
  EXPECT_NE(fds.find("<ns3:IDEmpreinte>EMP-0042</ns3:IDEmpreinte></ns3:ENVELOPPETECHNIQUE>"),
            std::string::npos)
      << fds;
  // The answer element around the care sheet must have been left out too.
  EXPECT_EQ(fds.find("SE_RepSEFIControlerTarifer"), std::string::npos) << fds;
}

// Bodies never reach the analysis trace: it names an answer by its file and size.
TEST_F(Decodeur, the_trace_names_answers_by_file_and_size_only) {
  decoder(fixture("droits_S.xml"));
  const std::string trace = lire_fichier(dossier_ / "Analyse.txt");
  EXPECT_NE(trace.find("droits_S.xml : "), std::string::npos) << trace;
  // The absence of these strings proves something only as long as decoding the fixture brings them
  // into play; a change to droits_S.xml has to keep this list in step.
  for (const char* corps : {"DURAND", "2850575123456", "Statut"})
    EXPECT_EQ(trace.find(corps), std::string::npos) << corps;
}

}  // namespace

namespace {

// An answer whose envelope holds `corps`.
std::string enveloppe(const std::string& corps) {
  // There is no XML declaration, and the prefixes inside `corps` are not declared either: the
  // answers of the table below are decoded all the same.
  return "<soap:Envelope xmlns:soap=\"urn:e\"><soap:Body>" + corps + "</soap:Body></soap:Envelope>";
}

// The cases each family names for itself, as the answer text must hold them.
TEST_F(Decodeur, family_cases_write_what_their_rules_say) {
  // Each case gives an answer body and the pieces its text must contain. The pieces are searched
  // for, not compared whole, so lines outside them are not checked; pieces that begin or end with
  // line breaks also fix the blank lines around a section.
  const struct {
    const char* cas;
    std::string xml;
    std::vector<std::string> morceaux;
  } cas[] = {
      {"two contexts number their sections apart",
       enveloppe("<ConsulterHistoriqueResponse><CURMED><ContexteMA><Nature>AM</Nature><Execution>"
                 "<PrestationFacturee><Date>2024-02-03</Date><Risque>1</Risque></PrestationFacturee>"
                 "<ActeFacture><Date>2024-02-04</Date><Risque>2</Risque></ActeFacture></Execution>"
                 "</ContexteMA><ContexteMA><Nature>RD</Nature><Execution><PrestationFacturee><Date>"
                 "2024-03-01</Date></PrestationFacturee></Execution></ContexteMA></CURMED>"
                 "</ConsulterHistoriqueResponse>"),
       {"\n\n[Nature_AM_1]\nDate=03/02/2024\nRisque=1\n\n[Nature_AM_2]\nDate=04/02/2024\nRisque=2",
        "\n\n[Nature_RD]\nCodeNature=RD\n\n[Nature_RD_1]\nDate=01/03/2024\nRisque="}},
      {"reasons with their sub-reasons",
       enveloppe("<ns2:GetListeMotifsResponse><GetListeMotifsReturn><Motifs><Code>M1</Code>"
                 "<Libelle>Grippe</Libelle><NecessitePrecision>N</NecessitePrecision>"
                 "<ListeSousMotifs><Motifs><Code>S1</Code><Libelle>Saisonni\xc3\xa8re</Libelle>"
                 "<NecessitePrecision>O</NecessitePrecision></Motifs><Motifs><Code>S2</Code>"
                 "<Libelle>Aviaire</Libelle><NecessitePrecision>N</NecessitePrecision></Motifs>"
                 "</ListeSousMotifs></Motifs><Motifs><Code>M2</Code><Libelle>Entorse</Libelle>"
                 "<NecessitePrecision>O</NecessitePrecision></Motifs></GetListeMotifsReturn>"
                 "</ns2:GetListeMotifsResponse>"),
       {"\nM1,Grippe,N\nS1,Saisonni\xe8re,O\nS2,Aviaire,N\nM2,Entorse,O\n"}},
      {"versions and a filing without its NIR key",
       enveloppe("<ns2:GetVersionsReferentielRespo><GetVersionReferentielReturn><VersionMotifs>3"
                 "</VersionMotifs><VersionDureesIndicatives>7</VersionDureesIndicatives>"
                 "</GetVersionReferentielReturn></ns2:GetVersionsReferentielRespo>"
                 "<ns2:CreerFluxAATResponse><CreerFluxAATReturn><Identification>AAT1</Identification>"
                 "<DateDepot>2024-03-15</DateDepot><NomFamille>MARTIN</NomFamille><Prenom>Paul"
                 "</Prenom><NIR>1800175123456</NIR><Categorie>Maladie</Categorie><Type>initial</Type>"
                 "<DateDebut>2024-03-15</DateDebut><DateFin>2024-03-20</DateFin></CreerFluxAATReturn>"
                 "</ns2:CreerFluxAATResponse>"),
       {"VersionMotifs:3\nVersionDureesIndicatives:7",
        "\nR\xe9ponse de l'Assurance Maladie pour l'Avis d'Arr\xeat de Travail : \nEn date du : "
        "15/03/2024 - Identifiant : AAT1\nMARTIN Paul (1800175123456-)\nMaladie (initial) du : "
        "15/03/2024 au : 20/03/2024"}},
      {"a declaration acknowledgement writes sentences only",
       enveloppe("<ns5:TeledeclarerMTResponse><ns4:REPMTRAIT><ns4:Temps>2024-03-15T08:00:00"
                 "</ns4:Temps><ns4:DECLARATION><ns4:Numero>D42</ns4:Numero><ns4:ORGANISME>"
                 "<ns4:GrandRegime>01</ns4:GrandRegime><ns4:Organisme>751</ns4:Organisme><ns4:Nom>"
                 "CPAM</ns4:Nom></ns4:ORGANISME></ns4:DECLARATION></ns4:REPMTRAIT>"
                 "</ns5:TeledeclarerMTResponse>"),
       {"R\xe9ponse :\n d\xe9" "claration num\xe9ro : D42 du 15/03/2024\n envoy\xe9" "e par le "
        "r\xe9gime : 01 caisse : 751 (CPAM)\n"}},
      {"an empty certified number writes neither of its lines",
       enveloppe("<SI_INFOMT><MESSAGE><Code>00</Code><Libelle>OK</Libelle></MESSAGE><BENEFICIAIRE>"
                 "<Nir><Num></Num><Cle>1</Cle></Nir></BENEFICIAIRE></SI_INFOMT>"),
       {"R\xe9ponse : OK (00) le  \xe0 h mn s\n\n[MT]\nReponse=OK (00)\nDate_reponse=\n"
        "Heure_reponse=\n"}},
      {"a validation with an error",
       enveloppe("<ns4:SE_RepSEFIValider><ns4:FEUILLEDESOINS><ns4:DateValidation>2024-03-15"
                 "</ns4:DateValidation><ns4:Identifiant>F1</ns4:Identifiant><ns4:DIAGNOSTIC>"
                 "<ns4:Code>E9</ns4:Code><ns4:Libelle>Refus\xc3\xa9</ns4:Libelle></ns4:DIAGNOSTIC>"
                 "</ns4:FEUILLEDESOINS></ns4:SE_RepSEFIValider>"),
       {"R\xe9ponse : \nDate validation : 2024-03-15\nFSE : F1\nErreur : E9 - Refus\xe9\n\n"
        "[SEFi]\nErreur=E9"}},
      {"a professional and a structure without street number",
       enveloppe("<ns6:EXPOLPSTRANSP_INFOPSINDIVIDU><ns6:PARTENAIREDESANTE><ns6:CodeSpe>01"
                 "</ns6:CodeSpe><ns6:PRESTATAIRE><ns6:Numero>101234567</ns6:Numero><ns6:NomFamille>"
                 "DUPONT</ns6:NomFamille></ns6:PRESTATAIRE></ns6:PARTENAIREDESANTE>"
                 "</ns6:EXPOLPSTRANSP_INFOPSINDIVIDU><ns6:EXPOLPSTRANSP_INFOPSSTRUCTURE>"
                 "<ns6:PARTENAIREDESANTE><ns6:RaisonSociale>Centre</ns6:RaisonSociale><ns6:STRUCTURE>"
                 "<ns6:Adresse><ns6:TypeVoie>rue</ns6:TypeVoie><ns6:NomVoie>Haute</ns6:NomVoie>"
                 "<ns6:CodePostal>75001</ns6:CodePostal></ns6:Adresse></ns6:STRUCTURE>"
                 "</ns6:PARTENAIREDESANTE></ns6:EXPOLPSTRANSP_INFOPSSTRUCTURE>"),
       {"R\xe9ponse : \nCode sp\xe9" "cialit\xe9 : 01\nNum\xe9ro : 101234567\nNom : DUPONT",
        "R\xe9ponse : \nRaison sociale : Centre\nVoie : , rue Haute\nCode postal : 75001"}},
      {"folded, raw and entity-decoded forms of the same characters",
       enveloppe("<Reponse><DatedelaReponse>2024-03-15</DatedelaReponse><CompteRendu>"
                 "<CodeduDiagnostic>\xc3\xa9&amp;</CodeduDiagnostic></CompteRendu>"
                 "<BeneficiaireDeSoins><NomUsuel>\xc3\xa9&amp;</NomUsuel><Prenom>a\xff\xc3z"
                 "</Prenom></BeneficiaireDeSoins></Reponse><GetDureesIndicativesResponse>"
                 "<GetDureesIndicativesReturn><MotifDureesIndicatives><Identification>X"
                 "</Identification><Critere><Critere><Text>&amp;lt;b&amp;amp;c &amp;quot;&#233;"
                 "</Text><DureeIndicative><Duree>2</Duree></DureeIndicative></Critere></Critere>"
                 "</MotifDureesIndicatives></GetDureesIndicativesReturn>"
                 "</GetDureesIndicativesResponse>"),
       {"\nStatut=\xc3\xa9&amp;\n", "\nNom=\xe9&amp;\n", "\nPr\xe9nom=a??z\n",
        "\nX,<b&amp;c \"\xe9,2j"}},
      {"rights with only a family name and no management mode",
       enveloppe("<Reponse><BeneficiaireDeSoins><NomdeFamille>ROUX</NomdeFamille>"
                 "<OrganismeComplementaire><CodeSupportComplementaire>1</CodeSupportComplementaire>"
                 "</OrganismeComplementaire></BeneficiaireDeSoins></Reponse>"),
       {"[B\xe9n\xe9" "ficiaire]\nNom=ROUX\n\n[AMC]\nNature_support=1\nGestion=U\n"}},
  };
  for (const auto& c : cas) {
    const std::string t = decoder_texte(c.xml);
    for (const auto& m : c.morceaux) EXPECT_NE(t.find(m), std::string::npos) << c.cas << "\n" << t;
  }
}

// The complementary insurers' comments are shown from their flux files, which are Windows-1252:
// the UTF-8 of the answer becomes "\xE9", "\x96" and "\x92" for "é", "–" and "’", a character
// Windows-1252 has no byte for '?'; in the readable line and in the key, in both answers.
TEST_F(Decodeur, the_complementary_insurers_comments_are_written_in_windows_1252) {
  // The arrow U+2192 is the character without a Windows-1252 byte; the dash and the apostrophe
  // have one (96 and 92), which ISO 8859-1 would not give them.
  const std::string commentaire = "Engagement accept\xc3\xa9 \xe2\x80\x93 l\xe2\x80\x99" "avenant \xe2\x86\x92 ok";
  const std::string attendu = "Engagement accept\xe9 \x96 l\x92" "avenant ? ok";
  for (const auto& [nom, section] : {std::pair{"amc_clc.xml", "[CLC]"}, std::pair{"amc_idb.xml", "[IDB]"}}) {
    SCOPED_TRACE(nom);
    std::string xml = lire_fichier(fixture(nom));
    // The search leaves out the '<' so that an element with a namespace prefix is found as well;
    // the first hit is the end of the start tag.
    const std::size_t debut = xml.find("Commentaire>");
    ASSERT_NE(debut, std::string::npos);
    const std::size_t fin = xml.find("</", debut);
    // 12 is the length of "Commentaire>". With the tag found at 100 and "</" at 117, the value
    // begins at 112 and 117 - 100 - 12 = 5 characters are replaced.
    xml.replace(debut + 12, fin - debut - 12, commentaire);
    const std::string t = decoder_texte(xml);
    EXPECT_NE(t.find("\nCommentaire : " + attendu + "\n"), std::string::npos) << t;
    // The key is searched from its section header on, so a "Commentaire=" earlier in the text
    // cannot satisfy the check.
    const std::size_t s = t.find(section);
    ASSERT_NE(s, std::string::npos) << t;
    EXPECT_NE(t.find("\nCommentaire=" + attendu, s), std::string::npos) << t;
  }
}

}  // namespace
