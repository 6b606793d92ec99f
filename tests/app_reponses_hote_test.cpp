// End to end: what a host program is told, and when. The headless application with its TCP
// command server: the keys a host's command writes are in the profile file on disk when the
// command answers (a host reading the file then, or a process killed right after, finds them);
// a host's tariff selection leaves the command mode as it found it, so that the user's next
// tariff command opens the editor; the online rights request (~D) and the identity query (~N)
// answer their failures as errors, with their texts, never as successes: an unreachable service,
// a patient definition that refuses the answer's beneficiary, a service that answers 404.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;

const std::string kFin = "\r\n.\r\n";

// The key's line "<key>=<value>" of the profile text, empty when the key is absent.
std::string ligne(const std::string& profil, const std::string& section, const std::string& cle) {
  const std::size_t debut = profil.find("[" + section + "]");
  if (debut == std::string::npos) return {};
  const std::size_t fin = profil.find("\n[", debut);
  const std::string texte =
      profil.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
  const std::size_t p = texte.find("\n" + cle + "=");
  if (p == std::string::npos) return {};
  const std::size_t e = texte.find_first_of("\r\n", p + 1);
  return texte.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
}

std::size_t compter(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (std::size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

// The workstation of the host's settings commands: the CPS card from its recorded case, the
// reader-access manager's channels, the complementary insurer's dialogs answered, a tariff table.
class PosteReglagesHote : public ::testing::Test {
 protected:
  PosteReglagesHote()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_Config=1\r\n"
        "Erreur_lecteur=61697\r\nCode_au_lecteur=O\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") + "\r\nTables=" +
        dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
        "\r\n[PS]\r\nNom=MARTIN\r\nIdentifiant=75112345\r\nCode_convention=1\r\n"
        "Code_sp\xE9" "cialit\xE9=01\r\n[AMC]\r\nDate2=15/01/2027\r\n[FSE]\r\nType=G\r\n"
        "[Terminal]\r\nAnalyse=O\r\n");
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    fs::create_directories(dossier_.chemin("racine/Library/Preferences"));
    ecrire_fichier(dossier_.chemin("racine/Library/Preferences/trelm.ini"),
                   "[CONFIG]\r\nNbCanaux=2\r\n[CANAL1]\r\nNbPAD=2\r\n"
                   "[CANAL1.PAD2.LAD_1]\r\nLAD=1\r\nNomLAD=LECTEUR_CPS\r\n"
                   "[CANAL1.PAD2.LAD_2]\r\nLAD=0\r\nNomLAD=LECTEUR_VITALE\r\n");
    thelvane::test::ecrire_table(dossier_, "Tarifcv",
                                 "K1,01-02,01/01/20,31/12/30,1000,100,200,01/01/20,31/12/30,2000,"
                                 "300,400\r\n");
    // The recorded configuration the CPS card's read needs (groups 60 to 63).
    thelvane::test::Octets conf;
    thelvane::test::groupe(conf, 60, {"0140", "0251", "0362"});
    thelvane::test::groupe(conf, 61, {"KORUM-ORBILE", "Module de facturation", "MF", "OS", "",
                                      "Linux", "0203"});
    thelvane::test::groupe(conf, 62, {"0400", "", "0411"});
    thelvane::test::groupe(conf, 63, {"0500", "0501", "0502", "0503"});
    ecrire_fichier(dossier_.chemin("Simulateur/Conf001.sim"),
                   std::string(reinterpret_cast<const char*>(conf.data()), conf.size()));
    demarrage_ = thelvane::test::demarrer_avec_dialogues(
        dossier_, "Prolongation de droits AMC (par forçage)|900=20271231|OK\n");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
    if (demarrage_.entree >= 0) close(demarrage_.entree);
  }
  std::string profil() const { return contenu_ou_vide(dossier_.chemin("ThelvaneOSX.ini")); }
  std::string sortie() const { return contenu_ou_vide(dossier_.chemin("sortie.txt")); }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// The reader channel (sub-command G) and the forced extension of the complementary rights (R,
