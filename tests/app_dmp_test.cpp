// End to end: the shared medical record's patient access (507) on the headless application with
// its TCP command server, the CPS card's token behind the PKCS#11 module stand-in, and the
// loopback record service, which requires the card's certificate on every connection. The
// questions and dialogs are answered by the scripted responder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "serveur_https_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::contenu_ou_vide;

const std::string kFin = "\r\n.\r\n";
const std::string kPatients = "/si-dmp-server/v1/services/patients";
const std::string kHabilitations = "/si-dmp-server/v1/services/habilitations";

std::string autorite(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom;
}
std::string source(const std::string& relatif) {
  return thelvane::test::dossier_sources() + "/" + relatif;
}
std::string reponse_http(const std::string& fixture) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
         "Content-Length: {{Content-Length}}\r\n\r\n" +
         thelvane::test::lire_fichier(source("fixtures/teleservices/" + fixture));
}

class PosteDMP : public ::testing::Test {
 protected:
  PosteDMP()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    serveur_.exiger_certificat(thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/ac.pem");
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCode_au_lecteur=O\r\n"
        "Date_du_jour=15/06/26\r\nDisplay_command=" + dossier_.chemin("visionneuse.sh") +
        "\r\nWeb_serveur_port=18123\r\nServeur_Web=N\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
        "\r\nTables=" + dossier_.chemin("Tables") + "\r\n"
        "[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
        "[DMP]\r\nHost=localhost\r\n"
        "[Host]\r\nPort=" + std::to_string(serveur_.port()) + "\r\nTimeout=10\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    thelvane::test::ecrire_table(dossier_, "Actions", "Poser,AJOUT\r\n");
    thelvane::test::ecrire_fichier(dossier_.chemin("Certificats/RootcertC_DMP.pem"),
                                   thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
    for (const char* m : {"Dmpenv.txt", "TD0.2_test_exist.txt", "TD0.3_setAutorization.txt"})
      thelvane::test::ecrire_fichier(
          dossier_.chemin(m),
          thelvane::test::lire_fichier(source(std::string("fixtures/web/teleservice/") + m)));
    // Expired authorisation: "Oui" to set a new one, "Oui" to the patient's consent. Then no
    // authorisation: "Non" to setting one, "Oui" to the emergency access.
    ::setenv("THELVANE_REPONSES", "Oui,Oui,Non,Oui", 1);
    ::setenv("THELVANE_DIALOGUES",
             "Autorisation d'accès à un DMP|600=Poser|OK\n"
             "Motif accès bris de glace|600=Urgence|OK\n",
             1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_REPONSES");
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  std::string standard(thelvane::test::ClientBoucleLocale& hote, const std::string& cle) {
    return hote.demander("READSTRING://ThelvaneOSX.ini/Standard/" + cle);
  }
  // The text of the newest report printed ("Tab*.pdf" of the interface folder), by pdftotext.
  std::string dernier_rapport() {
    fs::path dernier;
    for (const auto& e : fs::directory_iterator(dossier_.chemin("")))
      if (e.path().filename().string().rfind("Tab", 0) == 0 && e.path().extension() == ".pdf" &&
          (dernier.empty() || fs::last_write_time(e.path()) >= fs::last_write_time(dernier)))
        dernier = e.path();
    if (dernier.empty()) return {};
    std::string texte;
    thelvane::test::executer_commande(
        "pdftotext " + thelvane::test::entre_apostrophes(dernier.string()) + " -", &texte);
    return texte;
  }

  thelvane::test::ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(PosteDMP, an_expired_authorisation_is_set_again_and_the_emergency_access_is_reported) {
  serveur_.repondre(kPatients, reponse_http("dmp_patient.xml"));
  serveur_.repondre(kHabilitations, reponse_http("dmp_autorisation.xml"));
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);

  // The answer's attention line says EXPIRE: the question, the consent, the authorisation
  // dialog, then the authorisation request on a connection of its own.
  const std::string acces = hote.demander("EXEC://cZA");
  EXPECT_EQ(acces.rfind("OK/", 0), 0u) << acces;
  std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  EXPECT_EQ(requetes[0].rfind("POST " + kPatients + " HTTP/1.1\r\n", 0), 0u) << requetes[0];
  EXPECT_EQ(requetes[1].rfind("POST " + kHabilitations + " HTTP/1.1\r\n", 0), 0u) << requetes[1];
  EXPECT_NE(requetes[1].find("<ns1:action>AJOUT</ns1:action>"), std::string::npos) << requetes[1];
  EXPECT_EQ(standard(hote, "Autorisation_action"), "OK/AJOUT" + kFin);
  EXPECT_EQ(standard(hote, "Acces"), "OK/Acc\xE8s normal" + kFin);

  // No authorisation now: "Non" to setting one, "Oui" to the emergency access with its reason.
  std::string patient = thelvane::test::lire_fichier(source("fixtures/teleservices/dmp_patient.xml"));
  patient.replace(patient.find("code=\"EXPIRE\""), 13, "code=\"NON_EXISTE\"");
  serveur_.repondre(kPatients,
                    "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                    "Content-Length: {{Content-Length}}\r\n\r\n" + patient);
  EXPECT_EQ(hote.demander("EXEC://cZA").rfind("OK/", 0), 0u);
  requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 3u);
  EXPECT_EQ(standard(hote, "Acces"), "OK/" + kFin);
  EXPECT_EQ(standard(hote, "Motif"), "OK/Urgence" + kFin);
  EXPECT_EQ(standard(hote, "AUTORISATION"), "OK/NON_EXISTE" + kFin);

  // The next report starts with the warning line (its header is written before the reset);
  // the authorisation is valid this time, so nothing is asked.
  std::string valide = patient;
  valide.replace(valide.find("code=\"NON_EXISTE\""), 17, "code=\"VALIDE\"");
  serveur_.repondre(kPatients,
                    "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                    "Content-Length: {{Content-Length}}\r\n\r\n" + valide);
  EXPECT_EQ(hote.demander("EXEC://cZA").rfind("OK/", 0), 0u);
  EXPECT_NE(dernier_rapport().find("mode Bris de Glace"), std::string::npos) << dernier_rapport();
  // Every connection carried the card's certificate.
  EXPECT_EQ(serveur_.requetes().size(), 4u);
  const std::string analyse = contenu_ou_vide(dossier_.chemin("Analyse.txt"));
  EXPECT_FALSE(thelvane::test::analyse_signale_erreur(analyse)) << analyse;
}

}  // namespace

namespace {

// The local web application (531, no card needed) is handed to the viewer of Display_command
// as one argument: the recording program named there writes each argument it receives on a
// line (the port is only named: the local HTTP server stays off).
TEST_F(PosteDMP, the_web_application_address_reaches_the_viewer_as_one_argument) {
  const std::string programme = dossier_.chemin("visionneuse.sh");
  const std::string releve = dossier_.chemin("argv.txt");
  thelvane::test::ecrire_fichier(programme, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> " +
                                                thelvane::test::entre_apostrophes(releve) + "\n");
  ASSERT_EQ(::chmod(programme.c_str(), 0700), 0);
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  EXPECT_EQ(hote.demander("EXEC://cZL").rfind("OK/", 0), 0u);
  EXPECT_TRUE(thelvane::test::attendre_texte(releve, "]\n"));
  EXPECT_EQ(contenu_ou_vide(releve), "[http://localhost:18123/qeldmp/index.html?hidden]\n");
  EXPECT_TRUE(serveur_.requetes().empty());
}

}  // namespace
