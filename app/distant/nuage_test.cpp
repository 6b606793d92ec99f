// The secure-client transport and the cloud client: the TEST answer's checks, the request frame
// (retries, the no-answer question), the built-in TLS set-up against `openssl s_server` with the
// test authority, and the cloud operations against a loopback peer answering what our own
// server cannot (another version, a refusal, a server error, a hostile archive).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "archives.h"
#include "chemins.h"
#include "client_securise.h"
#include "client_tls.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "kobosx_essai_test.h"
#include "nuage.h"
#include "nuage_pair_test.h"
#include "profils.h"
#include "retour_dialogue.h"
#include "services_pont.h"
#include "serveur_tls_test.h"
#include "sockets_tcp.h"
#include "support_test.h"

using namespace thelvane::cp1252;
using thelvane::test::autorite;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::PairNuage;
using thelvane::test::ServeurTls;

namespace {

namespace fs = std::filesystem;
constexpr int64_t kFenetre = 71;

std::string reponse_test(const std::string& nom, const std::string& version, long decalage) {
  return thelvane::test::reponse_test_serveur(nom, version, decalage);
}

class Nuage : public ::testing::Test {
 protected:
  void SetUp() override {
    avant_ = thelvane::coquille::installer(&coquille_);
    // The bridge's reports show their box through the shell, as the application installs them.
    ServicesPont pont{};
    pont.boite_message = BoiteMessage;
    pont_avant_ = Pont_DefinirServices(pont);
    ClientSecurise_ReinitialiserPourTests();
    Fen_Ouvrir(kFenetre);
    profil("Paramètres", "Application_QelcomClient", "none");
    profil("Paramètres", "QelcomClient_Timeout", "1");
    profil("PS", "Identifiant", "12345678");
    profil("Répertoires", "FSE", fse().c_str());
    thelvane::test::creer_dossiers(fse());
  }
  void TearDown() override {
    Fen_Fermer(kFenetre);
    ClientSecurise_ReinitialiserPourTests();
    thelvane::coquille::installer(avant_);
    Pont_DefinirServices(pont_avant_);
  }
  static void profil(const std::string& section, const char* cle, const char* valeur) {
    WritePrivateProfileString(to_w(section).c_str(), cle, valeur, Chemin_ProfilPrincipal());
  }
  // Section names written here in UTF-8 ("Paramètres", "Répertoires") as the profile holds them.
  static std::string to_w(const std::string& s) {
    if (s == "Paramètres") return Ini_SectionParametres();
    if (s == "Répertoires") return Ini_SectionRepertoires();
    return s;
  }
  void vers(const PairNuage& pair) {
    profil("RozArude", "Host", "127.0.0.1");
    profil("RozArude", "Port", std::to_string(pair.port()).c_str());
  }
  std::string fse() const { return essai_.dossier() / "FSE"; }
  static std::string trace() { return thelvane::test::texte_fenetre(kFenetre); }

