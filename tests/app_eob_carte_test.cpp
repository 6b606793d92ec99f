// End to end: the headless application with its TCP command server, the CPS card's token behind
// the PKCS#11 module stand-in (holder code given by the host) and the electronic patient card's
// authentication (~V) sent over TLS to the loopback teleservice: the context's patient file is
// written 0600 as the unit tests' golden file, with the context token, which shows in no trace,
// log, analysis or answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

class PosteEOB : public ::testing::Test {
 protected:
  PosteEOB()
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
                    "[EOB]\r\nHost=localhost\r\n[EOB2]\r\nHost=localhost\r\n[EOB3]\r\nHost=localhost\r\n[EOB4]\r\nHost=localhost\r\n[TLSi]\r\nNiv_trace=4\r\n"
                    "[Host]\r\nPort=" + std::to_string(serveur_.port()) + "\r\nTimeout=10\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_tables_patient(dossier_);
    thelvane::test::ecrire_fichier(dossier_.chemin("Certificats/RootcertC_DigiCert.pem"),
                                   thelvane::test::lire_fichier(autorite("RootcertC_DigiCert.pem")));
    for (const char* n : {"", "2", "3", "4"})
      for (const char* p : {"env", "body"}) {
        const std::string m = std::string("EOB") + n + p + ".txt";
        thelvane::test::ecrire_fichier(dossier_.chemin(m), thelvane::test::lire_fichier(source("fixtures/web/teleservice/" + m)));
      }
    serveur_.repondre("/wssoap/ecv10#AuthentifierUtilisateurProximite",
                      "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                      "Content-Length: {{Content-Length}}\r\n\r\n" +
                          thelvane::test::lire_fichier(source("fixtures/teleservices/eob_authentification_soap.xml")));
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    // The context's beneficiary chooser answered with the line preselected by the stored rank
    // (none stored: the first).
    const std::string choix = "Choisir un patient dans la liste|ligne=0|Entree\n";
    ::setenv("THELVANE_DIALOGUES", choix.c_str(), 1);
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

TEST_F(PosteEOB, the_context_token_reaches_the_patient_file_and_nothing_else) {
  const std::string jeton = "JETON-SECRET-eyJhbGciOiJSUzI1NiJ9.c2VjcmV0";
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string reponse = hote.demander("EXEC://c~V");
  // The exchange's report lines come first; the command's answer ends it.
  ASSERT_GE(reponse.size(), 5 + kFin.size());
  EXPECT_EQ(reponse.substr(reponse.size() - 5 - kFin.size()), "OK/~V" + kFin) << reponse;
  EXPECT_EQ(reponse.find(jeton), std::string::npos);
  const std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].rfind("POST /wssoap/ecv10 HTTP/1.1\r\n", 0), 0u) << requetes[0];

  // The context's patient file: 0600, both beneficiaries and the context.
  const std::string fichier = dossier_.chemin("Patient_EOB.par");
  struct stat etat {};
  ASSERT_EQ(::stat(fichier.c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0600u);
  // The unit tests' golden file, made from an answer already decoded whose second birth date has
  // a two-digit year; the decoder itself writes four digits.
  const std::string contenu = contenu_ou_vide(fichier);
  std::string attendu = thelvane::test::lire_fichier(source("fixtures/teleservices/eob_patient_eob.par"));
  const std::string court = "Date_de_naissance=05/03/21\r\n";
  const auto p = attendu.find(court);
  ASSERT_NE(p, std::string::npos);
  attendu.replace(p, court.size(), "Date_de_naissance=05/03/2021\r\n");
  EXPECT_EQ(contenu, attendu);
  EXPECT_NE(contenu.find("EOB_token=" + jeton), std::string::npos) << contenu;

  // The files meant to keep it: the patient file, the answer file left for the host and the
  // profile's context keys. Answer files hold personal data: 0600 as well.
  const std::string reponse_par = dossier_.chemin("Reponse_EOBbody_txt_1.par");
  ASSERT_EQ(::stat(reponse_par.c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0600u);
  // Nowhere else: grep over the whole application folder (traces, logs, analysis, output).
  std::string trouve;
  thelvane::test::executer_commande(
      "grep -rlaF " + thelvane::test::entre_apostrophes(jeton) + " " +
          thelvane::test::entre_apostrophes(dossier_.chemin("")) +
          " --exclude=Patient_EOB.par --exclude=Reponse_EOBbody_txt_1.par --exclude=ThelvaneOSX.ini",
      &trouve);
  EXPECT_EQ(trouve, "");
  // The trace window shows it masked.
  EXPECT_NE(contenu_ou_vide(dossier_.chemin("sortie.txt")).find("EOB_token=***"), std::string::npos);
}

}  // namespace
