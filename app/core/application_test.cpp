/*
 * Runs the installation check, the configuration load and the shutdown against throwaway
 * application folders, and compares what they return, log, write and show. Each scenario writes a
 * main profile, resets the profile state, then runs the load or the directory reading on its own.
 * The results are read back from text window 0, the profile, the headless shell's dialogs and the
 * journal of the kobosx double. The application folder, the window, the framework handles and the
 * zones are shared by the whole process, so the fixtures set them before a test and several are
 * put back after it.
 */
#include "application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chemins.h"
#include "configuration_api.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an application folder holding the five working directories. Interface needs none
// of its own: without a profile key it resolves to the application folder itself, which exists.
class VerificationInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    for (const char* d : {"Tables", "FSE", "Lots", "B2", "ARL"}) fs::create_directory(dossier_ / d);
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  // The check judges the directories as last resolved, so each call rewrites the profile, resets
  // the profile state and resolves them again before asking. The result is copied into a string,
  // so a later call cannot change what an earlier one returned.
  std::string verifier(const std::string& profil = "") {
    thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(), profil);
    Ini_ReinitialiserPourTests();
    Configuration_LireRepertoires();
    return Configuration_VerifierInstallation();
  }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(VerificationInstallation, a_complete_folder_passes) { EXPECT_EQ(verifier(), ""); }

TEST_F(VerificationInstallation, names_the_first_missing_directory) {
  struct Cas {
    const char* absent;
    const char* message;
  };
  // Each round takes away one directory and puts it back, so the expected message can come from
  // that directory alone. The accented letters are written as Windows-1252 bytes; a hex escape
  // swallows any hex digit that follows it, and here a space or a letter beyond f comes next.
  for (const Cas& c : {Cas{"Tables", "Programme mal install\xE9 (tables absentes)"},
                       Cas{"FSE", "Programme non install\xE9 (r\xE9pertoire FSE absent)"},
                       Cas{"Lots", "Programme non install\xE9 (r\xE9pertoire Lots absent)"},
                       Cas{"B2", "Programme non install\xE9 (r\xE9pertoire B2 absent)"},
                       Cas{"ARL", "Programme non install\xE9 (r\xE9pertoire ARL absent)"}}) {
    // fs::remove deletes a directory only when it is empty, so nothing may be written into these
    // five before this point.
    fs::remove(dossier_ / c.absent);
    EXPECT_EQ(verifier(), c.message) << c.absent;
    fs::create_directory(dossier_ / c.absent);
  }
  // The default interface directory cannot be missing, since it is the application folder, so the
  // profile has to point elsewhere to bring out this message. The five others are all back in
  // place by now.
  EXPECT_EQ(verifier("[R\xE9pertoires]\r\nInterface=" + (dossier_ / "absent") + "\r\n"),
            "Programme mal install\xE9 (Interf absent)");
}

TEST_F(VerificationInstallation, per_practitioner_folders_are_tested_without_their_hash) {
  // "#" alone stands for <application folder>FSE/#; a path ending in "#" is tested without it.
  fs::create_directory(dossier_ / "Lots2");
  // Lots2/# passes because Lots2 exists, although no entry named "#" does.
  EXPECT_EQ(verifier("[R\xE9pertoires]\r\nFSE=#\r\nLots=" + (dossier_ / "Lots2") + "/#\r\n"), "");
  fs::remove(dossier_ / "Lots2");
  // The default Lots directory is still there, so the failure shows that the path of the profile
  // is tested and not the default.
  EXPECT_EQ(verifier("[R\xE9pertoires]\r\nLots=" + (dossier_ / "Lots2") + "/#\r\n"),
            "Programme non install\xE9 (r\xE9pertoire Lots absent)");
}

}  // namespace

#include "kobosx_essai_test.h"