  thelvane::test::KobosxEssai essai_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesPont pont_avant_{};
};

int32_t tester(int64_t fenetre, void*) { return QelcomClient_Tester(fenetre); }

// The words of our own server's TEST answer, and the fields a long word leaves empty.
TEST(NuageLecture, LaReponseTestDonneSesChamps) {
  const auto r = Nuage_LireReponseTest(
      "Réponse serveur ThelvaneOSX 1.75.2 depuis poste le 15/12/2026 à 11:24:01 ( ISO8601 "
      "2026-12-15T10:24:01Z )"_w1252);
  EXPECT_EQ(r.nom, "ThelvaneOSX");
  EXPECT_EQ(r.version, "1.75.2");
  EXPECT_EQ(r.date, "15/12/2026");
  EXPECT_EQ(r.heure, "11:24:01");
  EXPECT_EQ(r.utc, "2026-12-15T10:24:01Z");
  const auto longs = Nuage_LireReponseTest(
      "serveur ThelvaneOSXThelvaneOSXThelvaneOSXThelvane 1.75.2.12 le 15/12/20266");
  EXPECT_EQ(longs.nom, "");
  EXPECT_EQ(longs.version, "");
  EXPECT_EQ(longs.date, "");
  EXPECT_EQ(Nuage_LireReponseTest("serveur").nom, "");
}

TEST(NuageLecture, VersionsEtNoms) {
  struct Cas {
    const char* nom;
    const char* version;
    bool attendu;
  };
  const Cas cas[] = {{"ThelvaneOSX", "1.75.9", true},  {"ThelvaneOSX", "1.76.0", false},
                     {"CordexOSX", "1.75.0", true},    {"Cordex", "1.75", true},
                     {"thelvaneosx", "1.75.2", false}, {"Autre", "1.75.2", false},
                     {"ThelvaneOSX", "1.7", false},    {"ThelvaneOSX", "", false}};
  for (const Cas& c : cas) {
    ReponseTestNuage r;
    r.nom = c.nom;
    r.version = c.version;
    EXPECT_EQ(Nuage_VersionCoherente(r, "1.75.2"), c.attendu) << c.nom << " " << c.version;
  }
}

// The server's clock against 15/12/2026 23:50:40 local, 22:50:40 UTC.
TEST(NuageLecture, HorlogesAuxBornes) {
  struct Cas {
    const char* date;
    const char* heure;
    const char* utc;
    bool attendu;
  };
  const Cas cas[] = {
      {"16/12/2026", "00:20:59", "", true},    // +30 min, over midnight; seconds do not count
      {"16/12/2026", "00:21:00", "", false},   // +31 min
      {"15/12/2026", "23:20:00", "", true},    // -30 min
      {"15/12/2026", "23:19:59", "", false},   // -31 min
      {"16/12/2026", "00:20", "", true},       // hours and minutes only
      {"15/12/2026", "22:50:40", "2026-12-15T21:50:00Z", false},  // another zone, UTC off too
      {"16/12/2026", "00:50:40", "2026-12-15T23:10:00Z", true},   // another zone, UTC agrees
      {"16/12/2026", "00:50:40", "2026-12-15T23:21:00Z", false},
      {"xx/12/2026", "23:50:40", "2026-12-15T22:50:00Z", true},
      {"31/02/2026", "23:50:40", "", false},
      {"", "", "", false},
  };
  for (const Cas& c : cas) {
    ReponseTestNuage r;
    r.date = c.date;
    r.heure = c.heure;
    r.utc = c.utc;
    EXPECT_EQ(Nuage_HorlogeCoherente(r, "20261215235040", "2026-12-15T22:50:40Z"), c.attendu)
        << c.date << " " << c.heure << " " << c.utc;
  }
}

TEST(NuageLecture, TerminaisonEtAcceptation) {
  std::string r;
  EXPECT_EQ(Nuage_ReponseTerminee("OK/abc\r\n.\r\n", &r), 1);
  EXPECT_EQ(r, "OK/abc");
  EXPECT_EQ(Nuage_ReponseTerminee("OK/abc\r\n.\r", &r), 0);
  EXPECT_EQ(Nuage_ReponseTerminee("\r\n.\r", &r), 0);
  struct Cas {
    const char* reponse;
    int32_t attendu;
    const char* erreur;
  };
  const Cas cas[] = {{"OK/", 1, ""},          {"OK/123", 1, ""},     {"OK/Erreur serveur", 0, "rreur serveur"},
                     {"OK/E", 0, ""},         {"KO/refus", 0, ""},   {"OK", 0, ""}};
  for (const Cas& c : cas) {
    std::string e;
    EXPECT_EQ(Nuage_ReponseAcceptee(c.reponse, &e), c.attendu) << c.reponse;
    EXPECT_EQ(e, c.erreur) << c.reponse;
  }
}

// The link test against peers answering another version, a clock 31 minutes ahead, or ours.
TEST_F(Nuage, TestDeLiaisonVersionEtHorloge) {
  struct Cas {
    std::string reponse;
    int32_t attendu;
    std::string_view message;
  };
  const Cas cas[] = {
      {reponse_test("ThelvaneOSX", "1.75.9", 0), 1, {}},
      {reponse_test("ThelvaneOSX", "1.76.0", 0), 0,
       "Les versions client et serveur distant sont incohérentes"_w1252},
      {reponse_test("ThelvaneOSX", "1.75.2", 31 * 60 + 20), 0,
       "Les dates ou horloges client et serveur distant sont incohérentes"_w1252},
      {reponse_test("ThelvaneOSX", "1.75.2", 30 * 60), 1, {}},
      {"KO/Commande non reconnue", 0, {}},
  };
  for (const Cas& c : cas) {
    PairNuage pair([&](const std::string&) { return c.reponse; });
    vers(pair);
    const std::size_t avant = coquille_.dialogues().size();
    EXPECT_EQ(QelcomClient_Requete(kFenetre, "RozArude", tester, nullptr), c.attendu) << c.reponse;
    const auto d = coquille_.dialogues();
    if (c.message.empty()) {
      EXPECT_EQ(d.size(), avant) << c.reponse;
    } else {
      ASSERT_EQ(d.size(), avant + 1) << c.reponse;
      EXPECT_EQ(d.back().texte, c.message);
      EXPECT_EQ(d.back().titre, "Erreur de configuration");
    }
    EXPECT_EQ(pair.requetes(), std::vector<std::string>{"TEST://"});
  }
  EXPECT_NE(trace().find("Requête:TEST://..."_w1252.c_str()), std::string::npos) << trace();
}

// A refused connection is retried every second until the time-out, each attempt traced.
TEST_F(Nuage, LaConnexionRefuseeEstReessayeeJusquAuDelai) {
  const int port = thelvane::test::port_libre();
  profil("RozArude", "Host", "127.0.0.1");
  profil("RozArude", "Port", std::to_string(port).c_str());
  profil("Paramètres", "QelcomClient_Timeout", "2");
  EXPECT_EQ(QelcomClient_Requete(kFenetre, "RozArude", tester, nullptr), 0);
  const std::string t = trace();
  const std::string ligne = "Connexion qelcom KO sur 127.0.0.1:" + std::to_string(port);
  std::size_t n = 0;
  for (std::size_t p = t.find(ligne); p != std::string::npos; p = t.find(ligne, p + 1)) ++n;
  EXPECT_GE(n, 2u) << t;
  EXPECT_LE(n, 4u) << t;
  // The relay mode copied the service's address for the frame.
  EXPECT_EQ(Ini_LireCle(Ini_SectionParametres(), "QelcomClient_Host", "", Chemin_ProfilPrincipal()),
            "127.0.0.1");
}

// An empty host asks for the address; without the dialog the frame keeps its default.
TEST_F(Nuage, UnHoteVideDemandeLAdresse) {
  EXPECT_EQ(QelcomClient_Preparer(kFenetre, "RozArude"), 1);
  EXPECT_EQ(Ini_LireCle(Ini_SectionParametres(), "QelcomClient_Host", "localhost",
                        Chemin_ProfilPrincipal()),
            "localhost");
  EXPECT_EQ(QelcomClient_Pret(), 0);
}

// While nothing comes the user is asked whether to wait again: "Oui" waits, "Non" fails.
TEST_F(Nuage, SansReponseLaQuestionEstPosee) {
  PairNuage pair([](const std::string&) { return std::string("OK/"); });
  ASSERT_EQ(TcpClient_Connecter("127.0.0.1", pair.port()), 0);
  static int attentes = 0;
  attentes = 0;
  const TransportDistant muet{[](const char*, int, int) -> uint16_t { return 0; },
                              TcpClient_Envoyer,
                              // Two whole waits (of 30 seconds) bring nothing.
                              [](int secondes) -> uint16_t {
                                attentes += secondes;
                                return attentes > 60 ? 1 : 0;
                              },
                              TcpClient_Recevoir, TcpClient_Fermer};
  const TransportDistant avant = TransportDistant_DefinirPourTests(muet);
  coquille_.ajouter_reponse(thelvane::coquille::kReponseOui);
  coquille_.ajouter_reponse(thelvane::coquille::kReponseOui);
  std::string valeur = "x";
  EXPECT_EQ(Nuage_Echanger(kFenetre, "ECHO://", &valeur, false), 1);
  EXPECT_EQ(valeur, "");
  attentes = -1000;
  coquille_.ajouter_reponse(thelvane::coquille::kReponseNon);
  EXPECT_EQ(Nuage_Echanger(kFenetre, "ECHO://", &valeur, false), 0);
  TransportDistant_DefinirPourTests(avant);
  TcpClient_Fermer();
  const auto d = coquille_.dialogues();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].titre, "Pas de réponse de la part du serveur"_w1252.vue());
  EXPECT_EQ(d[0].texte, "Pas de réponse - voulez-vous refaire une tentative ?"_w1252.vue());
  EXPECT_EQ(d[2].reponse, thelvane::coquille::kReponseNon);
}

