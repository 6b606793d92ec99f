// The stored practitioner assertion checked against the CPS card in the reader and the clock,
// and the card watch's posts, over the PKCS#11 module stand-in.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appels_kob.h"
#include "assertions_cps.h"
#include "boucle.h"
#include "chargement_frameworks.h"
#include "client_tls.h"
#include "commande.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "echange_apikw.h"
#include "essai_cps_test.h"
#include "etat_cartes.h"
#include "fenetres_texte.h"
#include "heure_fixe_test.h"
#include "kobosx_essai_test.h"
#include "lecteur_pair.h"
#include "protocole_apikw.h"
#include "relais_client.h"
#include "relais_demandes.h"
#include "relais_lecteur.h"
#include "assertions_saml.h"
#include "services_pont.h"
#include "sockets_tcp.h"

using namespace thelvane::cp1252;

namespace {

// 2024-01-15 10:30:00 UTC.
constexpr int64_t kInstant = 1705314600;
constexpr const char* kSerie = "00000000000000012345";

class Assertions : public essai_cps::ModuleCps {
 protected:
  void SetUp() override {
    ModuleCps::SetUp();
    precedente_ = thelvane::coquille::installer(&coquille_);
    SurveillanceCPS_ReinitialiserPourTests();
    CommandeEnAttente = 0;
    ASSERT_TRUE(creer_jeton("CPS-12345"));
  }
  void TearDown() override {
    Commande_LibererZone(ZonePS);
    CommandeEnAttente = 0;
    thelvane::coquille::installer(precedente_ == &coquille_ ? nullptr : precedente_);
    ModuleCps::TearDown();
  }