namespace {

// The configuration load over the test double of kobosx: loaded, then its traces started from
// the main profile's settings.
TEST(ChargementConfiguration, loads_the_billing_framework_and_starts_its_traces) {
  thelvane::test::RacineTemporaire racine;  // /usr/local/lib/libpelv.dylib looked for there
  thelvane::test::KobosxEssai kobosx;
  kobosx.korum(true);
  const auto& dossier = kobosx.dossier();
  for (const char* d : {"Tables", "FSE", "Lots", "B2", "ARL"}) fs::create_directory(dossier / d);
  // VOD_lib and ZUV_lib are set to N because the load ends with 0 when a wanted framework cannot
  // be loaded. The three trace keys come out in the journal as file, "w", module, level: "kob.log
  // w 7 3".
  thelvane::test::ecrire_fichier(
      Chemin_ProfilPrincipal(),
      "[R\xE9pertoires]\r\nAPI=" + kobosx.api() + "\r\nAPIConf=" + kobosx.conf() +
          "\r\n[Param\xE8tres]\r\nVOD_lib=N\r\nZUV_lib=N\r\nTraceKOBNiveau=3\r\n"
          "TraceKOBModule=7\r\nTraceKOBFichier=kob.log\r\n");
  Ini_ReinitialiserPourTests();
  EXPECT_EQ(Application_ChargerConfiguration(0), 1);
  const std::string journal = kobosx.journal();
  // The first start comes from the kobosx loader, the second from the end of the load. The second
  // search begins one character past the first match, so it cannot find the same line again.
  const std::size_t premiere = journal.find("KOB_InitTrace kob.log w 7 3");
  ASSERT_NE(premiere, std::string::npos) << journal;
  EXPECT_NE(journal.find("KOB_InitTrace kob.log w 7 3", premiere + 1), std::string::npos)
      << "started again after the load:\n" << journal;
  EXPECT_NE(kobosx.analyse().find("Traces KOB module 7, niveau 3, dans kob.log"),
            std::string::npos);
  // Called while the double is still alive, because the termination goes through its KOB_TermLIB,
  // whose trace is looked for next.
  EXPECT_EQ(TerminerApplication(), 1);
  EXPECT_NE(kobosx.journal().find("KOB_TermLIB"), std::string::npos);
}

}  // namespace

#include <atomic>
#include <chrono>
#include <thread>

#include "boucle.h"
#include "chargement_frameworks.h"
#include "commande.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "fenetres_texte.h"
#include "zone_groupes.h"

