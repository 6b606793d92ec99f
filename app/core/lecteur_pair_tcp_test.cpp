// The reader peer registered by the TCP command server: a workstation's relay announces itself
// with "READER://", and the card-system calls of a command then go to it on that connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "application_test.h"
#include "boucle.h"
#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "lecteur_pair.h"
#include "messages_postes.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "serveur_tcp.h"
#include "sockets_tcp.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int32_t> g_statut{-1};
char g_date[13] = {};

// The command: reads the reader's date through the peer.
void executant(int64_t, int32_t) { g_statut = Lecteur_LireDateLecteur("R", g_date); }

template <typename Condition>
bool attendre(Condition&& c) {
  for (int i = 0; i < 500 && !c(); ++i) std::this_thread::sleep_for(10ms);
  return c();
}

class LecteurPairTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    Commande_ReinitialiserPourTests();
    const int ecoute = TcpServeur_Ouvrir(0);
    ASSERT_GE(ecoute, 0);
    Tcp_ServirPourTests(ecoute, 2000, 1 << 20);
    port_ = Tcp_PortEcoute();
    Boucle_DefinirServeurs(Tcp_ServeurBoucle(), nullptr);
    avant_ = Boucle_DefinirExecutant(executant);
    ASSERT_EQ(LaunchThread(), 1);
  }
  void TearDown() override {
    ArreterBoucle();
    Boucle_DefinirExecutant(avant_);
    Boucle_DefinirServeurs(nullptr, nullptr);
    Tcp_FermerServeur();
    Commande_ReinitialiserPourTests();
  }

  thelvane::test::DossierTemporaire dossier_;
  int port_ = 0;
  ExecutantCommande avant_ = nullptr;
};

TEST_F(LecteurPairTcp, LeRelaisAnnonceEstLePairDesCommandes) {
  auto connexion_relais = std::make_unique<thelvane::test::ClientBoucleLocale>(port_, 0ms, 5s);
  thelvane::test::ClientBoucleLocale& relais = *connexion_relais;
  relais.envoyer("READER://POSTE2[1]\r\n.\r\n");
  ASSERT_TRUE(attendre([] { return Lecteur_Enregistre() == 1; }));
  g_statut = -1;
  DefinirCommandeEnAttente(1);
  // The relay receives the request and answers it; nothing was answered to its announcement.
  EXPECT_EQ(relais.recevoir("\r\n.\r\n"), ApiKW_Requete(9, {}, false));
  const std::vector<ChampApiKW> g2{ChampApiKW::texte("202512241200")};
  relais.envoyer(ApiKW_Reponse(9, 0, &g2));
  ASSERT_TRUE(attendre([] { return g_statut.load() != -1; }));
  EXPECT_EQ(g_statut, 0);
  EXPECT_STREQ(g_date, "202512241200");

  // Another client of the command server is served beside the reader, which stays registered...
  {
    thelvane::test::ClientBoucleLocale autre(port_, 0ms, 5s);
    autre.envoyer("TEST://x\r\n.\r\n");
    EXPECT_EQ(autre.recevoir("\r\n.\r\n").rfind("OK/", 0), 0u);
  }
  EXPECT_EQ(Lecteur_Enregistre(), 1);
  // ...until the relay's own connection ends.
  connexion_relais.reset();
  EXPECT_TRUE(attendre([] { return Lecteur_Enregistre() == 0; }));
}

}  // namespace
