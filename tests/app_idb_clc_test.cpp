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
#include "facture_reelle_test.h"
#include "poste_cartes_test.h"
#include "route_facture_test.h"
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

// What a workstation is given to ask an insurer's service: the services' TLS root and the insurers'
// signing chain in its certificates folder, and the service's request templates.
void installer_service_amc(const thelvane::test::DossierApplication& dossier, const std::string& service) {
  thelvane::test::ecrire_fichier(dossier.chemin("Certificats/RootcertC_TLSi.pem"),
                                 thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
  thelvane::test::ecrire_fichier(
      dossier.chemin("Certificats/AMCchain.pem"),
      thelvane::test::lire_fichier(thelvane::test::dossier_autorite_amc() + "/AMCchain.pem"));
  for (const std::string& m : {service + "env.txt", service + "body.txt"})
    thelvane::test::ecrire_fichier(dossier.chemin(m),
                                   thelvane::test::lire_fichier(source("fixtures/web/teleservice/" + m)));
}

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
    installer_service_amc(dossier_, "IDB");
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

// The commitment request (~C, command 9408) on an invoice whose acts the host entered (61, the
// act-coding framework in place, the cards from their recorded cases), the insurer's service
// played by the loopback HTTPS server. The insurer's signed answer names the FTP service, which
// runs the insurer determination inside the request (which traces, then finds no convention
// for the insurer and ends the request), and carries a comment in UTF-8; then the
// service refuses a request with an error of two lines. The day's statistics file is read by
// Python's CSV reader: one row per request, each starting with its service, none holding the
// determination's own trace. Actes_CLC.par is read as its bytes decoded in Windows-1252: the
// comment as the insurer wrote it.
class PosteCLC : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r;
    // The act entry's dialogs confirmed as the host's flux fills them.
    r.dialogues += "D\xC3\xA9" "finir la prescription|OK\n"
                   "D\xC3\xA9" "finition des param\xC3\xA8tres de la feuille de soins|OK\n"
                   "Pi\xC3\xA8" "ce justificative AMO|OK\n";
    r.profil_en_plus += "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
                        "[SELAMC]\r\nAnnuaire_appel=N\r\nMessages=N\r\nTrace=AMC.csv\r\n"
                        "[CLC]\r\nHost=localhost\r\nURL=clc\r\nRootcert=RootcertC_TLSi.pem\r\n"
                        "[Host]\r\nPort=" + std::to_string(serveur_.port()) + "\r\nTimeout=10\r\n";
    return r;
  }
  void avant_demarrage() override {
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::creer_dossiers(dossier_.chemin("Certificats"));
    installer_service_amc(dossier_, "CLC");
  }
  thelvane::test::ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
};

TEST_F(PosteCLC, the_commitment_requests_write_one_statistics_row_each_and_the_comment_in_windows_1252) {
  const std::string route = "/clc#DemandeClc";
  serveur_.repondre(route, "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                           "Content-Length: {{Content-Length}}\r\n\r\n" +
                               thelvane::test::lire_fichier(source("fixtures/teleservices/echange_clc.xml")));
  serveur_.transformer(route, [](const std::string&, const std::string& reponse) {
    return thelvane::test::signer_reponse_http_amc(reponse);
  });
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/V", 0), 0u) << v;
  thelvane::test::ecrire_fichier(dossier_.chemin("Interf/Actes.par"), thelvane::test::kConsultation);
  const std::string actes = hote.demander("EXEC://~");
  ASSERT_EQ(actes.rfind("OK/~", 0), 0u) << actes << contenu_ou_vide(dossier_.chemin("sortie.txt"));

  // The determination run for the FTP service finds no convention for the insurer: its message.
  const std::string engage = hote.demander("EXEC://c~C");
  EXPECT_EQ(engage.rfind("OK/EErreur mutuelle ou compl\xE9mentaire: aucune convention trouv\xE9" "e", 0), 0u)
      << engage;
  const std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].rfind("POST /clc HTTP/1.1\r\n", 0), 0u) << requetes[0];
  // The comment: "é", "–" and "’" are E9, 96 and 92 in Windows-1252.
  std::string commentaire;
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 -c 'import sys; t=open(sys.argv[1],\"rb\").read().decode(\"cp1252\"); "
                "print([l for l in t.splitlines() if l.startswith(\"Commentaire=\")][0].encode(\"unicode_escape\").decode())' " +
                    thelvane::test::entre_apostrophes(dossier_.chemin("Interf/Actes_CLC.par")),
                &commentaire),
            0)
      << commentaire;
  EXPECT_EQ(commentaire, "Commentaire=Engagement accept\\xe9 \\u2013 voir l\\u2019avenant\n");

  // The service's refusal: its reason and its code on two lines in the message.
  serveur_.transformer(route, nullptr);
  serveur_.repondre(route, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                           "Content-Length: {{Content-Length}}\r\n\r\n" +
                               thelvane::test::lire_fichier(source("fixtures/teleservices/faute_tlsi_soap.xml")));
  const std::string refuse = hote.demander("EXEC://c~C");
  EXPECT_EQ(refuse.rfind("OK/E", 0), 0u) << refuse;
  EXPECT_EQ(serveur_.requetes().size(), 2u);

  const std::string csv = dossier_.chemin("AMC_20260615.csv");
  std::string lu;
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1],newline=\"\",encoding=\"cp1252\"),"
                "delimiter=\";\")); print(r[0][0], len(r)); [print(len(l), l[0], l[4], l[7], l[9].encode(\"unicode_escape\").decode()) for l in r[1:]]' " +
                    thelvane::test::entre_apostrophes(csv),
                &lu),
            0)
      << lu << contenu_ou_vide(csv);
  // Each row: its field count, the service, NUM_AMC, ID_PS, and the field after the empty one:
  // nothing for the commitment (the determination it ran found no convention for the insurer,
  // which ends the line there), the service's error on one line for the refusal.
  EXPECT_EQ(lu, "Service 3\n10 CLC 75500017 800012345678 \n"
                "11 CLC 75500017 800012345678 Requ\\xeate refus\\xe9e Erreur ERR_1\n")
      << contenu_ou_vide(csv);
  EXPECT_EQ(contenu_ou_vide(csv).find("AMC ="), std::string::npos) << contenu_ou_vide(csv);
}

}  // namespace