namespace {

using thelvane::test::ecrire_fichier;

// The configuration load on a temporary application folder, over the test double of kobosx:
// what it logs, keeps, writes and loads, and where it stops.
class ArbreConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    avant_ = thelvane::coquille::installer(&coquille_);
    Fen_Ouvrir(Fen_Principale());
    // Window 0 outlives a test, and fenetre() returns all its lines, so leftovers would be taken
    // for the log of this load.
    Fen_Vider(Fen_Principale());
    for (const char* d : {"Tables", "FSE", "Lots", "B2", "ARL"}) fs::create_directory(app() + d);
  }
  // The tests leave their frameworks loaded, so they are ended here, in the reverse of the load
  // order; a handle left open would break the tests that expect a null Handle_KOB().
  void TearDown() override {
    Terminer_VOD();
    Terminer_KOB();
    Fen_Vider(Fen_Principale());
    RepertoireCharge_ReinitialiserPourTests();
    // The fixture's own shell is destroyed after TearDown, so the previous one must be installed
    // again before then or the application would keep a dangling pointer.
    thelvane::coquille::installer(avant_);
  }
  // Ends with "/", so names are appended directly; expected values without the slash cut the last
  // character off.
  std::string app() const { return kob_.dossier().chemin() + "/"; }
  // The main profile: the frameworks at the double's API folder unless `api` is false.
  void profil(const std::string& reste, bool api = true) {
    // The directories section is left open, so `reste` may start with directory keys such as
    // "FSE=#" before it opens a section of its own.
    std::string p = "[R\xE9pertoires]\r\n";
    if (api) p += "API=" + kob_.api() + "\r\nAPIConf=" + kob_.conf() + "\r\n";
    ecrire_fichier(Chemin_ProfilPrincipal(), p + reste);
    Ini_ReinitialiserPourTests();
  }
  static std::string fenetre() {
    std::string t;
    char ligne[4096];
    // Lines are read from index 0 until the call returns something other than 0, which marks the
    // end of the window.
    for (int32_t i = 0; Fen_LireLigne(Fen_Principale(), i, ligne, sizeof ligne) == 0; ++i)
      t += std::string(ligne) + "\n";
    return t;
  }
  static std::string cle(const char* section, const char* c) {
    char t[1024];
    // "-" is the default value, so a result of "-" stands for a key that is absent from the
    // profile.
    GetPrivateProfileString(section, c, "-", t, sizeof t, Chemin_ProfilPrincipal());
    return t;
  }
  std::vector<std::string> alertes() const {
    std::vector<std::string> a;
    // Keeps the dialogs whose answer is 0, each as "title|text", in the order the shell recorded
    // them.
    for (const auto& d : coquille_.dialogues())
      if (d.reponse == 0) a.push_back(d.titre + "|" + d.texte);
    return a;
  }

  thelvane::test::RacineTemporaire racine_;  // libpelv is looked for under it
  thelvane::test::KobosxEssai kob_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(ArbreConfiguration, defaults_resolve_every_directory_under_the_application_folder) {
  kob_.korum(true);
  profil("[Param\xE8tres]\r\nVOD_lib=N\r\nZUV_lib=N\r\n");
  ASSERT_EQ(Application_ChargerConfiguration(Fen_Principale()), 1);
  const std::string a = app();
  struct Attendu {
    const char* cle;
    std::string valeur;
    const char* ligne;  // its log line, null for none
  };
  // The rows follow the order in which the load logs the directories, which the loop below relies
  // on.
  const Attendu attendus[] = {
      {"Interface", a.substr(0, a.size() - 1), "R\xE9pertoire Interface : "},
      {"Param\xE8tres", a + "Params", "R\xE9pertoire Param\xE8tres : "},
      {"Tables", a + "Tables", "R\xE9pertoire Tables : "},
      {"Simulateur", a + "Simu", "R\xE9pertoire Simulation : "},
      // PS, OB and Types do not exist: the interface directory.
      {"PS", a.substr(0, a.size() - 1), "R\xE9pertoire PS : "},
      {"OB", a.substr(0, a.size() - 1), "R\xE9pertoire OB : "},
      {"Types", a.substr(0, a.size() - 1), "R\xE9pertoire Types : "},
      {"Mises_a_jour", a + "MAJ", "R\xE9pertoire MAJ : "},
      {"Pages", a + "Pages", "R\xE9pertoire Pages : "},
      {"Certificats", a + "Certificats", "R\xE9pertoire Certificats : "},
      {"Rapports", a + "Rapports", nullptr},
      {"FSE", a + "FSE", "R\xE9pertoire FSE : "},
      {"Lots", a + "Lots", "R\xE9pertoire Lots : "},
      {"Fichiers", a + "B2", "R\xE9pertoire Fichiers : "},
      {"ARL", a + "ARL", "R\xE9pertoire ARL : "},
  };
  const std::string journal = fenetre();
  std::size_t avant = journal.find("Fichier de configuration : " + std::string(Chemin_ProfilPrincipal()));
  ASSERT_NE(avant, std::string::npos) << journal;
  for (const Attendu& e : attendus) {
    SCOPED_TRACE(e.cle);
    EXPECT_EQ(RepertoireCharge_Lire(e.cle), e.valeur);
    if (e.ligne == nullptr) continue;
    // The closing newline makes the value match up to the end of its line; without it the bare
    // application folder would also match the start of a longer path.
    const std::size_t p = journal.find(std::string(e.ligne) + e.valeur + "\n");
    ASSERT_NE(p, std::string::npos) << journal;
    EXPECT_GT(p, avant) << "logged in the order of the table";
    // Moves the mark forward, so the next line must stand after this one. A row without a log line
    // skips this and leaves the mark where it was.
    avant = p;
  }
  EXPECT_EQ(journal.find("Rapports"), std::string::npos);
  // The load writes this key itself, since the test's profile has no such section, and the value
  // is the bare name, not the full path.
  EXPECT_EQ(cle("Standard", "dir"), "Pages");
  EXPECT_NE(Handle_KOB(), nullptr);
}

