// End to end: the identity queries of the headless application, asked by a host over the TCP
// command server, sent over TLS to the loopback teleservice with the request templates of the
// installation, the CPS card's token behind the PKCS#11 module stand-in and the card-signature
// library's double for the patient card. The service never finds the person here, so that the
// queries' loops show in what the server received.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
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
using thelvane::test::ServeurHttps;

const std::string kFin = "\r\n.\r\n";
const char* kModeles[] = {"INSVenv.txt", "INSVbody.txt", "INSAMVenv.txt", "INSSenv.txt", "INSSbody.txt"};

std::string autorite(const char* nom) { return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom; }
std::string source(const std::string& relatif) { return thelvane::test::dossier_sources() + "/" + relatif; }

class PosteINSi : public ::testing::Test {
 protected:
  PosteINSi()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  // `insi`: the lines of section [INSi] beside the service's address.
  void demarrer(const std::string& insi, const std::string& dialogues) {
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
                    "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
                    "\r\n[PS]\r\nCode_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
                    "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n"
                    "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
                    "[ADRi]\r\nAutomatique=N\r\n"
                    "[INSi]\r\nHost=localhost\r\nURL=lps\r\n" + insi +
                    "[Individu]\r\nNom=MARTIN\r\nPrenom=JEAN+PAUL\r\nSexe=M\r\nDate_de_naissance=12/05/1985\r\n"
                    "[Host]\r\nPort=" + std::to_string(serveur_.port()) + "\r\nTimeout=10\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_tables_patient(dossier_);
    thelvane::test::ecrire_fichier(dossier_.chemin("Certificats/RootcertC_TLSi.pem"),
                                   thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
    for (const char* m : kModeles)
      thelvane::test::ecrire_fichier(
          dossier_.chemin(m), thelvane::test::lire_fichier(source(std::string("fixtures/web/teleservice/") + m)));
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    thelvane::test::ecrire_cas_carte_patient(dossier_);
    ::setenv("THELVANE_DIALOGUES", dialogues.c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  // The card's third beneficiary, chosen at the read.
  static std::string choix() {
    return thelvane::test::choix_troisieme_beneficiaire();
  }
  // The service's answer that finds nobody.
  static std::string inconnu() {
    const std::string corps = thelvane::test::lire_fichier(source("fixtures/teleservices/insi_inconnu.xml"));
    return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(corps.size()) + "\r\n\r\n" + corps;
  }
  // The value of a key of the main profile as a host reads it.
  std::string lire(thelvane::test::ClientBoucleLocale& hote, const std::string& section_cle) {
    const std::string r = hote.demander("READSTRING://ThelvaneOSX.ini/" + section_cle);
    EXPECT_EQ(r.rfind("OK/", 0), 0u) << r;
    return r.size() >= 3 + kFin.size() ? r.substr(3, r.size() - 3 - kFin.size()) : r;
  }
  // [INS] `Code` of Patient_INS.par as Python's profile reader finds it.
  std::string code_reponse() {
    std::string sortie;
    const int r = thelvane::test::executer_commande(
        "python3 -c 'import configparser,sys; c=configparser.ConfigParser(); "
        "c.read(sys.argv[1], encoding=\"cp1252\"); print(c[\"INS\"][\"Code\"], end=\"\")' " +
            thelvane::test::entre_apostrophes(dossier_.chemin("Patient_INS.par")),
        &sortie);
    EXPECT_EQ(r, 0) << sortie;
    return sortie;
  }

  using Octets = thelvane::test::Octets;
  ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// Mutual authentication, the card query: no practitioner assertion is computed, the patient
// card's assertion is issued under '4' while the main profile keeps the ADELI number's '8' (seen
// on disk while each request waits for its answer, and afterwards); the person not found under
// the birth name, the request goes once more under the usual name, and the transient birth name
// is gone afterwards.
TEST_F(PosteINSi, a_mutual_card_query_issues_the_patient_assertion_under_4_and_asks_again_under_the_usual_name) {
  demarrer("Automatique=N\r\nAuthentification_mutuelle=O\r\n", choix());
  const std::string reponse = inconnu();
  const std::size_t milieu = reponse.size() - 40;
  serveur_.repondre_en_deux("/lps#RECVITALE", reponse.substr(0, milieu), reponse.substr(milieu));

  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string patient = hote.demander("EXEC://V");
  ASSERT_EQ(patient.rfind("OK/VDURAND/", 0), 0u) << patient;
  ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/PS/ADELI/812345678"), "OK/812345678" + kFin);
  ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/B\xE9n\xE9" "ficiaire/Nom_naissance/LEBRUN"),
            "OK/LEBRUN" + kFin);
  // The card in the reader is the patient's: the card-signature library's double answers the
  // serial number ending "7890".
  ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/M\xE9" "dico_administratif/Num\xE9ro_s\xE9rie/7890"),
            "OK/7890" + kFin);
  const std::string usuel = lire(hote, "B\xE9n\xE9" "ficiaire/Nom");
  ASSERT_FALSE(usuel.empty());
  ASSERT_NE(usuel, "LEBRUN");

  auto requete = std::async(std::launch::async, [&] { return hote.demander("EXEC://c~N"); });
  const std::string profil = dossier_.chemin("ThelvaneOSX.ini");
  for (int n = 0; n < 2; ++n) {
    const auto limite = std::chrono::steady_clock::now() + 20s;
    while (!serveur_.en_pause() && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(serveur_.en_pause()) << "request " << n;
    const std::string texte = thelvane::test::lire_fichier(profil);
    EXPECT_NE(texte.find("\nADELI=812345678\r"), std::string::npos) << "request " << n;
    EXPECT_EQ(texte.find("ADELI=4"), std::string::npos) << "request " << n;
    serveur_.reprendre();
  }
  EXPECT_EQ(requete.get(), "OK/~N" + kFin);

  const std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  std::vector<std::string> noms;
  for (const std::string& r : requetes) {
    EXPECT_EQ(ServeurHttps::texte_element(r, "Issuer"), "412345678");
    EXPECT_EQ(ServeurHttps::texte_element(r, "CarteOrbile"), "O");
    noms.push_back(ServeurHttps::texte_element(r, "NomNaissance"));
  }
  EXPECT_EQ(noms, (std::vector<std::string>{"LEBRUN", ServeurHttps::texte_element(requetes[0], "Nom")}));
  // The patient card's assertion kept for the request is the '4' one, private.
  const std::string assertion = dossier_.chemin("AssertionOB.xml");
  EXPECT_EQ(ServeurHttps::texte_element(thelvane::test::lire_fichier(assertion), "Issuer"), "412345678");
  struct stat etat {};
  ASSERT_EQ(::stat(assertion.c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0600u);
  // No practitioner assertion was computed for the identity service.
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("AssertionCPS4.xml")));
  EXPECT_EQ(lire(hote, "KORUM-Orbile/Assertion_CPS4_num"), "");

  EXPECT_EQ(lire(hote, "PS/ADELI"), "812345678");
  EXPECT_EQ(lire(hote, "B\xE9n\xE9" "ficiaire/Nom_naissance"), "");
  EXPECT_EQ(code_reponse(), "01");
  ASSERT_EQ(::stat(dossier_.chemin("Patient_INS.par").c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0600u);
}

// The traits query: the traits dialog takes the identity of [Individu]; its list of two first
// names, found under neither, is asked name by name and then whole, and [Standard] `Prenom`
// holds the list again afterwards.
TEST_F(PosteINSi, a_traits_query_asks_each_first_name_then_all_of_them_and_restores_the_list) {
  demarrer("", "Identifiant National de Santé - traits d'identité|OK\n");
  serveur_.repondre("/lps#RECSANSVITALE", inconnu());

  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  EXPECT_EQ(hote.demander("EXEC://c~S"), "OK/~S" + kFin);

  std::vector<std::string> prenoms;
  for (const std::string& r : serveur_.requetes()) {
    EXPECT_EQ(ServeurHttps::texte_element(r, "NomNaissance"), "MARTIN");
    prenoms.push_back(ServeurHttps::texte_element(r, "Prenom"));
  }
  EXPECT_EQ(prenoms, (std::vector<std::string>{"JEAN", "PAUL", "JEAN PAUL"}));
  EXPECT_EQ(lire(hote, "Standard/Prenom"), "JEAN+PAUL");
  EXPECT_EQ(code_reponse(), "01");
  // Outside mutual authentication the practitioner's assertion went with the requests.
  EXPECT_TRUE(thelvane::test::existe(dossier_.chemin("AssertionCPS4.xml")));
}

// After a card read with [INSi] `Automatique` "O" the card query runs by itself: here it stops
// at the patient card's check (the card-signature library's double reads another serial number
// than the card's record) and says so to the host. With `Debug` "O" a menu query runs through the report
// runner, and its window (the traits header and the answer's text) is printed as a "Tab" PDF.
TEST_F(PosteINSi, a_card_read_runs_the_automatic_query_and_a_debug_query_prints_its_report) {
  demarrer("Automatique=O\r\nDebug=O\r\n", choix() + "Identifiant National de Santé - traits d'identité|OK\n");
  serveur_.repondre("/lps#RECSANSVITALE", inconnu());

  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  // The query's error is the read's answer to the host.
  EXPECT_EQ(hote.demander("EXEC://V"), "OK/ECarte Orbile retir\xE9" "e ou substitu\xE9" "e" + kFin);
  EXPECT_EQ(lire(hote, "Standard/Orbile"), "");
  EXPECT_TRUE(serveur_.requetes().empty());

  EXPECT_EQ(hote.demander("EXEC://c~S"), "OK/~S" + kFin);
  EXPECT_EQ(serveur_.requetes().size(), 3u);
  std::vector<std::string> impressions;
  for (const auto& e : fs::directory_iterator(dossier_.chemin("")))
    if (e.path().filename().string().rfind("Tab", 0) == 0 && e.path().extension() == ".pdf")
      impressions.push_back(e.path());
  ASSERT_EQ(impressions.size(), 1u);
  std::string sortie;
  EXPECT_EQ(thelvane::test::executer_commande(
                "qpdf --check " + thelvane::test::entre_apostrophes(impressions[0]) + " 2>&1", &sortie),
            0)
      << sortie;
  ASSERT_EQ(thelvane::test::executer_commande(
                "pdftotext -layout " + thelvane::test::entre_apostrophes(impressions[0]) + " - 2>&1", &sortie),
            0)
      << sortie;
  EXPECT_NE(sortie.find("Demande effectu\xC3\xA9" "e pour le b\xC3\xA9n\xC3\xA9" "ficiaire : MARTIN JEAN PAUL"),
            std::string::npos)
      << sortie;
  EXPECT_NE(sortie.find("Aucune identite trouvee (01)"), std::string::npos) << sortie;
}

}  // namespace