// A caller that gives up by itself is asked the question only while it says so; once the
// application's run has ended nobody is asked at all: the exchange fails at once instead of
// answering its own question for ever.
TEST_F(Nuage, LaQuestionCesseAvecSaLimiteEtAvecLaFinDuProgramme) {
  const TransportDistant muet{[](const char*, int, int) -> uint16_t { return 0; },
                              [](const void*, int64_t) -> uint16_t { return 0; },
                              [](int) -> uint16_t { return 0; },
                              [](void**, uint64_t*, uint64_t*) -> uint16_t { return 0; },
                              [] () -> uint16_t { return 0; }};
  const TransportDistant avant = TransportDistant_DefinirPourTests(muet);
  int restantes = 2;
  std::string valeur;
  EXPECT_EQ(Nuage_EchangerJusquA(kFenetre, "TEST://", &valeur, false,
                                 [&restantes] { return restantes-- > 0; }),
            0);
  EXPECT_EQ(coquille_.dialogues().size(), 2u);
  RetourDialogue_Fermer(true);
  EXPECT_EQ(Nuage_Echanger(kFenetre, "TEST://", &valeur, false), 0);
  EXPECT_EQ(QelcomClient_Tester(kFenetre), 0);
  RetourDialogue_Fermer(false);
  TransportDistant_DefinirPourTests(avant);
  EXPECT_EQ(coquille_.dialogues().size(), 2u);
}

