// The remote reader relay against a loopback cloud peer that speaks the cloud's side (link
// test answer, then "APIKW://" requests, each answered by the relay on the same connection):
// the greeting, the dispatch, the refusals, the end rules (card, inactivity, foreign request,
// lost link), the peer allow-list; the HTTPS relay query's allow-list; the
// readers of the peer's messages.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <string>
#include <vector>

#include "chemins.h"
#include "client_securise.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "echange_apikw.h"
#include "fenetres_texte.h"
#include "kobosx_essai_test.h"
#include "nuage_pair_test.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "relais_client.h"
#include "relais_client_pair_test.h"
#include "relais_demandes.h"
#include "service_lecteur.h"

using namespace thelvane::cp1252;
using thelvane::test::PairScript;

namespace {

constexpr int64_t kFenetre = 73;

std::atomic<int> carte{1};
std::atomic<int> incidents{0};
std::string dernier_incident;
int32_t hote2_appels = 0;

// The cloud's answer to the link test: our own name and version, our clock, terminated.
std::string reponse_test() {
  char version[16] = {};
  VersionApplication(nullptr, version);
  return thelvane::test::reponse_test_serveur("ThelvaneOSX", version, 0) + "\r\n.\r\n";
}

std::string requete(int32_t fonction, const std::vector<std::string>& args) {
  std::vector<ChampApiKW> champs;
  for (const std::string& a : args) champs.push_back(ChampApiKW::texte(a));
  return ApiKW_Requete(fonction, champs, !args.empty());
}

std::string profil_lu(const char* section, const char* cle) {
  return requete(kApiKWLireProfil, {section, cle, "Thelvane.ini", "Base", "64"});
}

class RelaisClient : public ::testing::Test {
 protected:
  void SetUp() override {
    avant_ = thelvane::coquille::installer(&coquille_);
    ClientSecurise_ReinitialiserPourTests();
    Fen_Ouvrir(kFenetre);
    RelaisClient_DefinirEchellePourTests(10);
    carte = 1;
    incidents = 0;
    hote2_appels = 0;
    ServicesRelaisClient s{};
    s.LireRessourcePS = [](char* nom, std::size_t taille, const char*) {
      std::snprintf(nom, taille, "%s", "Lecteur PS");
      return 1;
    };
    s.Cps_LireEtatCarte = [](const char* ressource, char*) {
      return std::string(ressource) == "Lecteur PS" ? carte.load() : -1;
    };
    s.Incident_Rapporter = [](int64_t, const char* message, const char* nom, const char*,
                              int32_t) {
      ++incidents;
      dernier_incident = std::string(nom) + "|" + message;
    };
    s.QelcomClient_PreparerHote2 = [](int64_t) { return ++hote2_appels; };
    services_avant_ = RelaisClient_DefinirServices(s);
    // The serving side's rule for secrets is the application's (app/core): here the names of
    // scrambled settings only.
    ServicesLecteurServi servi;
    servi.cle_secrete = [](const std::string& cle) { return cle.ends_with("Enc2"); };
    servi_avant_ = Servir_DefinirServices(servi);
    profil(Ini_SectionParametres(), "Application_QelcomClient", "none");
    profil(Ini_SectionParametres(), "QelcomClient_Timeout", "2");
    profil(Ini_SectionParametres(), "QelcomClient_Period", "1");
    profil(Ini_SectionParametres(), "QelcomClient_Detect", "O");
    profil(Ini_SectionParametres(), "Config_distante", "N");
    profil(Ini_SectionParametres(), "Instance_identificateur", "LECT01");
    profil("PS", "ADELI", "123456789");
    profil("PS", "Situation", "1");
    profil("RozArude", "Host", "127.0.0.1");
  }
  void TearDown() override {
    RelaisClient_DefinirServices(services_avant_);
    Servir_DefinirServices(servi_avant_);
    RelaisClient_DefinirEchellePourTests(0);
    Fen_Fermer(kFenetre);
    ClientSecurise_ReinitialiserPourTests();
    thelvane::coquille::installer(avant_);
  }
  static void profil(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  static void vers(const PairScript& pair) {
    profil("RozArude", "Port", std::to_string(pair.port()).c_str());
  }
  static std::string trace() { return thelvane::test::texte_fenetre(kFenetre); }

  // A cloud peer that answers the link test, then sends `requetes` one by one, each after the
  // relay's answer to the one before (the greeting for the first); then `apres` ("" stays
  // silent, "<fermer>" closes).
  static PairScript::Script cloud(std::vector<std::string> requetes, std::string apres) {
    auto etape = std::make_shared<std::size_t>(0);
    return PairScript::par_messages([=](const std::string& m) -> std::string {
      if (m == "TEST://") return reponse_test();
      if (m.starts_with("READER://")) *etape = 0;
      if (*etape < requetes.size()) return requetes[(*etape)++];
      return apres;
    });
  }

  thelvane::test::KobosxEssai essai_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesRelaisClient services_avant_{};
  ServicesLecteurServi servi_avant_{};
};

// Greeting, dispatch of served and unserved codes, profile requests handed to the serving side,
// and the end on a request that is not a relay request.
TEST_F(RelaisClient, SaluePuisServitEtRefuseJusquALaRequeteEtrangere) {
  PairScript pair(cloud({requete(8, {}), requete(57, {}), requete(20, {}),
                         profil_lu("PS", "ADELI"),
                         profil_lu(Ini_SectionParametres(), "Application_QelcomClient"),
                         requete(kApiKWEcrireProfil, {Ini_SectionParametres(),
                                                      "Application_QelcomClient", "Interface.par",
                                                      "", "plain"}),
                         "STOP://fin de service\r\n.\r\n"},
                        ""));
  vers(pair);
  EXPECT_EQ(Relais_LecteurDistant(kFenetre), 1) << trace();
  EXPECT_EQ(Relais_Actif(), 0);
  const std::string recu = pair.recu();
  const std::string refus = std::string(kApiKWRefusFonction) + "\r\n.\r\n";
  std::vector<std::string> messages;
  for (std::size_t i = 0, j; (j = recu.find("\r\n.\r\n", i)) != std::string::npos; i = j + 5)
    messages.push_back(recu.substr(i, j + 5 - i));
  ASSERT_EQ(messages.size(), 8u) << recu;
  EXPECT_EQ(messages[0], "TEST://\r\n.\r\n");
  EXPECT_EQ(messages[1], "READER://LECT01[1]\r\n.\r\n");
  EXPECT_EQ(messages[2], refus);  // code 8 is not served
  EXPECT_EQ(messages[3], refus);  // nor an unknown code
  EXPECT_EQ(messages[4], refus);  // 20: its service is not available in this build
  // An allowed key is read from the peer's own profile.
  RecordApiKW r;
  const std::string& lu = messages[5];
  ASSERT_TRUE(lu.starts_with("OK/")) << lu;
  ASSERT_TRUE(r.lire(reinterpret_cast<const uint8_t*>(lu.data()) + 3, lu.size() - 8));
  EXPECT_EQ(r.texte(2, 2, 64), "123456789");
  // Any key of the profile is read out but a scrambled one (the serving side's rule)...
  const std::string& transport = messages[6];
  ASSERT_TRUE(transport.starts_with("OK/")) << transport;
  ASSERT_TRUE(r.lire(reinterpret_cast<const uint8_t*>(transport.data()) + 3, transport.size() - 8));
  EXPECT_EQ(r.texte(2, 2, 64), "none");
  // ... and a write goes through the servers' rule, which no start-up installed here: nothing
  // is written and the write answers its failure.
  const std::string& ecrit = messages[7];
  ASSERT_TRUE(ecrit.starts_with("OK/")) << ecrit;
  ASSERT_TRUE(r.lire(reinterpret_cast<const uint8_t*>(ecrit.data()) + 3, ecrit.size() - 8));
  EXPECT_EQ(ApiKW_Resultat(r), 1);
  EXPECT_EQ(hote2_appels, 1);
  EXPECT_NE(trace().find("Requête:READER://LECT01[1]..."_w1252.c_str()), std::string::npos);
  EXPECT_EQ(coquille_.etat(0).first, 0);
  EXPECT_FALSE(Relais_PairAuthentifie());
}

// The identity falls back on ADELI; a signature request's zone is not dumped (the card-holder
// code of 33 travels in it).
TEST_F(RelaisClient, IdentiteParDefautEtCodePorteurNonTrace) {
  profil(Ini_SectionParametres(), "Instance_identificateur", "");
  profil("PS", "Situation", "");
  PairScript pair(cloud({requete(kApiKWSignerFactureCPS, {"9876", "1", "3", "abc"}),
                         "STOP://fin de service\r\n.\r\n"},
                        ""));
  vers(pair);
  EXPECT_EQ(Relais_LecteurDistant(kFenetre), 1);
  EXPECT_NE(pair.recu().find("READER://123456789\r\n.\r\n"), std::string::npos) << pair.recu();
  EXPECT_NE(trace().find("API KW : fonction 33"), std::string::npos) << trace();
  EXPECT_EQ(trace().find("9876"), std::string::npos) << trace();
}

// The portable terminal's requests that carry a card-holder code (12, 16, 17, 19) are not
// dumped either.
TEST_F(RelaisClient, CodePorteurDesDemandesDuTerminalNonTrace) {
  struct Cas {
    int32_t fonction;
    std::vector<std::string> arguments;
  };
  const Cas cas[] = {
      {kApiKWDechargerBeneficiaires, {"9876", "T"}},
      {kApiKWDechargerFacturesPdT, {"9876", "F1", "3", "abc"}},
      {kApiKWDechargerFSETLA, {"9876", "T"}},
      {kApiKWEffacerTLA, {"9876", "T", "X"}},
  };
  for (const Cas& c : cas) {
    Fen_Vider(kFenetre);
    PairScript pair(cloud({requete(c.fonction, c.arguments), "STOP://fin de service\r\n.\r\n"},
                          ""));
    vers(pair);
    EXPECT_EQ(Relais_LecteurDistant(kFenetre), 1) << c.fonction;
    EXPECT_NE(trace().find("API KW : fonction " + std::to_string(c.fonction)), std::string::npos)
        << trace();
    EXPECT_EQ(trace().find("9876"), std::string::npos) << c.fonction << trace();
  }
}

// The end rules while waiting: the card rule, the inactivity limit, and a lost link that is
// re-established.
TEST_F(RelaisClient, FinsSurCarteInactiviteEtLienPerdu) {
  {  // Card withdrawn with the rule "O": ends with 1, one incident.
    PairScript pair(cloud({}, ""));
    vers(pair);
    std::thread retrait([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      carte = 0;
    });
    EXPECT_EQ(Relais_LecteurDistant(kFenetre), 1);
    retrait.join();
    EXPECT_EQ(incidents, 1);
    EXPECT_EQ(dernier_incident, "Interruption sur état carte|QelcomClient_Period = 1"_w1252.c_str());
  }
  {  // Rule "N": the interruption is reported at each period until the inactivity limit.
    carte = 0;
    incidents = 0;
    profil(Ini_SectionParametres(), "QelcomClient_Detect", "N");
    profil(Ini_SectionParametres(), "Config_distante", "O");
    profil(Ini_SectionParametres(), "Timeout", "2");
    PairScript pair(cloud({}, ""));
    vers(pair);
    EXPECT_EQ(Relais_LecteurDistant(kFenetre), 0);
    EXPECT_GE(incidents, 1);
    EXPECT_NE(trace().find("Délais d'inactivité du module dépassé"_w1252.c_str()),
              std::string::npos);
  }
  {  // A lost link: the relay connects again and greets again.
    carte = 1;
    profil(Ini_SectionParametres(), "QelcomClient_Detect", "O");
    profil(Ini_SectionParametres(), "Config_distante", "N");
    auto fois = std::make_shared<int>(0);
    PairScript pair(PairScript::par_messages([fois](const std::string& m) -> std::string {
      if (m == "TEST://") return reponse_test();
      if (m.starts_with("READER://")) return ++*fois == 1 ? "<fermer>" : "STOP://fin de service\r\n.\r\n";
      return "";
    }));
    vers(pair);
    EXPECT_EQ(Relais_LecteurDistant(kFenetre), 1);
    EXPECT_EQ(pair.connexions(), 2);
  }
}

// After a code-25 request the relay reads its settings again: `QelcomClient_Detect` set to "N"
// in the profile before the second write request takes effect at once, so that the card
// withdrawn after it is only reported, and the inactivity limit ends the relay. (The serving side
// writes only files of the interface and working folders: the profile itself is changed here by
// the test, between the two requests.)
TEST_F(RelaisClient, UneEcritureDeProfilRelitLesReglagesDuRelais) {
  profil(Ini_SectionParametres(), "Config_distante", "O");
  profil(Ini_SectionParametres(), "Timeout", "2");
  const std::string ecriture =
      requete(kApiKWEcrireProfil, {Ini_SectionParametres(), "QelcomClient_Detect", "Relais.par", "", "N"});
  auto reponses = std::make_shared<int>(0);
  PairScript pair(PairScript::par_messages([ecriture, reponses](const std::string& m) -> std::string {
    if (m == "TEST://") return reponse_test();
    if (m.starts_with("READER://")) return ecriture;
    if (!m.starts_with("OK/")) return "";
    if (++*reponses == 1) {
      profil(Ini_SectionParametres(), "QelcomClient_Detect", "N");
      return ecriture;
    }
    carte = 0;  // both writes answered: the card goes
    return "";
  }));
  vers(pair);
  EXPECT_EQ(Relais_LecteurDistant(kFenetre), 0) << trace();
  EXPECT_EQ(*reponses, 2);
  EXPECT_GE(incidents.load(), 1);
  EXPECT_NE(trace().find("Délais d'inactivité du module dépassé"_w1252.c_str()), std::string::npos);
}

// A code-24 request does not restart the inactivity clock; any other does.
TEST_F(RelaisClient, LaLectureDeProfilNeRelancePasLInactivite) {
  profil(Ini_SectionParametres(), "Config_distante", "O");
  profil(Ini_SectionParametres(), "Timeout", "2");
  // Reads every ~1 s (the relay's pause) for longer than the limit: the limit still ends it.
  PairScript lectures(cloud(std::vector<std::string>(6, profil_lu("PS", "ADELI")), ""));
  vers(lectures);
  EXPECT_EQ(Relais_LecteurDistant(kFenetre), 0);
  EXPECT_LT(lectures.recu().size(), 20000u);
}

// A service that could not be authenticated (plain TCP to another machine) is not served.
TEST_F(RelaisClient, UnServiceNonAuthentifieNEstPasServi) {
  profil("RozArude", "Host", "192.0.2.1");
  profil("RozArude", "Port", "9");
  EXPECT_EQ(Relais_LecteurDistant(kFenetre), 0);
  EXPECT_NE(trace().find("Relais refusé : service distant non authentifié"_w1252.c_str()),
            std::string::npos)
      << trace();
  EXPECT_EQ(Relais_Actif(), 0);
}

TEST(RelaisClientLecture, RequetesDuService) {
  struct Cas {
    std::string recu;
    bool ignoree, apikw;
    int32_t fonction;
  };
  const Cas cas[] = {
      {"", true, false, 0},
      {"APIKW://\r\n.\r\n", true, false, 0},
      {"12345678", true, false, 0},
      {"STOP://xx\r\n.\r\n", false, false, 0},
      {requete(8, {}), false, true, 8},
      {requete(34, {"x"}), false, true, 34},
      {"APIKW://\x01\x02\xff\xff", false, true, 0},
      {"APIKW   " + requete(24, {}).substr(8), false, true, 24},
  };
  for (const Cas& c : cas) {
    const RequeteRelais q = Relais_LireRequete(c.recu);
    EXPECT_EQ(q.ignoree, c.ignoree) << c.recu;
    EXPECT_EQ(q.apikw, c.apikw) << c.recu;
    EXPECT_EQ(q.fonction, c.fonction) << c.recu;
  }
}

TEST(RelaisClientLecture, HotesDuRelaisHttps) {
  struct Cas {
    std::string hote, liste;
    bool attendu;
  };
  const Cas cas[] = {
      {"ts.ameli.fr", "ts.ameli.fr", true},
      {"TS.Ameli.FR", "autre.fr; ts.ameli.fr", true},
      {"ts.ameli.fr", "", false},
      {"ts.ameli.fr.evil", "ts.ameli.fr", false},
      {"ameli.fr", "ts.ameli.fr", false},
      {"", "a,,b", false},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(Relais_HoteAutorise(c.hote, c.liste), c.attendu) << c.hote << " in " << c.liste;
}

TEST_F(RelaisClient, RequeteHttpsSeulementVersUnHoteAutorise) {
  static std::vector<std::string> appels;
  appels.clear();
  ServicesRelaisClient s = RelaisClient_Services();
  s.Teleservice_GetHttps = [](int64_t, const char* hote, const char* url, std::string* corps) {
    appels.push_back(std::string(hote) + "|" + url);
    *corps += "<html>page</html>";
    return 1;
  };
  RelaisClient_DefinirServices(s);
  profil(Ini_SectionParametres(), "Proxy_HotesAutorises", "ts.exemple.fr");
  EXPECT_EQ(Relais_RequeteHttps(kFenetre, "PROXY?HTTPS://ts.exemple.fr/page.html"),
            "<html>page</html>");
  EXPECT_EQ(Relais_RequeteHttps(kFenetre, "PROXY?HTTPS://ailleurs.fr/page.html"), "");
  EXPECT_EQ(Relais_RequeteHttps(kFenetre, "PROXY?HTTPS://ts.exemple.fr"), "");
  EXPECT_EQ(appels, std::vector<std::string>{"ts.exemple.fr|page.html"});
  EXPECT_EQ(coquille_.champ(2), "Interrogation serveur distant terminée"_w1252.c_str());
}

}  // namespace
