// End to end: this process is a workstation whose cloud service is a second, headless instance
// of the application (its TCP command server on another loopback port), reached in relay mode.
// The link test at the clock and version bounds, the uploads of invoices and batches under `Epuration` O and
// N, the counters and the download, with the connection retried while the instance starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "chemins.h"
#include "client_securise.h"
#include "coquille_sans_ecran.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "horloge.h"
#include "nuage_pair_test.h"
#include "nuage.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

constexpr int64_t kFenetre = 72;

// The cloud service: the application with its TCP server on, its invoice and batch folders.
class ServiceNuage : public thelvane::test::ApplicationEnService {
 public:
  ServiceNuage() : ApplicationEnService({"FSE", "Lots", "Interf"}) {
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port()) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFSE=" + chemin("FSE") +
        "\r\nLots=" + chemin("Lots") + "\r\n");
    demarrer();
  }
  std::vector<std::string> fichiers(const std::string& dossier) const {
    std::vector<std::string> n;
    std::error_code e;
    for (fs::directory_iterator it(chemin(dossier), e), fin; !e && it != fin; it.increment(e))
      n.push_back(it->path().filename());
    std::sort(n.begin(), n.end());
    return n;
  }
};

// The counters of the batches and transmission subsystem, as doubles: the invoice counter 42,
// the synchronised counter kept here, the batch counter 001.
std::string& compteur_synchronise() {
  static std::string c;
  return c;
}

ServicesClientSecurise compteurs() {
  ServicesClientSecurise s{};
  s.Compteur_FSE_Lire = [](char* t, const char*) -> int32_t {
    std::strcpy(t, "000000042");
    return 1;
  };
  s.Compteur_FSE_LireRps = [](char* t) -> int32_t {
    std::strcpy(t, compteur_synchronise().c_str());
    return 1;
  };
  s.Compteur_FSE_EcrireRps = [](const char* v) -> int32_t {
    compteur_synchronise() = v;
    return 1;
  };
  s.Compteur_LotsFSE_Lire = [](char* t, const char*) -> int32_t {
    std::strcpy(t, "001");
    return 1;
  };
  s.IdFactureCourante_Lire = [](char* t) -> int32_t {
    std::strcpy(t, "0000000001");
    return 1;
  };
  return s;
}

// This workstation: its application folder, profile and folders, the shell recording the
// message boxes, the counters above.
class PosteNuage : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(poste_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    avant_ = thelvane::coquille::installer(&coquille_);
    ServicesPont pont{};
    pont.boite_message = BoiteMessage;
    pont_avant_ = Pont_DefinirServices(pont);
    services_avant_ = ClientSecurise_DefinirServices(compteurs());
    compteur_synchronise().clear();
    ClientSecurise_ReinitialiserPourTests();
    Fen_Ouvrir(kFenetre);
    thelvane::test::creer_dossiers(fse());
    thelvane::test::creer_dossiers(lots());
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString(Ini_SectionParametres(), "Application_QelcomClient", "none", p);
    WritePrivateProfileString(Ini_SectionParametres(), "QelcomClient_Timeout", "60", p);
    WritePrivateProfileString(Ini_SectionRepertoires(), "FSE", fse().c_str(), p);
    WritePrivateProfileString(Ini_SectionRepertoires(), "Lots", lots().c_str(), p);
    WritePrivateProfileString("PS", "Identifiant", "12345678", p);
    WritePrivateProfileString("RozArude", "Host", "127.0.0.1", p);
    WritePrivateProfileString("RozArude", "Port", std::to_string(service_.port()).c_str(), p);
  }
  void TearDown() override {
    Fen_Fermer(kFenetre);
    ClientSecurise_ReinitialiserPourTests();
    ClientSecurise_DefinirServices(services_avant_);
    Pont_DefinirServices(pont_avant_);
    thelvane::coquille::installer(avant_);
    Ini_ReinitialiserPourTests();
  }
  std::string fse() const { return poste_ / "FSE"; }
  std::string lots() const { return poste_ / "Lots"; }
  static std::string trace() { return thelvane::test::texte_fenetre(kFenetre); }
  void facture_et_lot() const {
    ecrire_fichier(fse() + "/File0000000001.fse", "fse");
    ecrire_fichier(fse() + "/File0000000001.dre", "dre");
    ecrire_fichier(fse() + "/File0000000001.hif", "[0000000001]\r\nNumPS=12345678\r\n");
    ecrire_fichier(fse() + "/File0000000002.fse", "fse 2");
    ecrire_fichier(fse() + "/File0000000002.hif", "[0000000002]\r\nNumPS=12345678\r\n");
    ecrire_fichier(lots() + "/File0001.lot", "lot");
    // No NumPS: the practitioner is the end of the sender's number, its last character dropped.
    ecrire_fichier(lots() + "/File0001.hil", "[001]\r\nNumEmet=0012345678K\r\n");
  }

  thelvane::test::DossierTemporaire poste_;
  ServiceNuage service_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesPont pont_avant_{};
  ServicesClientSecurise services_avant_{};
};