// Built-in mode: the service verified against the section's root, the set-up traced; the end
// of a request closes the connection unless it is kept.
TEST_F(Nuage, LeModeIntegreVerifieLeServiceEtFermeLaConnexion) {
  ServeurTls serveur(autorite("serveur.pem"), autorite("serveur.key"));
  ServeurTls autre(autorite("autre.pem"), autorite("autre.key"));
  const std::string certificats = essai_.dossier() / "Certificats";
  thelvane::test::creer_dossiers(certificats);
  fs::copy_file(autorite("ac.pem"), certificats + "/RootcertC_Rozarude.pem");
  // Only the exact lower-case "none" selects the relay.
  profil("Paramètres", "Application_QelcomClient", "None");
  profil("RozArude", "Host", "localhost");
  struct Cas {
    int port;
    int32_t attendu;
    std::string ligne;
  };
  const int ferme = thelvane::test::port_libre();
  const Cas cas[] = {
      {serveur.port(), 1, "Connexion lib qelcom OK sur localhost:" + std::to_string(serveur.port())},
      {autre.port(), 0, "Erreur 7 connexion lib qelcom sur localhost:" + std::to_string(autre.port())},
      {ferme, 0, "Connexion lib qelcom KO sur localhost:" + std::to_string(ferme)},
  };
  for (const Cas& c : cas) {
    profil("RozArude", "Port", std::to_string(c.port).c_str());
    EXPECT_EQ(QelcomClient_PreparerCloud(kFenetre), c.attendu) << c.ligne;
    EXPECT_NE(trace().find(c.ligne), std::string::npos) << trace();
    EXPECT_EQ(QelcomClient_Pret(), c.attendu);
    EXPECT_EQ(TlsClient_Etat(), c.attendu);
    QelcomClient_FinRequete();
    EXPECT_EQ(TlsClient_Etat(), 0);
    EXPECT_EQ(QelcomClient_Pret(), 0);
  }
  // Kept: the next request takes the same connection.
  profil("RozArude", "Port", std::to_string(serveur.port()).c_str());
  QelcomClient_ConserverConnexion(1);
  ASSERT_EQ(QelcomClient_PreparerCloud(kFenetre), 1);
  SSL* premiere = QelcomClient_ConnexionCourante();
  QelcomClient_FinRequete();
  EXPECT_EQ(QelcomClient_Pret(), 1);
  EXPECT_EQ(QelcomClient_PreparerCloud(kFenetre), 1);
  EXPECT_EQ(QelcomClient_ConnexionCourante(), premiere);
  EXPECT_EQ(TransportDistant_EnPlace().connecter("", 0, 0), 0);
  EXPECT_EQ(TlsClient_Etat(), 2);
  TransportDistant_EnPlace().fermer();
  EXPECT_EQ(TlsClient_Etat(), 1);
  // A root that is not a bare name verifies nothing: the opening fails closed.
  QelcomClient_ConserverConnexion(0);
  QelcomClient_FinRequete();
  profil("RozArude", "Rootcert", "../RootcertC_Rozarude.pem");
  EXPECT_EQ(QelcomClient_PreparerCloud(kFenetre), 0);
}

