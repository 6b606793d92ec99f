// End to end: the headless application with its TCP command server, the CPS card's token behind
// the PKCS#11 module stand-in (holder code given by the host), both cards' data from their
// recorded cases and the online rights request sent over TLS to the loopback teleservice. A
// recorded patient-card case also answers the rights request from its recorded answer, so the
// host turns the case off between the card read and the request.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "module_pkcs11_essai.h"
#include "serveur_https_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::contenu_ou_vide;
using thelvane::test::Octets;

const std::string kFin = "\r\n.\r\n";


std::string autorite(const char* nom) { return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom; }
std::string source(const std::string& relatif) { return thelvane::test::dossier_sources() + "/" + relatif; }

// The teleservice's HTTP answer carrying a rights answer envelope.
std::string reponse_droits(const std::string& enveloppe) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
         "Content-Length: {{Content-Length}}\r\n\r\n" + enveloppe;
}

class PosteADRi : public ::testing::Test {
 protected:
  PosteADRi()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
                    "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
                    "\r\n[PS]\r\nCode_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
                    "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n"
                    "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
                    "[ADRi]\r\nAutomatique=N\r\nToujours_appeler=O\r\nHost=localhost\r\nURL=lps\r\nTrace=ADRi.csv\r\n"
                    "[Host]\r\nPort=" + std::to_string(serveur_.port()) + "\r\nTimeout=10\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_tables_patient(dossier_);
    thelvane::test::ecrire_fichier(dossier_.chemin("Certificats/RootcertC_TLSi.pem"),
                                   thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
    for (const char* m : {"ADRenv.txt", "ADRbody.txt"})
      thelvane::test::ecrire_fichier(
          dossier_.chemin(m), thelvane::test::lire_fichier(source(std::string("fixtures/web/teleservice/") + m)));
    serveur_.repondre("/lps#Requete",
                      reponse_droits(thelvane::test::lire_fichier(source("fixtures/teleservices/echange_adri_carte.xml"))));
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    thelvane::test::ecrire_cas_carte_patient(dossier_);
    // The third beneficiary of the card, chosen at each read.
    const std::string choix = thelvane::test::choix_troisieme_beneficiaire();
    ::setenv("THELVANE_DIALOGUES", (choix + choix).c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }



  thelvane::test::ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// The host reads both cards, then asks the rights of the patient read (~D): the CPS card signs
// the assertion through its token, the request reaches the teleservice over TLS, and the answer
// redefines the patient (command 46) from OB.par, which is gone afterwards. Patient.par keeps
// the online rights keys and the day's statistics file its header and one line. Read again
// with the automatic request on, the same patient the same day is not asked again.
TEST_F(PosteADRi, the_rights_of_a_card_read_are_asked_once_a_day) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string patient = hote.demander("EXEC://V");
  ASSERT_EQ(patient.rfind("OK/VDURAND/", 0), 0u) << patient;
  EXPECT_TRUE(serveur_.requetes().empty());

  // The card was read from its recorded case; the rights are asked for real.
  ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/Param\xE8tres/Cas_OB/0"), "OK/0" + kFin);
  const std::string reponse = hote.demander("EXEC://c~D");
  EXPECT_EQ(reponse, "OK/~D" + kFin);
  const std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].rfind("POST /lps HTTP/1.1\r\n", 0), 0u) << requetes[0];

  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("OB.par")));
  // Patient.par's online rights keys and the day's statistics file (mode 0600), read by Python's
  // profile and CSV readers: the file's columns, lines and the first line's exchange identifier.
  const std::string csv = dossier_.chemin("ADRi_20260615.csv");
  struct stat etat {};
  ASSERT_EQ(::stat(csv.c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0600u);
  auto relire = [&](std::string* sortie) {
    return thelvane::test::executer_commande(
        "python3 " + thelvane::test::entre_apostrophes(source("tests/lire_adri_carte.py")) + " " +
            thelvane::test::entre_apostrophes(dossier_.chemin("Patient.par")) + " " +
            thelvane::test::entre_apostrophes(csv),
        sortie);
  };
  std::string lu;
  ASSERT_EQ(relire(&lu), 0) << lu;
  const std::string message = hote.demander("READSTRING://ThelvaneOSX.ini/Standard/MessageID");
  ASSERT_EQ(message.rfind("OK/", 0), 0u) << message;
  const std::string id = message.substr(3, message.size() - 3 - kFin.size());
  // The indicator of the beneficiary defined again from the answer, at the rank that definition
  // gave it (not the card's): none, the answer naming no supporting document, so that the result
  // is the request's date alone and its first digit, the year's, is no indicator.
  EXPECT_EQ(lu, "ADR_DateRef=20260615\nADR_DateTime=14 chiffres\nADR_AMO=\nRang_gemellaire=2\n"
                "colonnes=15 lignes=1 identifiant=" + id + "\n");

  // Read again, the automatic request on: the same patient the same day sends nothing.
  ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/Param\xE8tres/Cas_OB/1"), "OK/1" + kFin);
  ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/ADRi/Automatique/O"), "OK/O" + kFin);
  const std::string relu = hote.demander("EXEC://V");
  ASSERT_EQ(relu.rfind("OK/VDURAND/", 0), 0u) << relu;
  EXPECT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"),
                                             "ADRi inhib\xE9 et non effectu\xE9"));
  EXPECT_EQ(serveur_.requetes().size(), 1u);
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("OB.par")));
  std::string encore;
  ASSERT_EQ(relire(&encore), 0) << encore;
  EXPECT_NE(encore.find("colonnes=15 lignes=1 identifiant=" + id + "\n"), std::string::npos) << encore;
  // No error in the analysis trace beside the start-up line.
  EXPECT_FALSE(thelvane::test::analyse_signale_erreur(contenu_ou_vide(dossier_.chemin("Analyse.txt"))));
}