int32_t tester(int64_t fenetre, void*) { return QelcomClient_Tester(fenetre); }

// The secure-client relay between this workstation and the service: it carries each request to
// the instance and brings its answer back, except the practitioner-folder request, which it
// accepts itself: the instance opens the folder by reading the practitioner through the
// card-system framework, which these tests do not install (it answers "OK/EModule non prêt").
// With `version`, the instance's link-test answer names that version instead of its own: a
// server of another version, which an instance of this build cannot be.
class Relais {
 public:
  explicit Relais(int port_service, std::string version = {})
      : pair_([port_service, version](const std::string& requete) -> std::string {
          if (requete.rfind("EXECSHOW://PM/PS_", 0) == 0) return "OK/";
          thelvane::test::ClientBoucleLocale service(port_service, std::chrono::seconds(30),
                                                     std::chrono::seconds(30));
          service.envoyer(requete + "\r\n.\r\n");
          std::string reponse = service.recevoir("\r\n.\r\n");
          if (reponse.size() >= 5) reponse.resize(reponse.size() - 5);
          if (requete == "TEST://" && !version.empty()) remplacer_version(reponse, version);
          return reponse;
        }) {}
  int port() const { return pair_.port(); }

 private:
  // The word after the server's name: "... serveur <name> <version> depuis ...".
  static void remplacer_version(std::string& reponse, const std::string& version) {
    const std::size_t nom = reponse.find("serveur ");
    const std::size_t debut = nom == std::string::npos ? nom : reponse.find(' ', nom + 8);
    const std::size_t fin = debut == std::string::npos ? debut : reponse.find(' ', debut + 1);
    if (fin != std::string::npos) reponse.replace(debut + 1, fin - debut - 1, version);
  }

  thelvane::test::PairNuage pair_;
};

// This workstation's clock `decalage` seconds behind, so that the service's reads that far
// ahead.
int64_t& decalage() {
  static int64_t d = 0;
  return d;
}
thelvane::runtime::Instant horloge_decalee() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return {t.tv_sec - decalage(), t.tv_nsec / 1000};
}

// The first request waits for the instance to listen (refused connections retried), then the
// link test passes with the service's clock up to 30 minutes ahead and fails beyond.
TEST_F(PosteNuage, LeTestDeLiaisonAuxBornesDeLHorloge) {
  struct Cas {
    int64_t decalage;
    int32_t attendu;
  };
  const Cas cas[] = {{0, 1}, {30 * 60, 1}, {31 * 60 + 20, 0}, {-30 * 60, 1}};
  const auto avant = thelvane::runtime::horloge_remplacer(horloge_decalee);
  for (const Cas& c : cas) {
    decalage() = c.decalage;
    const std::size_t boites = coquille_.dialogues().size();
    EXPECT_EQ(QelcomClient_Requete(kFenetre, "RozArude", tester, nullptr), c.attendu)
        << c.decalage << trace();
    EXPECT_EQ(coquille_.dialogues().size(), boites + (c.attendu == 0 ? 1 : 0));
  }
  thelvane::runtime::horloge_remplacer(avant);
  const auto d = coquille_.dialogues();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back().texte,
            "Les dates ou horloges client et serveur distant sont incoh\xE9rentes");
  EXPECT_NE(trace().find("Connexion qelcom OK sur 127.0.0.1:" + std::to_string(service_.port())),
            std::string::npos);
}

// The version bound: the instance's own answer passes; the same answer naming another minor
// version fails with the configuration message, another patch level passes.
TEST_F(PosteNuage, LeTestDeLiaisonALaBorneDeLaVersion) {
  char version[16] = {};
  VersionApplication(nullptr, version);
  ASSERT_EQ(std::string(version).substr(0, 5), "1.75.");
  struct Cas {
    std::string version;  // empty: the instance's own
    int32_t attendu;
  };
  const Cas cas[] = {{"", 1}, {"1.76.0", 0}, {"1.75.9", 1}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.version);
    Relais relais(service_.port(), c.version);
    WritePrivateProfileString("RozArude", "Port", std::to_string(relais.port()).c_str(),
                              Chemin_ProfilPrincipal());
    const std::size_t boites = coquille_.dialogues().size();
    EXPECT_EQ(QelcomClient_Requete(kFenetre, "RozArude", tester, nullptr), c.attendu) << trace();
    const std::string attendu = c.version.empty() ? version : c.version;
    EXPECT_NE(trace().find(" " + attendu + " depuis "), std::string::npos) << trace();
    const auto d = coquille_.dialogues();
    ASSERT_EQ(d.size(), boites + (c.attendu == 0 ? 1 : 0));
    if (c.attendu == 0) {
      EXPECT_EQ(d.back().titre, "Erreur de configuration");
      EXPECT_EQ(d.back().texte, "Les versions client et serveur distant sont incoh\xE9rentes");
    }
  }
}

