/*
 * Exercises the remote operations against a fake server on this machine, with a scripted message
 * box in place of the user. The fixture installs the box, the remote routes and a one-second wait;
 * each test then writes the address it needs into the profile before calling. Tests compare the
 * returned status and outputs and, where a request matters, the exact bytes the server received.
 * The box counter and its answer are globals, reset by the fixture before each test.
 */
#include "api_distante.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "distant.h"
#include "kobosx_essai_test.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "retour_dialogue.h"
#include "serveur_factice_test.h"
#include "services_pont.h"

using thelvane::test::KobosxEssai;
using thelvane::test::ServeurFactice;

namespace {

// Builds an answer with the protocol's own writer, so the tests need not spell out the record
// bytes; each string becomes one field of the second group.
std::string reponse(int fonction, uint16_t resultat, const std::vector<std::string>& groupe2,
                    bool avec_groupe2 = true) {
  std::vector<ChampApiKW> champs;
  for (const std::string& c : groupe2) champs.push_back(ChampApiKW::texte(c));
  return ApiKW_Reponse(fonction, resultat, avec_groupe2 ? &champs : nullptr);
}

int g_questions = 0;
int32_t g_reponse_boite = 3;
// Stands in for the user: counts the questions and returns the preset answer. The default of 3 is
// not the yes value, so an unexpected time-out ends the call and does not loop.
int32_t boite(int64_t, const char*, const char*, int32_t) {
  ++g_questions;
  return g_reponse_boite;
}

class ApiDistante : public ::testing::Test {
 protected:
  void SetUp() override {
    essai_.korum(true);
    ASSERT_EQ(Charger_KOB(), 1);
    ServicesPont s;
    s.boite_message = boite;
    // The previous services are kept so that TearDown can put them back for later tests.
    avant_ = Pont_DefinirServices(s);
    g_questions = 0;
    g_reponse_boite = 3;
    // Shortens the wait from 30 seconds to one, so that the tests with a silent server finish
    // quickly; TearDown sets it back to 0.
    ApiKW_DefinirAttentePourTests(1);
    Distant_Installer();
    cle("Serveur_APIKW", "O");
  }
  void TearDown() override {
    Pont_DefinirServices(avant_);
    ApiKW_DefinirAttentePourTests(0);
    // Empties the route table that Distant_Installer filled, so the wrappers do not stay on the
    // remote route after the test.
    Pont_DefinirRoutesDistantes({});
  }
  static void cle(const char* c, const char* v) {
    WritePrivateProfileString("KORUM-Orbile", c, v, Chemin_ProfilPrincipal());
  }
  static void adresse(int port) { cle("Adresse_serveur_APIKW", ("localhost:" + std::to_string(port)).c_str()); }