  // The card of serial kSerie in "Lecteur Serie", the practitioner's reader, its session open.
  void carte_et_session() {
    installer("lecteur = Lecteur Serie | " + presence_ + " | CPS-12345\n");
    ecrire("KORUM-Orbile", "NomRessourcePS", "Lecteur Serie");
    ASSERT_EQ(Cps_ChargerCryptolib(), 0);
    ASSERT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
  }
  void ecrire(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  void zone_ps() {
    void* z = nullptr;
    ASSERT_EQ(Appel_KOB_AllouerZoneMem(&z, 64), 0);
    ZonePS.donnees = static_cast<uint8_t*>(z);
    ZonePS.capacite = 64;
    ZonePS.utilise = 10;
  }
  std::string fichier_assertion(const char* nom) {
    char chemin[1024];
    Chemin_FichierInterface(nom, chemin, sizeof chemin);
    return chemin;
  }

  thelvane::test::HeureFixeUtc heure_{kInstant};
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* precedente_ = nullptr;
};

TEST_F(Assertions, LAssertionStockeeVautTantQueLaBorneNEstPasAtteinte) {
  carte_et_session();
  ecrire("PS", "Numéro_série"_w1252.c_str(), kSerie);
  ecrire("KORUM-Orbile", "Assertion_CPS_num", kSerie);
  struct Cas {
    const char* delai;  // Assertion_CPS_Timeout, null for none
    const char* date;
    int32_t attendu;
  } cas[] = {
      {nullptr, "20240115093600", 1},  // 54 minutes
      {nullptr, "20240115093500", 0},  // 55 minutes
      {"90", "20240115093100", 1},     // 59 minutes, bound 60
      {"90", "20240115093000", 0},     // 60 minutes
      {"10", "20240115092500", 0},
      {nullptr, "20240115103100", 0},  // dated in the future
      {nullptr, "", 0},
  };
  for (const Cas& c : cas) {
    ecrire("KORUM-Orbile", "Assertion_CPS_Timeout", c.delai);
    ecrire("KORUM-Orbile", "Assertion_CPS_date", c.date);
    EXPECT_EQ(Cps_AssertionValide(0), c.attendu) << c.date << " " << (c.delai ? c.delai : "-");
  }
  // With the attribute flag the slot chooses the keys; without it, never.
  ecrire("KORUM-Orbile", "Assertion_CPS_Timeout", nullptr);
  ecrire("KORUM-Orbile", "Assertion_CPS_date", "20240115100000");
  Cps_DefinirNumeroAssertion(3);
  EXPECT_EQ(Cps_AssertionValide(0), 1);
  EXPECT_EQ(Cps_AssertionValide(1), 0);
  ecrire("KORUM-Orbile", "Assertion_CPS4_num", kSerie);
  ecrire("KORUM-Orbile", "Assertion_CPS4_date", "20240115100000");
  EXPECT_EQ(Cps_AssertionValide(1), 1);
  thelvane::test::ecrire_fichier(fichier_assertion("AssertionCPS4.xml"), "<Assertion/>");
  Cps_EffacerAssertions();
  EXPECT_EQ(Cps_AssertionValide(0), 0);
  EXPECT_EQ(Cps_AssertionValide(1), 0);
  EXPECT_FALSE(thelvane::test::existe(fichier_assertion("AssertionCPS4.xml")));
}

// What the check releases: the practitioner zone stays while no serial number was read for the
// practitioner (nothing to compare); a card pulled out releases it.
TEST_F(Assertions, LaVerificationNeLibereLaZoneQueSiLaCarteAChange) {
  carte_et_session();
  ecrire("KORUM-Orbile", "Assertion_CPS_num", kSerie);
  ecrire("KORUM-Orbile", "Assertion_CPS_date", "20240115100000");
  struct Cas {
    const char* nom;
    const char* serie_praticien;
    bool carte;
    uint64_t zone_apres;
  } cas[] = {
      {"sans numero du praticien", "", true, 10},
      {"carte retiree", kSerie, false, 0},
  };
  for (const Cas& c : cas) {
    zone_ps();
    ecrire("PS", "Numéro_série"_w1252.c_str(), c.serie_praticien);
    if (!c.carte) retirer();
    EXPECT_EQ(Cps_AssertionValide(0), 0) << c.nom;
    EXPECT_EQ(ZonePS.utilise, c.zone_apres) << c.nom;
    Commande_LibererZone(ZonePS);
    inserer();
  }
}

TEST_F(Assertions, UneAutreCarteLibereLaZoneDuPraticienEtSesAssertions) {
  carte_et_session();
  zone_ps();
  ecrire("PS", "Numéro_série"_w1252.c_str(), "00000000000000099999");
  ecrire("KORUM-Orbile", "Assertion_CPS_num", kSerie);
  ecrire("KORUM-Orbile", "Assertion_CPS_date", "20240115100000");
  thelvane::test::ecrire_fichier(fichier_assertion("AssertionCPS.xml"), "<Assertion/>");
  EXPECT_EQ(Cps_AssertionValide(0), 0);
  EXPECT_EQ(ZonePS.utilise, 0u);
  EXPECT_EQ(ZonePS.donnees, nullptr);
  EXPECT_EQ(coquille_.etat(10), (std::pair<int32_t, int32_t>{2, 2}));
  EXPECT_FALSE(thelvane::test::existe(fichier_assertion("AssertionCPS.xml")));
}

TEST_F(Assertions, LeNumeroDeSerieEstEcritDansLesDeuxProfils) {
  carte_et_session();
  ASSERT_EQ(Cps_LireNumeroSerie(), 1);
  EXPECT_EQ(profil("PS", "Numéro_série"_w1252.c_str()), kSerie);
  EXPECT_EQ(profil("PS", "Numéro_série"_w1252.c_str(), fichier_assertion("Praticien.par").c_str()), kSerie);
  // A practitioner file of the later layout names the key without accents.
  std::filesystem::remove(fichier_assertion("Praticien.par"));
  ecrire("Param\xE8tres", "VersionPraticien.par", "1");
  ASSERT_EQ(Cps_LireNumeroSerie(), 1);
  EXPECT_EQ(profil("PS", "Numero_serie", fichier_assertion("Praticien.par").c_str()), kSerie);
  EXPECT_EQ(profil("PS", "Numéro_série"_w1252.c_str(), fichier_assertion("Praticien.par").c_str()), "");
  retirer();
  EXPECT_EQ(Cps_LireNumeroSerie(), 0);
}

// A failed signing releases the practitioner zone and forgets the memorised holder code, so that
// the next signing asks for it; a failure of the remote route leaves both as they were.
TEST_F(Assertions, SansConstructeurDAssertionLaGenerationEchoueVisiblement) {
  carte_et_session();
  zone_ps();
  std::strcpy(CodePorteurCPS, "1234");
  ecrire("KORUM-Orbile", "Accept_APIKW", "O");
  EXPECT_EQ(GenererAssertionSignee(0), 0);
  EXPECT_EQ(ZonePS.utilise, 10u);
  EXPECT_STREQ(CodePorteurCPS, "1234");
  ecrire("KORUM-Orbile", "Accept_APIKW", nullptr);
  EXPECT_EQ(GenererAssertionSignee(0), 0);
  EXPECT_EQ(ZonePS.utilise, 0u);
  EXPECT_EQ(coquille_.etat(10), (std::pair<int32_t, int32_t>{2, 2}));
  EXPECT_STREQ(CodePorteurCPS, "");
}

TEST_F(Assertions, LAssertionGenereeNEstNiTraceeNiLisibleParDAutres) {
  const std::string der = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/signature.der";
  ASSERT_TRUE(outil("--token-label CPS-12345 --login --pin 1234 --write-object " +
                    essai_cps::apostrophes(der) + " --type cert --id 01 --label 'Certificat de Signature CPS'"));
  carte_et_session();
  zone_ps();
  ServicesAssertions s{};
  s.generer_assertion_cps = [](const uint8_t*, uint16_t lg, const std::string*, int32_t n,
                               std::string* a) -> uint16_t {
    *a = "<saml:Assertion>jeton " + std::to_string(n) + " " + std::to_string(lg > 0) + "</saml:Assertion>";
    return 0;
  };
  const ServicesAssertions avant = Assertions_DefinirServices(s);
  ecrire("PS", "Numéro"_w1252.c_str(), "12345678");
  ecrire("PS", "Clé"_w1252.c_str(), "9");
  Cps_DefinirNumeroAssertion(0);
  EXPECT_EQ(GenererAssertionSignee(1), 1);
  Assertions_DefinirServices(avant);
  const std::string f = fichier_assertion("AssertionCPS2.xml");
  EXPECT_EQ(thelvane::test::lire_fichier(f), "<saml:Assertion>jeton 2 1</saml:Assertion>");
  EXPECT_EQ(std::filesystem::status(f).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(profil("KORUM-Orbile", "Assertion_CPS2_num"), kSerie);
  EXPECT_EQ(profil("KORUM-Orbile", "Assertion_CPS2_date"), "20240115103000");
  char ligne[4096];
  for (int32_t i = 0; Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0; ++i)
    EXPECT_EQ(std::string(ligne).find("jeton"), std::string::npos) << ligne;
}

TEST_F(Assertions, LaCarteDuPatientSansBibliothequeDeSignatureEstAbsente) {
  installer();
  EXPECT_EQ(ControlerPresenceCarteOrbile(), 0);
  EXPECT_EQ(ControlerCarteOrbileMedicoAdm(), 0);
  ServicesAssertions s{};
  s.generer_assertion_orbile = [](const char*, const char* adeli, std::string* a, char* serie) -> uint16_t {
    *a = std::string("<saml:Assertion>") + adeli + "</saml:Assertion>";
    std::strcpy(serie, "1234567890");
    return 0;
  };
  const ServicesAssertions avant = Assertions_DefinirServices(s);
  ecrire("PS", "ADELI", "751234567");
  EXPECT_EQ(GenererAssertionOrbile(), 1);
  Assertions_DefinirServices(avant);
  const std::string f = fichier_assertion("AssertionOB.xml");
  EXPECT_EQ(thelvane::test::lire_fichier(f), "<saml:Assertion>751234567</saml:Assertion>");
  EXPECT_EQ(std::filesystem::status(f).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(profil("KORUM-Orbile", "Assertion_Orbile_num"), "1234567890");
  EXPECT_EQ(GenererAssertionOrbile(), 0);  // the service in place is the one not available
}

TEST_F(Assertions, LaSurveillancePosteLEffacementOuLaLectureEtRienQuandUnCodeAttend) {
  auto essai = std::make_unique<thelvane::test::KobosxEssai>();
  essai->korum(true);
  ASSERT_EQ(Charger_KOB(), 1);
  carte_et_session();
  // Another command pending: nothing.
  CommandeEnAttente = 31;
  SurveillerCartePS();
  EXPECT_EQ(CommandeEnAttente.load(), 31);
  CommandeEnAttente = 0;
  // A card and no practitioner zone: the card is read, with an empty parameter carried along.
  SurveillerCartePS();
  EXPECT_EQ(CommandeEnAttente.load(), 942);
  EXPECT_EQ(SurveillerCartePS_PrendreParametre(), "");
  CommandeEnAttente = 0;
  // The card pulled out while a practitioner zone is held: cleared, its assertion files gone.
  zone_ps();
  thelvane::test::ecrire_fichier(fichier_assertion("AssertionCPS3.xml"), "<Assertion/>");
  SurveillerCartePS();
  EXPECT_EQ(CommandeEnAttente.load(), 0);
  retirer();
  SurveillerCartePS();
  EXPECT_EQ(CommandeEnAttente.load(), 20);
  EXPECT_FALSE(thelvane::test::existe(fichier_assertion("AssertionCPS3.xml")));
  CommandeEnAttente = 0;
  // No module in reach: the practitioner light shows the error.
  Cps_ReinitialiserPourTests();
  SurveillerCartePS();
  EXPECT_EQ(coquille_.etat(10), (std::pair<int32_t, int32_t>{2, 2}));
  EXPECT_EQ(CommandeEnAttente.load(), 0);
  Commande_LibererZone(ZonePS);
  Terminer_KOB();
}

// With the remote route, the watch asks the reader peer for the serial number its own profile
// holds: a serial present changes nothing; none closes the application when
// `After_remove_Close` asks for it; a peer not connected closes nothing. The peer is the other
// end of a socket pair, answering each request with the next serial of its list.
TEST_F(Assertions, LaSurveillanceDistanteFermeLApplicationQuandLePairNaPlusDeCarte) {
  auto essai = std::make_unique<thelvane::test::KobosxEssai>();
  essai->korum(true);
  ASSERT_EQ(Charger_KOB(), 1);
  ecrire("KORUM-Orbile", "Accept_APIKW", "O");
  ecrire("Param\xE8tres", "After_remove_Close", "O");
  int quitter = 0;
  coquille_.definir_demande_quitter([&quitter] { ++quitter; });
  // No peer connected: nothing asked, nothing closed.
  SurveillerCartePS();
  EXPECT_EQ(quitter, 0);

  int fd[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
  Lecteur_Enregistrer(fd[0], "127.0.0.1");
  std::vector<std::string> requetes;
  std::thread pair([&requetes, f = fd[1]] {
    for (const char* serie : {"SERIE42", "", ""}) {
      std::string r;
      char bloc[512];
      while (r.find(kApiKWFin) == std::string::npos) {
        const ssize_t n = ::recv(f, bloc, sizeof bloc, 0);
        if (n <= 0) return;
        r.append(bloc, static_cast<std::size_t>(n));
      }
      requetes.push_back(r);
      const std::string n = ApiKW_Decimal(std::strlen(serie));
      const std::string valeur(serie, std::strlen(serie) + 1);
      const std::vector<ChampApiKW> g2 =
          serie[0] != '\0' ? std::vector<ChampApiKW>{ChampApiKW::texte(n), ChampApiKW::texte(valeur)}
                           : std::vector<ChampApiKW>{ChampApiKW(), ChampApiKW()};
      const std::string reponse =
          ApiKW_Reponse(kApiKWLireProfil, static_cast<uint16_t>(std::strlen(serie)), &g2);
      if (::send(f, reponse.data(), reponse.size(), 0) != static_cast<ssize_t>(reponse.size()))
        return;
    }
  });
  SurveillerCartePS();  // the card is there
  EXPECT_EQ(quitter, 0);
  SurveillerCartePS();  // gone: closed
  EXPECT_EQ(quitter, 1);
  ecrire("Param\xE8tres", "After_remove_Close", "N");
  SurveillerCartePS();  // gone, but the setting keeps the application
  EXPECT_EQ(quitter, 1);
  pair.join();
  // Neither a practitioner read nor a clearing is posted on this route.
  EXPECT_EQ(CommandeEnAttente.load(), 0);
  ASSERT_EQ(requetes.size(), 3u);
  EXPECT_NE(requetes[0].find("Num\xE9ro_s\xE9rie"), std::string::npos);
  EXPECT_NE(requetes[0].find("Thelvane.ini"), std::string::npos);
  EXPECT_NE(requetes[0].find("Base"), std::string::npos);
  Lecteur_ClientChange(-1);
  ::close(fd[0]);
  ::close(fd[1]);
  coquille_.definir_demande_quitter(nullptr);
  Terminer_KOB();
}

// ---------------------------------------------------------------------------------------------
// This workstation as the reader peer of another: the answers of the remote card services.

std::string g_envoye;
uint16_t capturer(const void* octets, int64_t n) {
  g_envoye.append(static_cast<const char*>(octets), static_cast<std::size_t>(n));
  return 0;
}
int g_constructions = 0;
std::string g_emetteur = "-";
std::vector<std::string> g_attributs;

using essai_cps::trace_fenetre;

// The request record of a function, as the relay hands it over (prefix and end marker cut).
std::string record_requete(int32_t fonction, const std::vector<ChampApiKW>& g2) {
  const std::string m = ApiKW_Requete(fonction, g2, true);
  return m.substr(kApiKWPrefixeRequete.size(), m.size() - kApiKWPrefixeRequete.size() - kApiKWFin.size());
}

class CartesDistantes : public Assertions {
 protected:
  void SetUp() override {
    Assertions::SetUp();
    Fen_Ouvrir(Fen_Trace());
    Fen_Vider(Fen_Trace());
    Fen_ActiverTexte(Fen_Trace(), 1);
    g_envoye.clear();
    g_constructions = 0;
    g_emetteur = "-";
    g_attributs.clear();
    flux_ = TcpClient_TableFlux;
    ServicesAssertions s{};
    s.generer_assertion_cps = [](const uint8_t*, uint16_t, const std::string* a, int32_t n,
                                 std::string* texte) -> uint16_t {
      ++g_constructions;
      g_attributs.assign(a, a + n);
      *texte = "<Assertion>cps " + std::to_string(n) + "</Assertion>";
      return 0;
    };
    s.generer_assertion_orbile = [](const char*, const char* emetteur, std::string* texte,
                                    char* serie) -> uint16_t {
      ++g_constructions;
      g_emetteur = emetteur;
      *texte = "<Assertion>orbile</Assertion>";
      std::strcpy(serie, "1234567890");
      return 0;
    };
    avant_ = Assertions_DefinirServices(s);
  }
  void TearDown() override {
    arreter();
    TcpClient_TableFlux = flux_;
    Relais_DefinirPairAuthentifie(false);
    Assertions_DefinirServices(avant_);
    Lecteur_ClientChange(-1);
    restaurer_pont();
    Assertions::TearDown();
  }
  void restaurer_pont() {
    if (pont_) Pont_DefinirServices(*pont_);
    pont_.reset();
    ChargementFrameworks_ReinitialiserPourTests();
  }
  // The signature certificate on the card, so that a session can sign.
  void certificat_signature() {
    const std::string der = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/signature.der";
    ASSERT_TRUE(outil("--token-label CPS-12345 --login --pin 1234 --write-object " +
                      essai_cps::apostrophes(der) +
                      " --type cert --id 01 --label 'Certificat de Signature CPS'"));
  }
  // A handler run with the send slot captured; what it sent read back.
  CarteDistante repondre(void (*gestionnaire)(const uint8_t*, uint64_t), const std::string& record,
                         bool assertion) {
    g_envoye.clear();
    TcpClient_TableFlux.envoyer = capturer;
    gestionnaire(reinterpret_cast<const uint8_t*>(record.data()), record.size());
    TcpClient_TableFlux = flux_;
    RecordApiKW r;
    EXPECT_TRUE(g_envoye.starts_with(kApiKWPrefixeReponse) && g_envoye.ends_with(kApiKWFin)) << g_envoye;
    const std::string corps = g_envoye.substr(3, g_envoye.size() - 3 - kApiKWFin.size());
    EXPECT_TRUE(r.lire(reinterpret_cast<const uint8_t*>(corps.data()), corps.size()));
    return ApiKW_LireCarteDistante(r, assertion);
  }
  // The card-signature library's test double at the application folder's libpelv.dylib.
  void bibliotheque_signature() {
    const std::string binaire =
        thelvane::test::dossier_sortie() + "/essais/lib/pelv_essai.framework/Versions/A/pelv_essai";
    pelv_ = thelvane::plateforme::ouvrir_bibliotheque(binaire);
    ASSERT_NE(pelv_, nullptr) << "target pelv_essai";
    presence_orbile_ = reinterpret_cast<void (*)(uint16_t, const char*, uint8_t)>(
        thelvane::plateforme::symbole(pelv_, "PelvEssai_DefinirPresence"));
    ASSERT_NE(presence_orbile_, nullptr);
    presence_orbile_(0, "1234567890", 0);
    ChargementFrameworks_ReinitialiserPourTests();
    std::filesystem::create_symlink(binaire, application_ / "libpelv.dylib");
    ServicesPont s;
    s.charger_cryptolib = []() -> uint32_t { return 0; };
    pont_ = Pont_DefinirServices(s);
    ASSERT_EQ(Charger_PELV(), 1);
  }
  // This process's reader relay connected to a listening socket of the test, whose accepted end
  // is registered as the reader peer: the requesting side and the card-holding side of one
  // exchange are the two ends.
  void relier() {
    QelcomClient_ReinitialiserPourTests();
    const int ecoute = TcpServeur_Ouvrir(0);
    ASSERT_GE(ecoute, 0);
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(ecoute, reinterpret_cast<sockaddr*>(&a), &n);
    ecrire("Param\xE8tres", "Application_QelcomClient", "none");
    ecrire("Param\xE8tres", "QelcomClient_Host", "127.0.0.1");
    ecrire("Param\xE8tres", "QelcomClient_Port", std::to_string(ntohs(a.sin_port)).c_str());
    ecrire("Param\xE8tres", "QelcomClient_Period", "1");
    relais_ = std::thread([] { Dist_ServirLecteur(0); });
    ASSERT_EQ(TcpServeur_AttendreClient(ecoute, 30), 1);
    pair_ = TcpServeur_Accepter(ecoute);
    TcpServeur_Fermer(ecoute);
    ASSERT_GE(pair_, 0);
    std::string annonce;
    char bloc[512];
    while (!annonce.ends_with(kApiKWFin)) {
      pollfd p{pair_, POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 30000), 0);
      const ssize_t lu = ::recv(pair_, bloc, sizeof bloc, 0);
      ASSERT_GT(lu, 0);
      annonce.append(bloc, static_cast<std::size_t>(lu));
    }
    ASSERT_TRUE(annonce.starts_with("READER://")) << annonce;
    Lecteur_Enregistrer(pair_, "127.0.0.1");
    ecrire("KORUM-Orbile", "Accept_APIKW", "O");
  }
  void arreter() {
    if (relais_.joinable()) {
      Dist_ArreterRelais();
      if (pair_ >= 0) ::shutdown(pair_, SHUT_RDWR);
      relais_.join();
    }
    if (pair_ >= 0) ::close(pair_);
    pair_ = -1;
    QelcomClient_ReinitialiserPourTests();
    if (pelv_ != nullptr) thelvane::plateforme::fermer_bibliotheque(pelv_);
    pelv_ = nullptr;
  }

  TcpClient_OperationsFlux flux_{};
  ServicesAssertions avant_{};
  std::optional<ServicesPont> pont_;
  void* pelv_ = nullptr;
  void (*presence_orbile_)(uint16_t, const char*, uint8_t) = nullptr;
  std::thread relais_;
  int pair_ = -1;
};

// An assertion is a bearer credential made with this workstation's cards: a relay peer that was
// not authenticated gets the refusal, no serial number and no assertion, and nothing is built.
TEST_F(CartesDistantes, UnPairNonAuthentifieNObtientAucuneAssertion) {
  certificat_signature();
  carte_et_session();
  const std::string table = ApiKW_TableAttributs({"identifiantFacturation=123456789"});
  const std::string r21 = record_requete(kApiKWAssertionCPS, {ChampApiKW(), ChampApiKW::texte("1"),
                                                              ChampApiKW::texte(table)});
  const std::string r23 = record_requete(kApiKWAssertionOrbile, {ChampApiKW::texte("0"), ChampApiKW()});
  Relais_DefinirPairAuthentifie(false);
  using Gestionnaire = void (*)(const uint8_t*, uint64_t);
  for (const auto& [gestionnaire, record] :
       {std::pair<Gestionnaire, std::string>{ApiKW_RepondreAssertionCPS, r21},
        std::pair<Gestionnaire, std::string>{ApiKW_RepondreAssertionOrbile, r23}}) {
    const CarteDistante c = repondre(gestionnaire, record, true);
    EXPECT_EQ(c.statut, 0xB200);
    EXPECT_EQ(c.serie, "");
    EXPECT_EQ(c.assertion, std::nullopt);
  }
  EXPECT_EQ(g_constructions, 0);
  // Authenticated, the same requests are served.
  Relais_DefinirPairAuthentifie(true);
  const CarteDistante cps = repondre(ApiKW_RepondreAssertionCPS, r21, true);
  EXPECT_EQ(cps.statut, 0);
  EXPECT_EQ(cps.serie, kSerie);
  EXPECT_EQ(cps.assertion, "<Assertion>cps 1</Assertion>");
  EXPECT_EQ(g_attributs, std::vector<std::string>{"identifiantFacturation=123456789"});
  const CarteDistante orbile = repondre(ApiKW_RepondreAssertionOrbile, r23, true);
  EXPECT_EQ(orbile.statut, 0);
  EXPECT_EQ(orbile.assertion, "<Assertion>orbile</Assertion>");
  // The requesting workstation's practitioner is not this one's: no issuer.
  EXPECT_EQ(g_emetteur, "");
  // The assertions are bearer credentials: never in the trace.
  const std::string trace = trace_fenetre();
  EXPECT_EQ(trace.find("<Assertion>"), std::string::npos) << trace;
  EXPECT_NE(trace.find("AssertionSigneeCPS = 0\nLongueur assertion : 28"), std::string::npos) << trace;
}

// The attribute table is taken as long as it really is: a count whose entries do not fit is
// refused before any card work (the builder never sees it), whatever the count claims.
TEST_F(CartesDistantes, UnNombreDAttributsPlusGrandQueSaTableEstRefuse) {
  certificat_signature();
  carte_et_session();
  Relais_DefinirPairAuthentifie(true);
  const std::string deux = ApiKW_TableAttributs({"a=1", "b=2"});
  struct Cas {
    const char* nombre;
    std::string table;
    uint16_t statut;
    int constructions;
  } cas[] = {
      {"2", deux, 0, 1},
      {"3", deux, 0xA00E, 0},
      {"2", deux.substr(0, deux.size() - 1), 0xA00E, 0},
      {"99999999999", deux, 0xA00E, 0},
      {"1", "", 0xA00E, 0},
      {"-1", deux, 0xA00E, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nombre);
    g_constructions = 0;
    const CarteDistante r = repondre(
        ApiKW_RepondreAssertionCPS,
        record_requete(kApiKWAssertionCPS, {ChampApiKW(), ChampApiKW::texte(c.nombre),
                                            ChampApiKW::texte(c.table)}),
        true);
    EXPECT_EQ(r.statut, c.statut);
    EXPECT_EQ(g_constructions, c.constructions);
    EXPECT_EQ(r.assertion.has_value(), c.statut == 0);
  }
  // Without a valid session there is nothing to sign with.
  retirer();
  const CarteDistante r = repondre(ApiKW_RepondreAssertionCPS,
                                   record_requete(kApiKWAssertionCPS, {}), true);
  EXPECT_EQ(r.statut, 0xA00E);
  EXPECT_EQ(r.assertion, std::nullopt);
}

// Both ends over the reader relay: the requesting side's card functions on the remote route get
// their answers from this process's relay serving them with its own cards, the patient card's
// through the card-signature library and the real patient-card assertion builder.
TEST_F(CartesDistantes, LesFonctionsDesCartesPassentParLeRelaisDuPosteLecteur) {
  certificat_signature();
  carte_et_session();
  bibliotheque_signature();
  // The real patient-card builder; the practitioner's stays the test's (the test token holds no
  // signature key).
  ServicesAssertions s{};
  s.generer_assertion_orbile = [](const char* ressource, const char* emetteur, std::string* texte,
                                  char* serie) -> uint16_t {
    const char* construite = nullptr;
    const uint16_t r = AssertionOrbile_Generer(ressource, emetteur, &construite, serie);
    texte->assign(r == 0 && construite != nullptr ? construite : "");
    return r;
  };
  s.generer_assertion_cps = [](const uint8_t*, uint16_t, const std::string* a, int32_t n,
                               std::string* texte) -> uint16_t {
    g_attributs.assign(a, a + n);
    *texte = "<Assertion>cps</Assertion>";
    return 0;
  };
  Assertions_DefinirServices(s);
  relier();
  ecrire("PS", "ADELI", "751234567");

  // 20: the peer's card state and serial number.
  ASSERT_EQ(Cps_LireNumeroSerie(), 1);
  EXPECT_EQ(profil("PS", "Num\xE9ro_s\xE9rie"), kSerie);
  // 22: the patient card's presence, present then absent.
  EXPECT_EQ(ControlerPresenceCarteOrbile(), 1);
  // 23: built by the peer, with an empty issuer where the local route puts the ADELI number.
  ASSERT_EQ(GenererAssertionOrbile(), 1) << trace_fenetre();
  const std::string ob = thelvane::test::lire_fichier(fichier_assertion("AssertionOB.xml"));
  EXPECT_NE(ob.find("<Issuer></Issuer>"), std::string::npos) << ob;
  EXPECT_EQ(ob.find("751234567"), std::string::npos) << ob;
  EXPECT_NE(ob.find(">001234567890</NameID>"), std::string::npos) << ob;
  EXPECT_EQ(profil("KORUM-Orbile", "Assertion_Orbile_num"), "1234567890");
  // 21: signed by the peer with this workstation's attributes.
  zone_ps();
  ecrire("PS", "Num\xE9ro", "12345678");
  ecrire("PS", "Cl\xE9", "9");
  Cps_DefinirNumeroAssertion(0);
  ASSERT_EQ(GenererAssertionSignee(1), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(fichier_assertion("AssertionCPS2.xml")),
            "<Assertion>cps</Assertion>");
  EXPECT_EQ(g_attributs, (std::vector<std::string>{"identifiantFacturation=123456789",
                                                   "codeSpecialiteAMO=80"}));
  EXPECT_EQ(profil("KORUM-Orbile", "Assertion_CPS2_num"), kSerie);
  presence_orbile_(0xA007, "", 0);
  EXPECT_EQ(ControlerPresenceCarteOrbile(), 0);
  EXPECT_EQ(GenererAssertionOrbile(), 0);
}

// The answers are in place on the cloud relay once the builders are, and its start-up keeps
// them.
TEST_F(CartesDistantes, LeRelaisDuNuageGardeLesReponsesASonInstallation) {
  const ServicesRelaisClient avant = RelaisClient_ServicesInstalles();
  RelaisClient_Installer({});
  const ServicesRelaisClient s = RelaisClient_Services();
  EXPECT_EQ(s.RelaisKW_EtatCarteCPS, ApiKW_RepondreEtatCarteCPS);
  EXPECT_EQ(s.RelaisKW_AssertionCPS, ApiKW_RepondreAssertionCPS);
  EXPECT_EQ(s.RelaisKW_PresenceCarteOrbile, ApiKW_RepondrePresenceCarteOrbile);
  EXPECT_EQ(s.RelaisKW_AssertionOrbile, ApiKW_RepondreAssertionOrbile);
  RelaisClient_DefinirServices(avant);
}

}  // namespace