// Uploads: the invoices and the batch reach the service, and each is cleared here once taken:
// moved into the backup folders with `Epuration` "O", deleted with "N". Then the counters and an
// invoice come back.
TEST_F(PosteNuage, EnvoisSelonLEpurationPuisImportation) {
  Relais relais(service_.port());
  WritePrivateProfileString("RozArude", "Port", std::to_string(relais.port()).c_str(),
                            Chemin_ProfilPrincipal());
  for (const char* epuration : {"N", "O"}) {
    SCOPED_TRACE(epuration);
    WritePrivateProfileString(Ini_SectionParametres(), "Epuration", epuration,
                              Chemin_ProfilPrincipal());
    facture_et_lot();
    ASSERT_EQ(Cloud_ExporterFactures(kFenetre), 1) << trace();
    ASSERT_EQ(Cloud_ExporterLots(kFenetre), 1) << trace();
    EXPECT_EQ(service_.fichiers("FSE"),
              (std::vector<std::string>{"File0000000001.dre", "File0000000001.fse",
                                        "File0000000001.hif", "File0000000002.fse",
                                        "File0000000002.hif", "Numero.rpf"}));
    EXPECT_EQ(service_.fichiers("Lots"),
              (std::vector<std::string>{"File0001.hil", "File0001.lot", "Numero.rpl"}));
    EXPECT_EQ(Ini_LireCle("KORUM-Orbile", "Numero_FSE", "", service_.chemin("FSE/Numero.rpf").c_str()),
              "000000042");
    EXPECT_EQ(Ini_LireCle("KORUM-Orbile", "Numero_Lots_FSE", "",
                          service_.chemin("Lots/Numero.rpl").c_str()),
              "001");
    EXPECT_EQ(compteur_synchronise(), "000000042");
    EXPECT_TRUE(fs::is_empty(fse()));
    EXPECT_TRUE(fs::is_empty(lots()));
    const bool garde = epuration[0] == 'O';
    EXPECT_EQ(existe(fse() + "bak/File0000000001.dre"), garde);
    EXPECT_EQ(existe(fse() + "bak/File0000000002.hif"), garde);
    EXPECT_EQ(existe(lots() + "bak/File0001.lot"), garde);
  }
  // The counters come back; the invoice comes back and leaves the service for its backup.
  compteur_synchronise().clear();
  ASSERT_EQ(Cloud_ImporterCompteursFSE(kFenetre), 1) << trace();
  EXPECT_EQ(compteur_synchronise(), "000000042");
  ASSERT_EQ(Cloud_ImporterFactures(kFenetre, "0000000001"), 1) << trace();
  std::vector<std::string> recus;
  for (const auto& e : fs::directory_iterator(fse())) recus.push_back(e.path().filename());
  std::sort(recus.begin(), recus.end());
  EXPECT_EQ(recus, (std::vector<std::string>{"File0000000001.dre", "File0000000001.fse",
                                             "File0000000001.hif"}));
  EXPECT_EQ(lire_fichier(fse() + "/File0000000001.dre"), "dre");
  // The service moves what it sent to its backup once its answer has gone out: it may do so a
  // moment after this side has read the answer.
  EXPECT_TRUE(thelvane::test::attendre_texte(service_.chemin("FSEbak/File0000000001.fse"), "fse"));
  EXPECT_NE(trace().find("Compteur facture distant : 000000042"), std::string::npos);
}

// The one-archive upload: everything sent in one request, cleared once taken.
TEST_F(PosteNuage, EnvoiEnUneFois) {
  facture_et_lot();
  // Straight to the instance, whose practitioner folder cannot open: nothing leaves.
  EXPECT_EQ(Cloud_ExporterFacturesEnUnEnvoi(kFenetre), 0);
  EXPECT_EQ(coquille_.dialogues().back().titre, "Import/export de FSE - erreur retour serveur");
  EXPECT_EQ(coquille_.dialogues().back().texte, "Module non pr\xEAt");
  EXPECT_TRUE(existe(fse() + "/File0000000001.fse"));
  EXPECT_EQ(service_.fichiers("FSE"), std::vector<std::string>{});
  Relais relais(service_.port());
  WritePrivateProfileString("RozArude", "Port", std::to_string(relais.port()).c_str(),
                            Chemin_ProfilPrincipal());
  ASSERT_EQ(Cloud_ExporterFacturesEnUnEnvoi(kFenetre), 1) << trace();
  EXPECT_EQ(service_.fichiers("FSE"),
            (std::vector<std::string>{"File0000000001.dre", "File0000000001.fse",
                                      "File0000000001.hif", "File0000000002.fse",
                                      "File0000000002.hif"}));
  EXPECT_TRUE(fs::is_empty(fse()));
}

}  // namespace
