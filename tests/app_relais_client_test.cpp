// End to end: this process is a reader workstation whose relay reaches a second, headless
// instance of the application (its TCP command server on another loopback port) as the cloud
// service: the link test against our own server, the "READER://" greeting that the instance
// registers as its reader peer, and the end of the relay on the card rule.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "application_test.h"
#include "chemins.h"
#include "client_securise.h"
#include "coquille_sans_ecran.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "nuage_pair_test.h"
#include "profils.h"
#include "relais_client.h"
#include "support_test.h"

namespace {

constexpr int64_t kFenetre = 75;
std::atomic<int> carte{1};

class ServiceNuage : public thelvane::test::ApplicationEnService {
 public:
  ServiceNuage() : ApplicationEnService({"Interf"}) {
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port()) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\n");
    demarrer();
  }
};

class PosteLecteur : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(poste_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    avant_ = thelvane::coquille::installer(&coquille_);
    ClientSecurise_ReinitialiserPourTests();
    RelaisClient_DefinirEchellePourTests(50);
    Fen_Ouvrir(kFenetre);
    ServicesRelaisClient s{};
    s.LireRessourcePS = [](char* nom, std::size_t taille, const char*) {
      std::snprintf(nom, taille, "%s", "Lecteur PS");
      return 1;
    };
    s.Cps_LireEtatCarte = [](const char*, char*) { return carte.load(); };
    s.Incident_Rapporter = [](int64_t, const char*, const char*, const char*, int32_t) {};
    s.QelcomClient_PreparerHote2 = [](int64_t) { return 1; };
    services_avant_ = RelaisClient_DefinirServices(s);
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString(Ini_SectionParametres(), "Application_QelcomClient", "none", p);
    WritePrivateProfileString(Ini_SectionParametres(), "QelcomClient_Timeout", "60", p);
    WritePrivateProfileString(Ini_SectionParametres(), "QelcomClient_Period", "1", p);
    WritePrivateProfileString(Ini_SectionParametres(), "Instance_identificateur", "POSTE7", p);
    WritePrivateProfileString("RozArude", "Host", "127.0.0.1", p);
    WritePrivateProfileString("RozArude", "Port", std::to_string(service_.port()).c_str(), p);
  }
  void TearDown() override {
    Fen_Fermer(kFenetre);
    RelaisClient_DefinirServices(services_avant_);
    RelaisClient_DefinirEchellePourTests(0);
    ClientSecurise_ReinitialiserPourTests();
    thelvane::coquille::installer(avant_);
    Ini_ReinitialiserPourTests();
  }
  static std::string trace() { return thelvane::test::texte_fenetre(kFenetre); }

  thelvane::test::DossierTemporaire poste_;
  ServiceNuage service_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesRelaisClient services_avant_{};
};

TEST_F(PosteLecteur, LeRelaisSalueNotreServiceEtSArreteAuRetraitDeLaCarte) {
  carte = 1;
  std::thread retrait([] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    carte = 0;
  });
  EXPECT_EQ(Relais_LecteurDistant(kFenetre), 1) << trace();
  retrait.join();
  const std::string t = trace();
  EXPECT_NE(t.find("Connexion qelcom OK sur 127.0.0.1:"), std::string::npos) << t;
  EXPECT_NE(t.find("Requ\xEAte:READER://POSTE7..."), std::string::npos) << t;
  EXPECT_NE(t.find("Interruption sur \xE9tat carte"), std::string::npos) << t;
  EXPECT_EQ(Relais_Actif(), 0);
  EXPECT_EQ(coquille_.etat(0).first, 0);
}

}  // namespace