TEST_F(ArbreConfiguration, a_lone_hash_is_the_per_practitioner_folder_of_the_default) {
  kob_.korum(true);
  // The trailing "/" given for ARL is dropped when the directory is resolved, whereas the "#" of
  // FSE is kept behind its default folder.
  profil("FSE=#\r\nARL=" + app() + "ARL/\r\n[Param\xE8tres]\r\nVOD_lib=N\r\nZUV_lib=N\r\n");
  ASSERT_EQ(Application_ChargerConfiguration(Fen_Principale()), 1) << fenetre();
  EXPECT_EQ(std::string(RepertoireCharge_Lire("FSE")), app() + "FSE/#");
  EXPECT_EQ(std::string(RepertoireCharge_Lire("ARL")), app() + "ARL");
  // And without its folder the check names it, tested without the "#".
  fs::remove(app() + "FSE");
  EXPECT_EQ(Application_ChargerConfiguration(Fen_Principale()), 0);
  EXPECT_EQ(alertes().back(), "Erreur d'installation|Programme non install\xE9 (r\xE9pertoire FSE absent)");
}

TEST_F(ArbreConfiguration, a_missing_lots_directory_stops_the_load_before_any_framework) {
  kob_.korum(true);
  profil("[Param\xE8tres]\r\nVOD_lib=N\r\nZUV_lib=N\r\nTraceKOBNiveau=3\r\n");
  fs::remove(app() + "Lots");
  EXPECT_EQ(Application_ChargerConfiguration(Fen_Principale()), 0);
  // Compares the whole list, so a second alert after the first missing directory would fail as
  // well.
  EXPECT_EQ(alertes(), (std::vector<std::string>{
                           "Erreur d'installation|Programme non install\xE9 (r\xE9pertoire Lots absent)"}));
  EXPECT_EQ(Handle_KOB(), nullptr);
  EXPECT_EQ(kob_.journal().find("KOB_InitLIB2"), std::string::npos) << kob_.journal();
  EXPECT_NE(fenetre().find("Programme non install\xE9 (r\xE9pertoire Lots absent)\n"),
            std::string::npos);
}