// command 58) each answer OK; the profile file, read from the disk right after each answer (no
// later command, no shutdown), holds what the command wrote. Killed at once after the second
// answer, the process leaves both keys on disk.
TEST_F(PosteReglagesHote, the_keys_a_host_command_writes_are_on_disk_when_it_answers) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://CG0102"), "OK/G0102" + kFin);
  std::string texte = profil();
  EXPECT_EQ(ligne(texte, "KORUM-Orbile", "NumCanal"), "NumCanal=1") << texte;
  EXPECT_EQ(ligne(texte, "KORUM-Orbile", "NomRessourcePS"), "NomRessourcePS=LECTEUR_CPS") << texte;

  ASSERT_EQ(hote.demander("EXEC://CR"), "OK/R" + kFin);
  ASSERT_EQ(::kill(demarrage_.pid, SIGKILL), 0);
  EXPECT_EQ(thelvane::test::terminaison(demarrage_.pid), 128 + SIGKILL);
  demarrage_.pid = -1;
  texte = profil();
  EXPECT_EQ(ligne(texte, "AMC", "Date2"), "Date2=31/12/2027") << texte;
  EXPECT_EQ(ligne(texte, "KORUM-Orbile", "NumCanal"), "NumCanal=1") << texte;
}

// The host's tariff selection (letter M, command 111 with its parameter) answers the line of
// Tarifcv, and leaves no host mode behind: the user's 111 typed next runs in the user's mode and
// opens the tariff editor instead of reading the host's selection again.
TEST_F(PosteReglagesHote, a_host_tariff_selection_leaves_the_users_tariff_command_its_editor) {
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    const std::string p = hote.demander("EXEC://P");
    ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p;
    EXPECT_EQ(hote.demander("EXEC://MK1_01_2"),
              "OK/MK1_01-02_2_01/01/20_31/12/30_2000_300_400" + kFin);
  }
  const std::string code = "111\n";
  ASSERT_EQ(write(demarrage_.entree, code.data(), code.size()), static_cast<ssize_t>(code.size()));
  const std::string debut = ">> KOB_Command IDM_EDIT_TARIF : id=111,";
  for (int i = 0; i < 600 && compter(sortie(), ">> KOB_Command fin : id=111,") < 2; ++i)
    std::this_thread::sleep_for(100ms);
  const std::string s = sortie();
  ASSERT_EQ(compter(s, ">> KOB_Command fin : id=111,"), 2u) << s;
  const std::string utilisateur = s.substr(s.rfind(debut));
  // The user's command found no host mode: Mode_KOB 0, and the editor, not the selection's error.
  EXPECT_NE(utilisateur.find("Mode_KOB=0,"), std::string::npos) << utilisateur;
  EXPECT_EQ(utilisateur.find("Valeurs de tarifs incorrectes"), std::string::npos) << utilisateur;
  // The editor's window was shown (the host's commands show none; the headless shell prints its
  // windows on the output as they come, apart from the commands' trace).
  EXPECT_EQ(compter(s, "[Dialogue] D\xE9" "finir un tarif NGAP\n"), 1u) << s;
}

// -----------------------------------------------------------------------------------------------
// The online rights request and the identity query against the loopback teleservice.

std::string autorite(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom;
}
std::string source(const std::string& relatif) {
  return thelvane::test::dossier_sources() + "/" + relatif;
}