// The online rights result of the card read, with and without the answer's supporting-document
// code, as Patient.par keeps it. The result (7/5 of the compact patient zone) is the code followed
// by the request's date AAAAMMJJ, or that date alone when the answer names no document: `ADR_AMO`
// is the code, none when there is none, and the flux's `ADR_DateTime` the date, never the date's
// digits from the second on.
std::string remplace(std::string texte, const std::string& ancien, const std::string& nouveau) {
  const std::size_t p = texte.find(ancien);
  if (p != std::string::npos) texte.replace(p, ancien.size(), nouveau);
  return texte;
}

// One case: what the rights answer holds, and what Patient.par holds after the request and after
// the beneficiary's rank is chosen again (the flux written again from the zones).
struct Cas {
  const char* nom;
  const char* code;        // CodePresentationSupportAMO, "" none
  bool date;               // the answer carries DatedelaReponse
  const char* reponse;     // the host's answer to the request
  const char* requete;     // Patient.par's state after the request
  const char* rang;        // ... after the rank chosen again
};
void PrintTo(const Cas& c, std::ostream* os) { *os << c.nom; }

// The same workstation whose rights answer is the case's: the recorded one with its
// supporting-document code added, or without its date.
class PosteADRiResultat : public PosteADRi, public ::testing::WithParamInterface<Cas> {
 protected:
  void SetUp() override {
    PosteADRi::SetUp();
    const Cas& c = GetParam();
    std::string droits = thelvane::test::lire_fichier(source("fixtures/teleservices/echange_adri_carte.xml"));
    if (c.code[0] != '\0')
      droits = remplace(droits, "</CodeCentreGestionnaire>",
                        std::string("</CodeCentreGestionnaire><CodePresentationSupportAMO>") + c.code +
                            "</CodePresentationSupportAMO>");
    if (!c.date) droits = remplace(droits, "<DatedelaReponse>2026-06-15</DatedelaReponse>\n", "");
    serveur_.repondre("/lps#Requete", reponse_droits(droits));
  }

  // Patient.par's rights state as Python's profile reader gives it.
  std::string etat_patient() {
    std::string lu;
    const int r = thelvane::test::executer_commande(
        "python3 " + thelvane::test::entre_apostrophes(source("tests/lire_adri_resultat.py")) + " " +
            thelvane::test::entre_apostrophes(dossier_.chemin("Patient.par")),
        &lu);
    EXPECT_EQ(r, 0) << lu;
    return lu;
  }
};

// The host reads both cards, asks the rights (~D), reads Patient.par, then chooses the selected
// beneficiary's rank again (K), which writes the flux again from the patient zones, and reads
// Patient.par once more.
TEST_P(PosteADRiResultat, the_rights_result_gives_its_code_and_its_whole_date) {
  const Cas& c = GetParam();
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string patient = hote.demander("EXEC://V");
  ASSERT_EQ(patient.rfind("OK/VDURAND/", 0), 0u) << patient;
  ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/Param\xE8tres/Cas_OB/0"), "OK/0" + kFin);
  EXPECT_EQ(hote.demander("EXEC://c~D"), std::string(c.reponse) + kFin);
  EXPECT_EQ(serveur_.requetes().size(), 1u);
  EXPECT_EQ(etat_patient(), c.requete);

  const std::string rang = hote.demander("READSTRING://ThelvaneOSX.ini/B\xE9n\xE9" "ficiaire/Rang");
  ASSERT_EQ(rang.rfind("OK/", 0), 0u) << rang;
  EXPECT_EQ(hote.demander("EXEC://K" + rang.substr(3, rang.size() - 3 - kFin.size())), "OK/K" + kFin);
  EXPECT_EQ(etat_patient(), c.rang);
}

// The flux written again holds the rights the zones keep, not the request's date of reference.
const Cas kCas[] = {
    {"avec_code", "3", true, "OK/~D",
     "ADR_AMO=3\nADR_DateTime=14 chiffres\nADR_DateRef=20260615\nNature_piece_justificative=320260615\n",
     "ADR_AMO=3\nADR_DateTime=20260615\nADR_DateRef=<absente>\nNature_piece_justificative=320260615\n"},
    {"sans_code", "", true, "OK/~D",
     "ADR_AMO=\nADR_DateTime=14 chiffres\nADR_DateRef=20260615\nNature_piece_justificative=20260615\n",
     "ADR_AMO=\nADR_DateTime=20260615\nADR_DateRef=<absente>\nNature_piece_justificative=20260615\n"},
    // Without its date the answer has no status either: a failure, the patient not defined
    // again, no rights state written, before or after the rank.
    {"sans_date", "3", false, "OK/E\nErreur  - ",
     "ADR_AMO=<absente>\nADR_DateTime=<absente>\nADR_DateRef=<absente>\nNature_piece_justificative=<absente>\n",
     "ADR_AMO=<absente>\nADR_DateTime=<absente>\nADR_DateRef=<absente>\nNature_piece_justificative=<absente>\n"},
};
INSTANTIATE_TEST_SUITE_P(Cas, PosteADRiResultat, ::testing::ValuesIn(kCas),
                         [](const ::testing::TestParamInfo<Cas>& i) { return std::string(i.param.nom); });

}  // namespace