TEST_F(ArbreConfiguration, frameworks_in_the_application_folder_read_the_main_profile) {
  // lib/kobosx.framework in the application folder; korum.ini there names no tables directory,
  // so kobosx is initialised again with the main profile, where the frameworks' keys now are.
  fs::create_directories(app() + "lib/kobosx.framework");
  // The link puts the double's binary where the application's own lib folder is searched, and no
  // API key is written, so both API folders fall back to the application folder.
  fs::create_symlink(thelvane::test::KobosxEssai::binaire(), app() + "lib/kobosx.framework/kobosx");
  ecrire_fichier(app() + "korum.ini", "[KOB]\r\n");
  profil("[Param\xE8tres]\r\nVOD_lib=N\r\nZUV_lib=N\r\n", false);
  ASSERT_EQ(Application_ChargerConfiguration(Fen_Principale()), 1) << kob_.analyse();
  const std::string a = app().substr(0, app().size() - 1);
  EXPECT_EQ(std::string(Configuration_Api()), a);
  EXPECT_EQ(std::string(Configuration_ApiConf()), a);
  struct Cle {
    const char* section;
    const char* cle;
    std::string valeur;
  };
  // The two "-" rows expect no key at all for the act-coding and tariff frameworks, which the
  // profile switches off.
  for (const Cle& c : {Cle{"COMMUN", "RepertoireTravail", app() + "Simu"},
                       Cle{"COMMUN", "RepertoireTable", app() + "Tables"},
                       Cle{"KOB", "RepertoireTable", app() + "Tables"},
                       Cle{"KOB", "tempoexclusivite", "500"},
                       Cle{"KOB", "repetitionexclusivite", "10"},
                       Cle{"MGC", "RepertoireConfigTrace", app() + "Tables"},
                       Cle{"VOD", "RepertoireTable", "-"}, Cle{"ZUV", "RepertoireTable", "-"}})
    EXPECT_EQ(cle(c.section, c.cle), c.valeur) << c.section << " " << c.cle;
  const std::string journal = kob_.journal();
  // Both calls are searched as one string, so the second initialisation must follow the first
  // directly, korum.ini before the main profile.
  EXPECT_NE(journal.find("KOB_InitLIB2 " + a + "/korum.ini\nKOB_InitLIB2 " + a + "/ThelvaneOSX.ini\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(fenetre().find("R\xE9pertoire API KW : " + a + "\n"), std::string::npos);
}

TEST_F(ArbreConfiguration, loaders_run_in_order_and_a_failing_one_ends_the_load) {
  kob_.korum(true);
  // actrulesosx wanted but absent: kobosx is loaded first, then the act-coding load fails and
  // neither the tariff front nor the traces are started.
  profil("[Param\xE8tres]\r\nTraceKOBNiveau=2\r\n");
  // Neither VOD_lib nor ZUV_lib is in the profile, and a framework whose key is absent counts as
  // wanted.
  EXPECT_EQ(Application_ChargerConfiguration(Fen_Principale()), 0);
  const std::string analyse = kob_.analyse();
  const std::size_t kob = analyse.find("kobosx.framework/kobosx ...");
  const std::size_t vod = analyse.find("actrulesosx.framework/actrulesosx ...");
  ASSERT_NE(kob, std::string::npos) << analyse;
  ASSERT_NE(vod, std::string::npos) << analyse;
  EXPECT_LT(kob, vod);
  EXPECT_EQ(analyse.find("tarifosx.framework"), std::string::npos);
  EXPECT_EQ(alertes(), (std::vector<std::string>{
                           "Fournitures non int\xE8gres|Erreur au chargement de la librairie VOD - "
                           "erreur d'installation"}));
  // kobosx's traces were started by its loader only, not a second time by the load's end.
  const std::string journal = kob_.journal();
  const std::size_t trace = journal.find("KOB_InitTrace");
  ASSERT_NE(trace, std::string::npos);
  EXPECT_EQ(journal.find("KOB_InitTrace", trace + 1), std::string::npos) << journal;
}

TEST_F(ArbreConfiguration, without_kobosx_wanted_the_billing_flag_is_set_and_nothing_opened) {
  profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n");
  ASSERT_EQ(Application_ChargerConfiguration(Fen_Principale()), 1);
  EXPECT_EQ(Handle_KOB(), nullptr);
  EXPECT_EQ(KOB_Pret(), 1);
  // Sets the flag back to 0 so that it does not carry over into the tests that follow.
  KOB_DefinirPret(0);
}

// Shutdown: a command in hand on the worker thread ends before any zone is released.
std::atomic<bool> g_commande_commencee{false};
// Starts false and is set at the end of the command, so a command that never got that far fails
// the test too. Atomic because the worker writes it and the test thread reads it.
std::atomic<bool> g_zone_presente_a_la_fin{false};

TEST(Arret, the_worker_is_joined_before_the_zones_are_released) {
  thelvane::test::DossierTemporaire dossier;
  Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
  Ini_ReinitialiserPourTests();
  void* zone = nullptr;
  // A real allocation from the zone allocator, handed over to ZonePS: the shutdown frees it, so
  // the test does not.
  ASSERT_EQ(Appel_KOB_AllouerZoneMem(&zone, 64), 0);
  ZonePS.donnees = static_cast<uint8_t*>(zone);
  ZonePS.capacite = 64;
  g_commande_commencee = false;
  g_zone_presente_a_la_fin = false;
  // The executor is in place before the thread starts. Its 200 ms pause holds the command open
  // while the shutdown begins; if the zones were released before the join, it would find a
  // capacity of 0 instead of 64.
  Boucle_DefinirExecutant([](int64_t, int32_t) {
    g_commande_commencee = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Still held: the shutdown has not released it under the command's feet.
    g_zone_presente_a_la_fin = ZonePS.capacite == 64 && ZonePS.donnees != nullptr;
  });
  ASSERT_EQ(LaunchThread(), 1);
  DefinirCommandeEnAttente(7);
  while (!g_commande_commencee) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait above makes sure the command is already running, otherwise the stop could come before
  // it was picked up. On return the worker has been joined, so the flag holds its final value.
  Application_Terminer();
  EXPECT_TRUE(g_zone_presente_a_la_fin);
  EXPECT_FALSE(Boucle_EnCours());
  EXPECT_EQ(ZonePS.capacite, 0u);
  EXPECT_EQ(ZonePS.donnees, nullptr);
  Ini_ReinitialiserPourTests();
}

}  // namespace
