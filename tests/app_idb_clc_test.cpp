// End to end: the headless application with its TCP command server, the CPS card's token behind
// the PKCS#11 module stand-in, both cards' data from their recorded cases, and the complementary
// insurer's rights request (~B, command 408) sent over TLS to the loopback insurer server, whose
// answer is signed per request by the test insurer's key (the request's identifier echoed in the
// signed answer). A checked answer reaches Patient.par and the formulas; an answer changed after
// its signature applies nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "module_pkcs11_essai.h"
#include "reponses_amc_signees.h"
#include "serveur_https_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::contenu_ou_vide;
using thelvane::test::Octets;

const std::string kFin = "\r\n.\r\n";
const std::string kRoute = "/idb#DemandeIdb";

std::string autorite(const char* nom) { return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom; }
std::string source(const std::string& relatif) { return thelvane::test::dossier_sources() + "/" + relatif; }

class PosteIDB : public ::testing::Test {
 protected:
  PosteIDB()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
                    "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\nVersionPatient.par=1\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
                    "\r\n[PS]\r\nCode_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
                    "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n"
                    "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
                    "[ADRi]\r\nAutomatique=N\r\n"
                    "[IDB]\r\nHost=localhost\r\nURL=idb\r\nRootcert=RootcertC_TLSi.pem\r\n"
                    "[SELAMC]\r\nAnnuaire_appel=N\r\nMessages=N\r\nTrace=AMC.csv\r\n"
                    "[Host]\r\nPort=" + std::to_string(serveur_.port()) + "\r\nTimeout=10\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_tables_patient(dossier_);
    // The practitioner's domain, which names the formula keys of the answer.
    thelvane::test::ecrire_table(dossier_, "Special", "01,M\xE9" "decine g\xE9n\xE9rale,MG,MED\r\n");
    thelvane::test::ecrire_fichier(dossier_.chemin("Certificats/RootcertC_TLSi.pem"),
                                   thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
    thelvane::test::ecrire_fichier(
        dossier_.chemin("Certificats/AMCchain.pem"),
        thelvane::test::lire_fichier(thelvane::test::dossier_autorite_amc() + "/AMCchain.pem"));
    for (const char* m : {"IDBenv.txt", "IDBbody.txt"})
      thelvane::test::ecrire_fichier(
          dossier_.chemin(m), thelvane::test::lire_fichier(source(std::string("fixtures/web/teleservice/") + m)));
    serveur_.repondre(kRoute, "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                              "Content-Length: {{Content-Length}}\r\n\r\n" +
                                  thelvane::test::lire_fichier(source("fixtures/teleservices/echange_idb.xml")));
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    thelvane::test::ecrire_cas_carte_patient(dossier_);
    // The third beneficiary of the card, chosen at the read.
    const std::string choix = thelvane::test::choix_troisieme_beneficiaire();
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


  // Both cards read, then the rights request of the patient read.
  std::string demander_droits(thelvane::test::ClientBoucleLocale& hote) {
    EXPECT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
    const std::string patient = hote.demander("EXEC://V");
    EXPECT_EQ(patient.rfind("OK/VDURAND/", 0), 0u) << patient;
    return hote.demander("EXEC://c~B");
  }
  std::string lire(thelvane::test::ClientBoucleLocale& hote, const std::string& chemin) {
    const std::string r = hote.demander("READSTRING://" + chemin);
    if (r.rfind("OK/", 0) != 0 || r.size() < 3 + kFin.size()) return "<" + r + ">";
    return r.substr(3, r.size() - 3 - kFin.size());
  }

  thelvane::test::ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(PosteIDB, a_signed_rights_answer_writes_the_adherent_the_rights_dates_and_the_formula) {
  serveur_.transformer(kRoute, [](const std::string&, const std::string& reponse) {
    return thelvane::test::signer_reponse_http_amc(reponse);
  });
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  EXPECT_EQ(demander_droits(hote), "OK/~B" + kFin);
  const std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].rfind("POST /idb HTTP/1.1\r\n", 0), 0u) << requetes[0];
  EXPECT_EQ(lire(hote, "Patient.par/Beneficiaire/Adherent"), "ADH0042-77");
  EXPECT_EQ(lire(hote, "Patient.par/Beneficiaire/Date1"), "01/01/26");
  EXPECT_EQ(lire(hote, "Patient.par/Beneficiaire/Date2"), "31/12/26");
  EXPECT_EQ(lire(hote, "ThelvaneOSX.ini/AMC/Formule_0"), "SP4$14$1$15050$3$3500$9$0$10$0$11$0$12$0$13$0$14$0");
  EXPECT_EQ(lire(hote, "ThelvaneOSX.ini/Standard/IdReponseIbd"), "IDB-E2E-0001");
  // One line of the day's statistics file under the rights request's header.
  const std::string csv = contenu_ou_vide(dossier_.chemin("AMC_20260615.csv"));
  EXPECT_NE(csv.find("\r\nIDB;"), std::string::npos) << csv;
}

TEST_F(PosteIDB, an_answer_changed_after_its_signature_applies_nothing) {
  serveur_.transformer(kRoute, [](const std::string&, const std::string& reponse) {
    std::string signe = thelvane::test::signer_reponse_http_amc(reponse);
    const std::size_t i = signe.find("ADH0042-77");
    if (i != std::string::npos) signe[i + 9] = '8';
    return signe;
  });
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  // The host's answer is the check's error.
  EXPECT_EQ(demander_droits(hote).rfind("OK/EUne erreur est survenue lors de la v\xE9rification de la r\xE9ponse", 0), 0u);
  EXPECT_EQ(serveur_.requetes().size(), 1u);
  EXPECT_EQ(lire(hote, "Patient.par/Beneficiaire/Adherent"), "");
  EXPECT_EQ(lire(hote, "ThelvaneOSX.ini/AMC/Formule_0"), "");
  EXPECT_EQ(lire(hote, "ThelvaneOSX.ini/Standard/IdReponseIbd"), "");
}

}  // namespace