// The cloud peer of an upload test: our TEST answer, "OK/" to the folder and counters, and
// `envoi` to each archive.
std::string pair_standard(const std::string& requete, const std::string& envoi) {
  if (requete == "TEST://") return reponse_test("ThelvaneOSX", "1.75.2", 0);
  if (requete.rfind("WRITELISTFILES://", 0) == 0) return envoi;
  return "OK/";
}

ServicesClientSecurise compteurs_essai() {
  ServicesClientSecurise s{};
  s.Compteur_FSE_Lire = [](char* t, const char*) -> int32_t {
    std::strcpy(t, "000000042");
    return 1;
  };
  s.Compteur_FSE_LireRps = [](char* t) -> int32_t {
    t[0] = '\0';
    return 1;
  };
  s.Compteur_FSE_EcrireRps = [](const char*) -> int32_t { return 1; };
  s.IdFactureCourante_Lire = [](char* t) -> int32_t {
    t[0] = '\0';
    return 1;
  };
  return s;
}

// An invoice leaves the folder only once the server has taken it: a refusal, a server error or
// a closed connection keep its files and its cache entry.
TEST_F(Nuage, UneFactureNEstEffaceeQuApresAcceptation) {
  const ServicesClientSecurise avant = ClientSecurise_DefinirServices(compteurs_essai());
  struct Cas {
    const char* envoi;
    int32_t attendu;
  };
  const Cas cas[] = {{"KO/Ecriture de fichier impossible", 0}, {"OK/Erreur disque", 0}, {"", 0},
                     {"OK//serveur/FSE/*", 1}};
  for (const Cas& c : cas) {
    for (const char* ext : {"fse", "dre"}) ecrire_fichier(fse() + "/File0000000001." + ext, ext);
    ecrire_fichier(fse() + "/File0000000001.hif", "[0000000001]\r\nNumPS=12345678\r\n");
    PairNuage pair([&](const std::string& r) { return pair_standard(r, c.envoi); });
    vers(pair);
    EXPECT_EQ(Cloud_ExporterFactures(kFenetre), c.attendu) << c.envoi;
    EXPECT_EQ(existe(fse() + "/File0000000001.fse"), c.attendu == 0) << c.envoi;
    EXPECT_EQ(existe(fse() + "/File0000000001.hif"), c.attendu == 0) << c.envoi;
    const auto r = pair.requetes();
    ASSERT_GE(r.size(), 5u);
    EXPECT_EQ(r[1], "EXECSHOW://PM/PS_12345678");
    EXPECT_EQ(r[2], "READFILESTRING://FSE/Numero.rpf/KORUM-Orbile/Numero_FSE");
    EXPECT_EQ(r[3], "WRITEFILESTRING://FSE/Numero.rpf/KORUM-Orbile/Numero_FSE/000000042");
    EXPECT_EQ(r[4].rfind("WRITELISTFILES://FSE/", 0), 0u);
  }
  // Another practitioner's invoice is not sent.
  ecrire_fichier(fse() + "/File0000000002.hif", "[0000000002]\r\nNumPS=87654321\r\n");
  PairNuage pair([&](const std::string& r) { return pair_standard(r, "OK/"); });
  vers(pair);
  EXPECT_EQ(Cloud_ExporterFacturesEnUnEnvoi(kFenetre), 0);
  EXPECT_TRUE(existe(fse() + "/File0000000002.hif"));
  ASSERT_FALSE(coquille_.dialogues().empty());
  EXPECT_EQ(coquille_.dialogues().back().texte,
            "Différents PS se trouvent mélangés dans le même répertoire"_w1252.vue());
  ClientSecurise_DefinirServices(avant);
}