class PosteTeleservicesHote : public ::testing::Test {
 protected:
  PosteTeleservicesHote()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  // `port_service`: the teleservice's port the profile names (0: the loopback server's).
  void demarrer(int port_service = 0) {
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
        "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
        "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
        "\r\n[PS]\r\nCode_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
        "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
        "[ADRi]\r\nAutomatique=N\r\nToujours_appeler=O\r\nHost=localhost\r\nURL=lps\r\n"
        "Trace=ADRi.csv\r\n[DMP]\r\nHost=localhost\r\n[INSi]\r\nAutomatique=N\r\nHost=localhost\r\nURL=insi\r\n"
        "[Host]\r\nPort=" + std::to_string(port_service != 0 ? port_service : serveur_.port()) +
        "\r\nTimeout=10\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_tables_patient(dossier_);
    ecrire_fichier(dossier_.chemin("Certificats/RootcertC_TLSi.pem"),
                   thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
    for (const char* m : {"ADRenv.txt", "ADRbody.txt", "INSVenv.txt", "INSVbody.txt"})
      ecrire_fichier(dossier_.chemin(m), thelvane::test::lire_fichier(
                                             source(std::string("fixtures/web/teleservice/") + m)));
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    thelvane::test::ecrire_cas_carte_patient(dossier_);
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
  // The rights answer of the loopback service, with `avant` replaced by `apres`.
  void repondre_droits(const std::string& avant = {}, const std::string& apres = {}) {
    std::string corps =
        thelvane::test::lire_fichier(source("fixtures/teleservices/echange_adri_carte.xml"));
    if (!avant.empty()) {
      const std::size_t p = corps.find(avant);
      ASSERT_NE(p, std::string::npos) << avant;
      corps.replace(p, avant.size(), apres);
    }
    serveur_.repondre("/lps#Requete",
                      "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                      "Content-Length: {{Content-Length}}\r\n\r\n" + corps);
  }
  // Both cards read, the patient card's recorded case then turned off, so that the request goes
  // to the service.
  void lire_cartes(thelvane::test::ClientBoucleLocale& hote) {
    ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
    const std::string patient = hote.demander("EXEC://V");
    ASSERT_EQ(patient.rfind("OK/VDURAND/", 0), 0u) << patient;
    ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/Param\xE8tres/Cas_OB/0"), "OK/0" + kFin);
  }
  // The rows of the day's rights statistics file as Python's csv module reads them (';'), each
  // row its fields joined by '|', in Windows-1252.
  std::vector<std::string> statistiques() {
    std::string sortie;
    const int r = thelvane::test::executer_commande(
        "python3 -c 'import csv,sys\nsys.stdout.reconfigure(encoding=\"cp1252\")\nfor r in csv.reader(open(sys.argv[1], encoding=\"cp1252\", "
        "newline=\"\"), delimiter=\";\"): print(\"|\".join(r))' " +
            thelvane::test::entre_apostrophes(dossier_.chemin("ADRi_20260615.csv")),
        &sortie);
    EXPECT_EQ(r, 0) << sortie;
    std::vector<std::string> lignes;
    for (std::size_t p = 0; p < sortie.size();) {
      const std::size_t e = sortie.find('\n', p);
      lignes.push_back(sortie.substr(p, e == std::string::npos ? std::string::npos : e - p));
      p = e == std::string::npos ? sortie.size() : e + 1;
    }
    return lignes;
  }

  thelvane::test::ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// The answer's beneficiary has a twin rank of 0: the patient definition built from the answer
// fails on it. The request acquired nothing, and the host hears the definition's own message; the
// statistics line ends with the status, two empty fields and the refusal's ';'.
TEST_F(PosteTeleservicesHote, a_rights_answer_the_patient_definition_refuses_is_answered_as_its_error) {
  demarrer();
  repondre_droits("<RangDeNaissance>2</RangDeNaissance>", "<RangDeNaissance>0</RangDeNaissance>");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  lire_cartes(hote);
  const std::string reponse = hote.demander("EXEC://c~D");
  EXPECT_EQ(reponse.rfind("OK/E", 0), 0u) << reponse;
  EXPECT_NE(reponse.find("Erreur d\xE9" "finition d'un patient"), std::string::npos) << reponse;
  EXPECT_EQ(serveur_.requetes().size(), 1u);
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("OB.par")));
  const std::vector<std::string> lignes = statistiques();
  ASSERT_EQ(lignes.size(), 2u);
  const std::string brut = thelvane::test::lire_fichier(dossier_.chemin("ADRi_20260615.csv"));
  EXPECT_EQ(brut.substr(brut.size() - 5), "OK;;;") << brut;
  // Fifteen columns and the empty field after the last ';'.
  EXPECT_EQ(compter(lignes[1], "|"), 15u) << lignes[1];
}

// The service cannot be reached (nothing listens on its port), or answers 404: the request fails,
// and the host is told so with the exchange's text, though the settings report the failure as a
// warning only; the statistics line keeps the text on the request's line.
class ServiceDroitsInjoignable : public PosteTeleservicesHote,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(ServiceDroitsInjoignable, a_failed_rights_exchange_is_answered_as_an_error) {
  const bool ferme = GetParam();
  demarrer(ferme ? thelvane::test::port_libre() : 0);
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  lire_cartes(hote);
  const std::string reponse = hote.demander("EXEC://c~D");
  ASSERT_EQ(reponse.rfind("OK/E", 0), 0u) << reponse;
  const std::string texte = reponse.substr(4, reponse.size() - 4 - kFin.size());
  EXPECT_NE(texte.find_first_not_of(" \\\r\n"), std::string::npos) << reponse;
  const std::vector<std::string> lignes = statistiques();
  ASSERT_EQ(lignes.size(), 2u) << thelvane::test::lire_fichier(dossier_.chemin("ADRi_20260615.csv"));
  EXPECT_NE(lignes[1].find("|Qelcom|Qelcom|"), std::string::npos) << lignes[1];
  // The exchange's text, on the request's line.
  EXPECT_NE(lignes[1].find(texte.substr(0, texte.find_first_of("\r\n\\"))), std::string::npos)
      << lignes[1] << "\n" << texte;
  if (!ferme) {
    EXPECT_NE(texte.find("HTTP 404"), std::string::npos) << texte;
    EXPECT_EQ(serveur_.requetes().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceDroitsInjoignable, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "port_ferme" : "service_absent");
                         });

// The identity service answers 404 (no such service on the server): the host's query by card gets
// the error with a message, not an empty one.
TEST_F(PosteTeleservicesHote, an_identity_query_answered_404_is_an_error_with_its_message) {
  demarrer();
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  lire_cartes(hote);
  // The card in the reader is the patient's: the card-signature library's double answers the
  // serial number ending "7890".
  ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/M\xE9" "dico_administratif/Num\xE9ro_s\xE9rie/7890"),
            "OK/7890" + kFin);
  const std::string reponse = hote.demander("EXEC://c~N");
  ASSERT_EQ(reponse.rfind("OK/E", 0), 0u) << reponse;
  const std::string texte = reponse.substr(4, reponse.size() - 4 - kFin.size());
  EXPECT_NE(texte.find_first_not_of(" \\\r\n"), std::string::npos) << reponse;
  ASSERT_EQ(serveur_.requetes().size(), 1u) << reponse;
  EXPECT_EQ(serveur_.requetes()[0].rfind("POST /insi HTTP/1.1\r\n", 0), 0u) << serveur_.requetes()[0];
}

// The shared medical record's existence test (502) typed while its envelope template Dmpenv.txt
// is missing from the installation: no request leaves (the service receives nothing), and the
// failed exchange is the error a host reads in Erreurs.par.
TEST_F(PosteTeleservicesHote, a_record_request_without_its_envelope_template_sends_nothing) {
  demarrer();
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string code = "502\n";
  ASSERT_EQ(write(demarrage_.entree, code.data(), code.size()), static_cast<ssize_t>(code.size()));
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"),
                                             ">> KOB_Command fin : id=502,"));
  EXPECT_TRUE(serveur_.requetes().empty());
  const std::string erreurs = contenu_ou_vide(dossier_.chemin("Erreurs.par"));
  EXPECT_NE(erreurs.find("Message=Une erreur est survenue lors de la connexion ou du traitement "
                         "de la requ\xEAte"),
            std::string::npos)
      << erreurs;
}

}  // namespace