  KobosxEssai essai_;
  ServicesPont avant_;
};

// The outcomes of one exchange, by what the server answers.
TEST_F(ApiDistante, TableDesIssues) {
  // One row per answer: the pieces the server sends, then the expected status, size and first
  // bytes of the zone.
  struct Cas {
    const char* nom;
    std::vector<std::string> morceaux;
    uint16_t statut;
    uint64_t taille;
    std::string debut;  // first bytes of the zone output
  };
  const std::string zone(60, 'Z');
  const std::string ko = std::string(kApiKWRefusFonction) + "\r\n.\r\n";
  // The first field announces 100 bytes while the second holds 60, so the rows built on it show
  // that the returned size is the announced one, not the length of the data.
  const std::string complete = reponse(0, 0, {"100", zone});
  std::string malformee = complete;
  malformee[5] = static_cast<char>(0x85);  // group 1's length on five bytes
  const Cas cas[] = {
      {"resultat 1024 champs vides", {reponse(0, 1024, {"", ""})}, 1024, 0, ""},
      {"taille 100 pour 60 octets", {complete}, 0, 100, zone},
      {"en morceaux", {complete.substr(0, 7), complete.substr(7, 40), complete.substr(47)}, 0, 100, zone},
      {"marque de fin coupee", {complete.substr(0, complete.size() - 2), complete.substr(complete.size() - 2)}, 0, 100, zone},
      {"refus", {ko}, 1, 0, ""},
      {"ferme avant la fin", {complete.substr(0, 20)}, 1, 0, ""},
      {"record mal forme", {malformee}, 1, 0, ""},
      {"sans resultat", {std::string("OK/") + "\r\n.\r\n"}, 0, 0, ""},
  };
  for (const Cas& c : cas) {
    ServeurFactice serveur(c.morceaux);
    adresse(serveur.port());
    // Neither 1 nor 7 is a value the call would produce here, so a failure that touched the
    // outputs would show. For an empty result the pointer must change from 1 to null.
    uint8_t* sortie = reinterpret_cast<uint8_t*>(1);
    uint64_t taille = 7;
    const uint16_t statut = ApiKW_LireConfig(&sortie, &taille);
    EXPECT_EQ(statut, c.statut) << c.nom;
    EXPECT_EQ(serveur.requete(), ApiKW_Requete(0, {}, false)) << c.nom;
    if (c.statut == 1) {
      // Outputs untouched.
      EXPECT_EQ(sortie, reinterpret_cast<uint8_t*>(1)) << c.nom;
      EXPECT_EQ(taille, 7u) << c.nom;
      continue;
    }
    EXPECT_EQ(taille, c.taille) << c.nom;
    if (c.taille == 0) {
      EXPECT_EQ(sortie, nullptr) << c.nom;
    } else {
      ASSERT_NE(sortie, nullptr) << c.nom;
      // Compares only the 60 bytes that were sent; the announced size of 100 goes beyond them.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(sortie), c.debut.size()), c.debut) << c.nom;
      Appel_KOB_LibererZoneMem(sortie);
    }
  }
}

TEST_F(ApiDistante, AdressesEtReglagesRefusesSansConnexion) {
  ServeurFactice serveur({reponse(0, 0, {"", ""})});
  // These cover a missing colon, a port that is not a number and a port with no digits.
  for (const char* a : {"localhost", "localhost:port", "localhost:", ""}) {
    cle("Adresse_serveur_APIKW", a);
    EXPECT_EQ(ApiKW_Connecter(), 1) << a;
  }
  // A host of 80 characters is one over the limit. The port is that of the live server, so only
  // the length can cause the refusal.
  const std::string longue = std::string(80, 'h') + ":" + std::to_string(serveur.port());
  cle("Adresse_serveur_APIKW", longue.c_str());
  EXPECT_EQ(ApiKW_Connecter(), 1);
  adresse(serveur.port());
  cle("Serveur_APIKW", "N");
  uint8_t* s = nullptr;
  uint64_t t = 0;
  EXPECT_EQ(ApiKW_LireConfig(&s, &t), 1);
  // Has to come before the last connection below, which does reach the server; up to here every
  // call must have been refused without connecting.
  EXPECT_FALSE(serveur.connecte());
  // The lower-case letter counts as yes too.
  cle("Serveur_APIKW", "o");
  EXPECT_EQ(ApiKW_Connecter(), 0);
  ApiKW_Fermer();
}

TEST_F(ApiDistante, ConnexionRefusee) {
  // The inner block destroys the server before the call, leaving a port number on which it no
  // longer listens.
  int port;
  { ServeurFactice ferme({}); port = ferme.port(); }
  adresse(port);
  char date[13] = "inchange";
  EXPECT_EQ(ApiKW_LireDateLecteur("R", date), 1);
  EXPECT_STREQ(date, "inchange");
}

TEST_F(ApiDistante, SansReponseLUtilisateurRenonceOuAttendDeNouveau) {
  {
    ServeurFactice muet({}, 3000);
    adresse(muet.port());
    g_reponse_boite = 3;  // "Non"
    char date[13] = {};
    EXPECT_EQ(ApiKW_LireDateLecteur("R", date), 1);
    EXPECT_EQ(g_questions, 1);
  }
  {
    // The answer comes later than the one-second wait, so the question is asked at least once. The
    // exact number depends on timing, hence the lower bound in the check.
    ServeurFactice tardif({reponse(9, 0, {"202401021230"})}, 1500);
    adresse(tardif.port());
    g_questions = 0;
    g_reponse_boite = 2;  // "Oui": waits again without sending again
    char date[13] = {};
    EXPECT_EQ(ApiKW_LireDateLecteur("R", date), 0);
    EXPECT_STREQ(date, "202401021230");
    EXPECT_GE(g_questions, 1);
    // The server must have received exactly one request, which shows that waiting again does not
    // send it again.
    EXPECT_EQ(tardif.requete(), ApiKW_Requete(9, {}, false));
  }
}

// Once the application's run has ended nobody answers the question, which "Oui" would repeat
// for ever: the call gives up at once, unasked.
TEST_F(ApiDistante, ApresLaFinDuProgrammeAucuneQuestion) {
  ServeurFactice muet({}, 3000);
  adresse(muet.port());
  g_reponse_boite = 2;  // "Oui"
  RetourDialogue_Fermer(true);
  char date[13] = {};
  EXPECT_EQ(ApiKW_LireDateLecteur("R", date), 1);
  // The end-of-run flag outlives this test, so it is cleared before the next one runs.
  RetourDialogue_Fermer(false);
  EXPECT_EQ(g_questions, 0);
}

TEST_F(ApiDistante, RequetesDesFonctionsAArguments) {
  const std::string zone(200, 'q');
  // The answer pairs a non-zero result with a three-byte zone, to show that both reach the caller.
  ServeurFactice serveur({reponse(4, 0x61, {"3", "abc"})});
  adresse(serveur.port());
  uint8_t* s = nullptr;
  uint64_t t = 0;
  // The code "D" starts with the letter that skips the host check. "PS" and "LEC" must not show up
  // in the request, and the 200-byte zone is preceded by the field "200".
  EXPECT_EQ(ApiKW_SecuriserFacture("PS", "LEC", "D", '2', "1234567890", reinterpret_cast<const uint8_t*>(zone.data()),
                                   zone.size(), &s, &t),
            0x61);
  // The outputs the answer carries are given whatever its result.
  ASSERT_EQ(t, 3u);
  EXPECT_EQ(std::memcmp(s, "abc", 3), 0);
  Appel_KOB_LibererZoneMem(s);
  std::string attendu = ApiKW_Requete(
      4, {ChampApiKW::texte("D"), ChampApiKW::texte("2"), ChampApiKW::texte("1234567890"),
          ChampApiKW::texte("200"), ChampApiKW::texte(zone)},
      true);
  EXPECT_EQ(serveur.requete(), attendu);
}

TEST_F(ApiDistante, UnCodePorteurNeQuittePasLePoste) {
  cle("Adresse_serveur_APIKW", "10.255.255.1:50");
  uint8_t* s = nullptr;
  uint64_t t = 0;
  // "1234" does not start with 'D', so the host is checked, and this address is not a loopback
  // one: the call must answer 1.
  EXPECT_EQ(ApiKW_LireCartePS("PS", "LEC", "1234", &s, &t), 1);
}

// The wrappers take the remote route when Connect_APIKW is "O"; the securing calls do nothing
// there and say so.
TEST_F(ApiDistante, LesWrappersPrennentLaRouteDistante) {
  cle("Connect_APIKW", "O");
  ServeurFactice serveur({reponse(6, 0, {"2", "ok"})});
  adresse(serveur.port());
  const uint8_t z[] = {1, 2, 3};
  uint8_t* s = nullptr;
  uint64_t t = 0;
  EXPECT_EQ(Appel_KOB_FormaterFichier(z, 3, &s, &t), 0);
  ASSERT_EQ(t, 2u);
  EXPECT_EQ(std::memcmp(s, "ok", 2), 0);
  Appel_KOB_LibererZoneMem(s);
  // Same route, but no request exists for this operation: the distinct status comes back, so it
  // cannot be mistaken for success.
  EXPECT_EQ(Appel_KOB_ChiffrerFacture(z, 3, &s, &t), KOB_APPEL_DISTANT_SANS_EFFET);
  // The journal of the test library must not mention the function, which proves that the local one
  // was not called as well.
  EXPECT_EQ(essai_.journal().find("KOB_FormaterFichier"), std::string::npos);
  // TearDown does not touch this setting, so the test turns it off itself.
  cle("Connect_APIKW", "N");
}

}  // namespace