// The counter keys carry the instance's suffix; a local counter out of step with the service's
// stops the upload before anything is written; with `Config_distante` "O" the ".inf" file stays
// out of the invoice's archive.
TEST_F(Nuage, CompteursDeLInstanceEtFichiersDeLaConfigurationDistante) {
  static std::string local;
  ServicesClientSecurise s = compteurs_essai();
  s.Compteur_FSE_LireRps = [](char* t) -> int32_t {
    std::strcpy(t, local.c_str());
    return 1;
  };
  const ServicesClientSecurise avant = ClientSecurise_DefinirServices(s);
  profil("Paramètres", "Instance_identificateur", "B2");
  profil("Paramètres", "Config_distante", "O");
  profil("KORUM-Orbile", "Numero_FSE_debut", "000000001");
  struct Cas {
    const char* local;
    int32_t attendu;
  };
  const Cas cas[] = {{"000000040", 0}, {"000000041", 1}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.local);
    local = c.local;
    for (const char* ext : {"fse", "inf"}) ecrire_fichier(fse() + "/File0000000001." + ext, ext);
    ecrire_fichier(fse() + "/File0000000001.hif", "[0000000001]\r\nNumPS=12345678\r\n");
    PairNuage pair([](const std::string& r) {
      return r.rfind("READFILESTRING://", 0) == 0 ? std::string("OK/000000041") : pair_standard(r, "OK/");
    });
    vers(pair);
    const std::size_t boites = coquille_.dialogues().size();
    EXPECT_EQ(Cloud_ExporterFactures(kFenetre), c.attendu) << trace();
    const auto r = pair.requetes();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[2], "READFILESTRING://FSE/Numero.rpf/KORUM-Orbile/Numero_FSE_B2");
    EXPECT_NE(trace().find(std::string("Compteur facture loc-synch : ") + c.local), std::string::npos);
    if (c.attendu == 0) {
      for (const std::string& q : r) EXPECT_NE(q.rfind("WRITE", 0), 0u) << q;
      ASSERT_EQ(coquille_.dialogues().size(), boites + 1);
      EXPECT_EQ(coquille_.dialogues().back().titre, "Erreur de configuration");
      EXPECT_EQ(coquille_.dialogues().back().texte,
                "La synchronisation des compteurs de FSE semble erronée"_w1252.vue());
      EXPECT_TRUE(existe(fse() + "/File0000000001.fse"));
      continue;
    }
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[3], "WRITEFILESTRING://FSE/Numero.rpf/KORUM-Orbile/Numero_FSE_B2/000000042");
    EXPECT_EQ(r[4], "WRITEFILESTRING://FSE/Numero.rpf/KORUM-Orbile/Numero_FSE_debut_B2/000000001");
    const std::string prefixe = "WRITELISTFILES://FSE/";
    ASSERT_EQ(r[5].rfind(prefixe, 0), 0u);
    const std::string tgz = essai_.dossier() / "envoi.tgz";
    ecrire_fichier(tgz, r[5].substr(prefixe.size()));
    std::string noms;
    ASSERT_EQ(thelvane::test::executer_commande("tar tzf " + thelvane::test::entre_apostrophes(tgz), &noms), 0)
        << noms;
    EXPECT_EQ(noms, "File0000000001.fse\nFile0000000001.hif\n");
  }
  ClientSecurise_DefinirServices(avant);
}

// Without the local counter nothing is written over the server's.
TEST_F(Nuage, SansCompteurLocalRienNEstEnvoye) {
  PairNuage pair([&](const std::string& r) { return pair_standard(r, "OK/"); });
  vers(pair);
  EXPECT_EQ(Cloud_ExporterFactures(kFenetre), 0);
  for (const std::string& r : pair.requetes()) EXPECT_EQ(r.rfind("WRITE", 0), std::string::npos) << r;
}

