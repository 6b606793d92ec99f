// End to end: a host program asks the INSi query by traits (~S, 8400) with the patient's
// identity in an OBi flux, validated without a dialog ("H"). The headless application with its
// TCP command server, the CPS card's token behind the PKCS#11 module stand-in and the loopback
// teleservice that records each request: a flux whose name is no person's name is reported and
// sends nothing, the same flux corrected reaches the teleservice with its traits.
#include <gtest/gtest.h>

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

std::string autorite(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom;
}
std::string source(const std::string& relatif) {
  return thelvane::test::dossier_sources() + "/" + relatif;
}

class PosteTraitsOBi : public ::testing::Test {
 protected:
  PosteTraitsOBi()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCode_au_lecteur=O\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
        "\r\nTables=" + dossier_.chemin("Tables") + "\r\n[FSE]\r\nType=G\r\n"
        "[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
        "[INSi]\r\nHost=localhost\r\nURL=lps\r\n"
        "[Host]\r\nPort=" + std::to_string(serveur_.port()) + "\r\nTimeout=10\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_fichier(dossier_.chemin("Certificats/RootcertC_TLSi.pem"),
                                   thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
    for (const char* m : {"INSSenv.txt", "INSSbody.txt"})
      thelvane::test::ecrire_fichier(
          dossier_.chemin(m),
          thelvane::test::lire_fichier(source(std::string("fixtures/web/teleservice/") + m)));
    // Any answer will do: what is checked is whether a request left, and with what.
    serveur_.repondre("/lps", "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n"
                              "Content-Length: 0\r\n\r\n");
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  void flux(const std::string& nom) {
    thelvane::test::ecrire_fichier(dossier_.chemin("OBi.par"),
                                   "[Individu]\r\nNom=" + nom +
                                       "\r\nPrenom=Jean\r\nDate_de_naissance=02/01/1990\r\n"
                                       "Lieu_de_naissance=Lyon\r\nSexe=M\r\n");
  }

  thelvane::test::ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(PosteTraitsOBi, an_invalid_name_in_the_flux_sends_nothing_and_the_corrected_one_is_sent) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);

  flux("Dupont1");
  const std::string refus = hote.demander("EXEC://c~SH");
  EXPECT_TRUE(serveur_.requetes().empty()) << refus;
  // The flux stays for the calling program to correct; the message names the flux's field.
  EXPECT_TRUE(thelvane::test::existe(dossier_.chemin("OBi.par")));
  const std::string analyse = contenu_ou_vide(dossier_.chemin("Analyse.txt"));
  EXPECT_NE(analyse.find("Champ de donn\xE9" "e OBi invalide"), std::string::npos) << analyse;
  EXPECT_NE(analyse.find("Erreur de saisie du nom"), std::string::npos) << analyse;
  EXPECT_EQ(analyse.find("Service OBi."), std::string::npos) << analyse;

  flux("L\xE9vy");
  hote.demander("EXEC://c~SH");
  const std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  // The traits as Python's XML reader finds them in the request's body.
  const std::string corps = dossier_.chemin("requete.xml");
  thelvane::test::ecrire_fichier(corps, requetes[0].substr(requetes[0].find("\r\n\r\n") + 4));
  std::string traits;
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 -c 'import sys, xml.etree.ElementTree as E; "
                "t = E.parse(sys.argv[1]).find(\".//{urn:hl7-org:v3}Traits\"); "
                "print(\";\".join(e.tag.split(\"}\")[1] + \"=\" + (e.text or \"\") for e in t))' " +
                    thelvane::test::entre_apostrophes(corps),
                &traits),
            0)
      << traits;
  EXPECT_EQ(traits, "NomNaissance=LEVY;Prenom=JEAN;Sexe=M;DateNaissance=1990-01-02;"
                    "LieuNaissance=Lyon\n");
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("OBi.par")));
}

}  // namespace
