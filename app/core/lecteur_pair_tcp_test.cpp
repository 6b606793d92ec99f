// The reader peer registered by the TCP command server: a workstation's relay announces itself
// with "READER://", and the card-system calls of a command then go to it on that connection.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// The peer's answer to a profile read of the card's serial number.
std::string reponse_serie(const std::string& serie) {
  const std::string valeur = serie + std::string(1, '\0');
  const std::string n = std::to_string(serie.size());
  const std::vector<ChampApiKW> g2{ChampApiKW::texte(n), ChampApiKW(valeur.data(), valeur.size())};
  return ApiKW_Reponse(kApiKWLireProfil, static_cast<uint16_t>(serie.size()), &g2);
}

// A thread other than the worker (the window program's card watch) asks the peer while the loop
// polls the peer's connection: the answer is read by the call that asked, never by the loop,
// whatever its pace. The peer sends each answer in two writes apart, after a pause or at once;
// a loop that read the peer's socket during the exchange would take the first write for the
// start of a request and answer the peer "KO/..." when the rest came, and the call would get
// no answer.
TEST_F(LecteurPairTcp, LaReponseLueHorsDuFilDeLaBoucleVaAuDemandeur) {
  Lecteur_DefinirEchellePourTests(100);  // a call gives up after 1 s, not 10
  thelvane::test::ClientBoucleLocale relais(port_, 0ms, 2s);
  relais.envoyer("READER://POSTE2\r\n.\r\n");
  ASSERT_TRUE(attendre([] { return Lecteur_Enregistre() == 1; }));

  struct Cas {
    std::chrono::milliseconds avant;   // before the answer
    std::chrono::milliseconds milieu;  // between its two writes
  };
  const Cas cas[] = {{0ms, 0ms}, {0ms, 40ms}, {150ms, 40ms}, {500ms, 0ms}};
  int numero = 0;
  for (const Cas& c : cas) {
    for (int tour = 0; tour < 6; ++tour, ++numero) {
      SCOPED_TRACE(testing::Message() << "avant " << c.avant.count() << " ms, milieu "
                                      << c.milieu.count() << " ms, tour " << tour);
      const std::string serie = "SERIE" + std::to_string(numero);
      char lu[32] = {};
      uint16_t n = 0;
      std::thread demandeur([&] {
        n = Lecteur_GetPrivateProfileString("PS", "Numero_serie", "", lu, sizeof lu,
                                            "Thelvane.ini", "Base");
      });
      const std::string requete = relais.recevoir(kApiKWFin);
      EXPECT_EQ(requete.substr(0, 5), "APIKW");
      std::this_thread::sleep_for(c.avant);
      const std::string reponse = reponse_serie(serie);
      const std::size_t moitie = reponse.size() / 2;
      relais.envoyer(reponse.substr(0, moitie));
      std::this_thread::sleep_for(c.milieu);
      relais.envoyer(reponse.substr(moitie));
      demandeur.join();
      EXPECT_EQ(n, serie.size());
      EXPECT_EQ(std::string(lu), serie);
    }
  }
  // Nothing was ever answered to the peer: none of its bytes was taken for a request.
  thelvane::test::ClientBoucleLocale temoin(port_, 0ms, 3s);
  EXPECT_EQ(temoin.demander("TEST://x").rfind("OK/", 0), 0u);
  const std::string recu = relais.recevoir({}, 1);
  EXPECT_EQ(recu, "");
  EXPECT_EQ(Lecteur_Enregistre(), 1);
  Lecteur_DefinirEchellePourTests(0);
}

// While a call waits for the peer's answer, the loop goes on serving the other clients, and
// keeps the peer's connection: the exchange holds the peer's socket, not the loop.
TEST_F(LecteurPairTcp, LaBoucleServLesAutresPendantUnEchange) {
  thelvane::test::ClientBoucleLocale relais(port_, 0ms, 5s);
  relais.envoyer("READER://POSTE2\r\n.\r\n");
  ASSERT_TRUE(attendre([] { return Lecteur_Enregistre() == 1; }));
  char lu[32] = {};
  uint16_t n = 0;
  std::thread demandeur([&] {
    n = Lecteur_GetPrivateProfileString("PS", "Numero_serie", "", lu, sizeof lu, "Thelvane.ini",
                                        "Base");
  });
  relais.recevoir(kApiKWFin);
  // The answer's first half sits in the peer's socket for the whole of another client's
  // request.
  const std::string reponse = reponse_serie("ABC");
  relais.envoyer(reponse.substr(0, 7));
  {
    thelvane::test::ClientBoucleLocale autre(port_, 0ms, 5s);
    EXPECT_EQ(autre.demander("TEST://x").rfind("OK/", 0), 0u);
  }
  relais.envoyer(reponse.substr(7));
  demandeur.join();
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(lu, "ABC");
  EXPECT_EQ(relais.recevoir({}, 1), "");
}

// The reader peer is silent to the loop between its answers (the calls read them), however long
// it serves: when the server holds all the connections it may, a newer client takes the place
// of another silent one, never the peer's.
TEST_F(LecteurPairTcp, LePairNeFaitPasPlaceAUnNouveauClient) {
  thelvane::test::ClientBoucleLocale relais(port_, 0ms, 2s);
  relais.envoyer("READER://POSTE2\r\n.\r\n");
  ASSERT_TRUE(attendre([] { return Lecteur_Enregistre() == 1; }));
  std::vector<std::unique_ptr<thelvane::test::ClientBoucleLocale>> muets;
  // The others served once after the peer's announcement, then silent: the peer is the one
  // silent the longest.
  while (muets.size() + 1 < kBoucleConnexionsMax) {
    muets.push_back(std::make_unique<thelvane::test::ClientBoucleLocale>(port_, 0ms, 2s));
    ASSERT_EQ(muets.back()->demander("TEST://x").rfind("OK/", 0), 0u);
  }
  ASSERT_TRUE(
      attendre([] { return Boucle_Clients(Tcp_ServeurBoucle()).size() == kBoucleConnexionsMax; }));
  // Every connection silent past the wait a client is given, the peer the longest.
  std::this_thread::sleep_for(std::chrono::milliseconds(kBoucleAttenteClientMs + 200));
  thelvane::test::ClientBoucleLocale nouveau(port_, 0ms, 5s);
  EXPECT_EQ(nouveau.demander("TEST://x").rfind("OK/", 0), 0u);
  EXPECT_EQ(Lecteur_Enregistre(), 1);
  EXPECT_EQ(relais.recevoir({}, 1), "");
  EXPECT_FALSE(relais.ferme());
  // One of the other silent clients made room instead: its connection ended.
  std::vector<pollfd> attente;
  for (const auto& m : muets) attente.push_back(pollfd{m->socket(), POLLIN, 0});
  EXPECT_EQ(::poll(attente.data(), attente.size(), 0), 1);
}

}  // namespace