// The counters read from the service are kept locally; one that could not be kept (the local
// counter file not written, a value on several lines refused for the profile) makes the import
// a failure, never a success.
TEST_F(Nuage, UnCompteurNonConserveFaitEchouerLImportation) {
  static int32_t ecriture_rps;
  static std::string rps;
  ServicesClientSecurise s = compteurs_essai();
  s.Compteur_FSE_EcrireRps = [](const char* v) -> int32_t {
    rps = v;
    return ecriture_rps;
  };
  const ServicesClientSecurise avant = ClientSecurise_DefinirServices(s);
  struct Cas {
    int32_t ecriture_rps;
    const char* fin;
    int32_t attendu;
  };
  const Cas cas[] = {{1, "000000099", 1}, {0, "000000099", 0}, {1, "9\r\n[PS]\r\nIdentifiant=1", 0}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.fin);
    ecriture_rps = c.ecriture_rps;
    rps.clear();
    profil("KORUM-Orbile", "Numero_FSE_fin", "");
    const std::string fin = c.fin;
    PairNuage pair([fin](const std::string& r) {
      if (r.ends_with("/Numero_FSE")) return std::string("OK/000000050");
      if (r.ends_with("/Numero_FSE_debut")) return std::string("OK/000000001");
      if (r.ends_with("/Numero_FSE_fin")) return "OK/" + fin;
      return std::string("OK/");
    });
    vers(pair);
    EXPECT_EQ(Cloud_ImporterCompteursFSE(kFenetre), c.attendu);
    EXPECT_EQ(rps, "000000050");
    EXPECT_EQ(Ini_LireCle("KORUM-Orbile", "Numero_FSE_debut", "", Chemin_ProfilPrincipal()),
              "000000001");
    EXPECT_EQ(Ini_LireCle("PS", "Identifiant", "", Chemin_ProfilPrincipal()), "12345678");
  }
  ClientSecurise_DefinirServices(avant);
}

// Batches go one at a time, the current batch first, then each "*.hil" of the folder; the
// practitioner is `NumPS` of the batch's section, else taken from `NumEmet`; a batch leaves the
// folder only once the server has taken it.
TEST_F(Nuage, LesLotsPartentUnAUnApresAcceptation) {
  ServicesClientSecurise s = compteurs_essai();
  s.Compteur_LotsFSE_Lire = [](char* t, const char*) -> int32_t {
    std::strcpy(t, "007");
    return 1;
  };
  const ServicesClientSecurise avant = ClientSecurise_DefinirServices(s);
  const std::string lots = essai_.dossier() / "Lots";
  thelvane::test::creer_dossiers(lots);
  profil("Répertoires", "Lots", lots.c_str());
  struct Cas {
    const char* envoi;
    int32_t attendu;
  };
  const Cas cas[] = {{"KO/Ecriture de fichier impossible", 0}, {"OK//serveur/Lots/*", 1}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.envoi);
    ecrire_fichier(lots + "/File0005.lot", "lot5");
    ecrire_fichier(lots + "/File0005.hil", "[005]\r\nNumPS=12345678\r\n");
    ecrire_fichier(lots + "/File0007.lot", "lot7");
    ecrire_fichier(lots + "/File0007.hil", "[007]\r\nNumEmet=00123456789\r\n");
    PairNuage pair([&](const std::string& r) { return pair_standard(r, c.envoi); });
    vers(pair);
    EXPECT_EQ(Cloud_ExporterLots(kFenetre), c.attendu) << trace();
    const auto r = pair.requetes();
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[2], "WRITEFILESTRING://Lots/Numero.rpl/KORUM-Orbile/Numero_Lots_FSE/007");
    EXPECT_EQ(r[3].rfind("WRITELISTFILES://Lots/", 0), 0u);
    EXPECT_EQ(r.size(), c.attendu == 1 ? 5u : 4u);
    for (const char* f : {"File0005.lot", "File0005.hil", "File0007.lot", "File0007.hil"})
      EXPECT_EQ(existe(lots + "/" + f), c.attendu == 0) << f;
  }
  ClientSecurise_DefinirServices(avant);
}

// A received archive lands only when every entry is a bare file name.
TEST_F(Nuage, UneArchiveRecueHostileEstRefuseeEntiere) {
  const std::string source = essai_.dossier() / "source";
  thelvane::test::creer_dossiers(source + "/sous/dossier");
  ecrire_fichier(source + "/File0000000009.fse", "fse");
  ecrire_fichier(source + "/File0000000009.dre", "dre");
  ecrire_fichier(source + "/sous/File0000000009.inf", "inf");
  ecrire_fichier(essai_.dossier() / "File0000000009.kob", "kob");
  struct Cas {
    std::string entrees;
    bool acceptee;
  };
  const Cas cas[] = {{"File0000000009.fse File0000000009.dre", true},
                     {"File0000000009.fse sous/File0000000009.inf", false},
                     {"-P File0000000009.fse ../File0000000009.kob", false}};
  for (const Cas& c : cas) {
    fs::remove_all(fse());
    thelvane::test::creer_dossiers(fse());
    std::string sortie;
    const std::string tgz = essai_.dossier() / "recu.tgz";
    ASSERT_EQ(thelvane::test::executer_commande(
                  "cd " + thelvane::test::entre_apostrophes(source) + " && tar czf " +
                      thelvane::test::entre_apostrophes(tgz) + " " + c.entrees + " 2>/dev/null",
                  &sortie),
              0)
        << sortie;
    const std::string octets = thelvane::test::lire_fichier(tgz);
    PairNuage pair([&](const std::string& r) {
      return r.rfind("READBACKUPLISTFILES://", 0) == 0 ? "OK/" + octets : pair_standard(r, "");
    });
    vers(pair);
    EXPECT_EQ(Cloud_ImporterFactures(kFenetre, "0000000009"), c.acceptee ? 1 : 0) << c.entrees;
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(fse())) noms.push_back(e.path().filename());
    std::sort(noms.begin(), noms.end());
    const std::vector<std::string> attendus =
        c.acceptee ? std::vector<std::string>{"File0000000009.dre", "File0000000009.fse"}
                   : std::vector<std::string>{};
    EXPECT_EQ(noms, attendus) << c.entrees;
    EXPECT_EQ(pair.requetes().back(),
              "READBACKUPLISTFILES://FSE/File0000000009.hif/fse/dre/fs_/dr_//kob/inf");
  }
  EXPECT_NE(trace().find("Taille utile données reçues : "_w1252.c_str()), std::string::npos);
  // Every invoice ("*"): the request leaves the "fs_" and "dr_" files out.
  PairNuage tous([](const std::string& r) {
    return r.rfind("READBACKUPLISTFILES://", 0) == 0 ? std::string("OK/") : pair_standard(r, "");
  });
  vers(tous);
  Cloud_ImporterFactures(kFenetre, "*");
  EXPECT_EQ(tous.requetes().back(), "READBACKUPLISTFILES://FSE/File*.hif/fse/dre//kob/inf");
  // An identifier that would change the request's fields is refused before any exchange.
  EXPECT_EQ(Cloud_ImporterFactures(kFenetre, "../x"), 0);
  EXPECT_EQ(Cloud_ImporterFactures(kFenetre, "a/b"), 0);
}

// Built-in mode end to end: the request goes over the verified TLS connection and the link is
// given up after it; a service whose certificate does not name the host gets no request.
TEST_F(Nuage, LeTestDeLiaisonPasseParLeClientTlsVerifie) {
  const std::string certificats = essai_.dossier() / "Certificats";
  thelvane::test::creer_dossiers(certificats);
  fs::copy_file(autorite("ac.pem"), certificats + "/Racine.pem");
  profil("Paramètres", "Application_QelcomClient", "");
  profil("RozArude", "Rootcert", "Racine.pem");
  profil("RozArude", "Host", "localhost");
  const auto repondre = [](const std::string&) {
    return reponse_test("ThelvaneOSX", "1.75.2", 0);
  };
  PairNuage serveur(repondre, autorite("serveur.pem"), autorite("serveur.key"));
  PairNuage autre(repondre, autorite("autre.pem"), autorite("autre.key"));
  profil("RozArude", "Port", std::to_string(serveur.port()).c_str());
  EXPECT_EQ(QelcomClient_Requete(kFenetre, "RozArude", tester, nullptr), 1) << trace();
  EXPECT_EQ(serveur.requetes(), std::vector<std::string>{"TEST://"});
  EXPECT_EQ(TlsClient_Etat(), 0);
  EXPECT_NE(trace().find("Connexion qelcom OK sur localhost:8080"), std::string::npos) << trace();
  profil("RozArude", "Port", std::to_string(autre.port()).c_str());
  EXPECT_EQ(QelcomClient_Requete(kFenetre, "RozArude", tester, nullptr), 0);
  EXPECT_TRUE(autre.requetes().empty());
}

}  // namespace
