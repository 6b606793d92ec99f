/*
 * Runs the start-up configuration against a temporary system root and application folder, then
 * checks the paths chosen, the text of the main profile and the history-cache files. A test writes
 * a profile, which first clears the process-wide state, and then either runs the two path steps
 * and a flush or calls the whole configuration load. Tests that call the whole load open text
 * window 0 beforehand, since the load reports into it.
 */
#include "configuration_api.h"

#include <gtest/gtest.h>

#include <string>

#include "cache_historique.h"
#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

using namespace thelvane::cp1252;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

namespace {

// A temporary system root and application folder; the main profile starts with `profil`.
class ConfigurationApi : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    app_ = dossier_.chemin() + "/";
    reinitialiser();
  }
  void TearDown() override { reinitialiser(); }

  // The profile engine, the loaded directories and the API pair are process-wide, so what one case
  // leaves there would otherwise reach the next one.
  static void reinitialiser() {
    Ini_ReinitialiserPourTests();
    RepertoireCharge_ReinitialiserPourTests();
    Configuration_ReinitialiserPourTests();
  }

  // The reset comes before the write, so that the new text is what the next read finds and not
  // something held from the previous case.
  void profil(const std::string& texte) {
    reinitialiser();
    ecrire_fichier(app_ + "ThelvaneOSX.ini", texte);
  }
  void frameworks_dans_l_application() { creer_dossiers(app_ + "lib/kobosx.framework"); }

  // Starts the way the configuration load does, then flushes the cached profile.
  void demarrer() {
    // Directories come first: choosing the application folder writes the frameworks' keys, whose
    // values are the loaded "Tables" and "Simulateur".
    Configuration_LireRepertoires();
    Configuration_ChoisirApi();
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  }

  std::string defaut_api(const std::string& version) const {
    return racine_.chemin() + "/Library/Application Support/calvenor/fkw/" + version;
  }
  std::string defaut_conf(const std::string& version) const {
    return racine_.chemin() + "/Library/Preferences/calvenor/fkw/" + version + "/conf";
  }

  // The section name is given in Windows-1252 bytes, the form in which the configuration code asks
  // for it.
  static std::string repertoires(const std::string& lignes) {
    return std::string("[") + "Répertoires"_w1252.c_str() + "]\r\n" + lignes;
  }
  static std::string parametres(const std::string& lignes) {
    return std::string("[") + "Paramètres"_w1252.c_str() + "]\r\n" + lignes;
  }

  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire dossier_;
  // The application folder with its final "/", so names are appended directly; API and APIConf are
  // kept without it.
  std::string app_;
};

TEST_F(ConfigurationApi, frameworks_in_the_application_folder_get_their_keys_in_its_profile) {
  frameworks_dans_l_application();
  // A hand-set value the start must replace: 9 becomes 500.
  profil("[KOB]\r\ntempoexclusivite=9\r\n");
  demarrer();
  EXPECT_EQ(Configuration_Api(), app_.substr(0, app_.size() - 1));
  EXPECT_EQ(Configuration_ApiConf(), app_.substr(0, app_.size() - 1));

  const std::string tables = app_ + "Tables";
  const std::string simu = app_ + "Simu";
  // The whole file is compared, so order counts. KOB was already there and stays first with its
  // key replaced in place, although the COMMUN keys are written before it; the new sections follow
  // in the order they are written.
  EXPECT_EQ(lire_fichier(app_ + "ThelvaneOSX.ini"),
            "[KOB]\r\ntempoexclusivite=500\r\nRepertoireTable=" + tables +
                "\r\nrepetitionexclusivite=10\r\n"
                "[COMMUN]\r\nRepertoireTravail=" + simu + "\r\nRepertoireTable=" + tables +
                "\r\n[MGC]\r\nRepertoireConfigTrace=" + tables +
                "\r\n[VOD]\r\nRepertoireTable=" + tables + "\r\nRepertoireModification=" + tables +
                "\r\n[ZUV]\r\nRepertoireTable=" + tables);
}

TEST_F(ConfigurationApi, the_library_switches_choose_the_vod_and_zuv_keys) {
  frameworks_dans_l_application();
  struct Cas {
    std::string parametres;
    bool vod;
    bool zuv;
  };
  // The setting is read into two bytes, one character and the terminator, so "Oui" is cut to "O"
  // and counts as on. Either case of the letter O is accepted; "N", "n" and "X" all turn the
  // library off, and a missing key leaves it on.
  const Cas cas[] = {
      {"", true, true},
      {"VOD_lib=N\r\n", false, true},
      {"ZUV_lib=n\r\n", true, false},
      {"VOD_lib=o\r\nZUV_lib=Oui\r\n", true, true},
      {"VOD_lib=X\r\nZUV_lib=N\r\n", false, false},
  };
  for (const Cas& c : cas) {
    profil(repertoires("Tables=/t/\r\nSimulateur=/s\r\n") + parametres(c.parametres));
    demarrer();
    const std::string texte = lire_fichier(app_ + "ThelvaneOSX.ini");
    EXPECT_NE(texte.find("[COMMUN]\r\nRepertoireTravail=/s\r\nRepertoireTable=/t\r\n"),
              std::string::npos) << texte;
    EXPECT_NE(texte.find("[MGC]\r\nRepertoireConfigTrace=/t"), std::string::npos);
    EXPECT_EQ(texte.find("[VOD]") != std::string::npos, c.vod) << c.parametres;
    EXPECT_EQ(texte.find("[ZUV]") != std::string::npos, c.zuv) << c.parametres;
  }
}

TEST_F(ConfigurationApi, choice_of_the_framework_folders) {
  struct Cas {
    std::string profil;
    bool frameworks;
    std::string api;   // "=v" stands for the default folders of version v
    std::string conf;
  };
  // "../../x" is not a bare name, so the default version replaces it. With API alone, APIConf
  // takes the same value. With APIConf alone, the application folder is passed over although it
  // holds the frameworks, and because API is still empty the default folders replace both, so
  // "/opt/conf" is dropped.
  const Cas cas[] = {
      {"", false, "=1.40.14", "=1.40.14"},
      {"[KORUM-Orbile]\r\nVersion=1.50.2\r\n", false, "=1.50.2", "=1.50.2"},
      {"[KORUM-Orbile]\r\nVersion=../../x\r\n", false, "=1.40.14", "=1.40.14"},
      {repertoires("API=/opt/fkw/\r\n"), true, "/opt/fkw", "/opt/fkw"},
      {repertoires("APIConf=/opt/conf\r\n"), true, "=1.40.14", "=1.40.14"},
      {repertoires("API=/a/\r\nAPIConf=/c/\r\n"), false, "/a", "/c"},
  };
  for (const Cas& c : cas) {
    // Removes the empty directory an earlier case may have created, otherwise a case without
    // frameworks would still find them.
    std::remove((app_ + "lib/kobosx.framework").c_str());
    if (c.frameworks) frameworks_dans_l_application();
    profil(c.profil);
    demarrer();
    const auto attendu = [&](const std::string& v, bool conf) {
      if (v.empty() || v[0] != '=') return v;
      return conf ? defaut_conf(v.substr(1)) : defaut_api(v.substr(1));
    };
    EXPECT_EQ(Configuration_Api(), attendu(c.api, false)) << c.profil;
    EXPECT_EQ(Configuration_ApiConf(), attendu(c.conf, true)) << c.profil;
    // The frameworks' keys are written only when both folders come from the application.
    EXPECT_EQ(lire_fichier(app_ + "ThelvaneOSX.ini").find("[COMMUN]"), std::string::npos);
  }
}

TEST_F(ConfigurationApi, the_framework_configuration_file_falls_back_to_the_profile_name) {
  // API is still empty after SetUp, so both calls must return without touching the buffer.
  char tampon[1024] = "intact";
  Chemin_ProfilKorum(tampon, sizeof tampon);
  LireParametreKorum("commun", "RepertoireTable", tampon, sizeof tampon);
  EXPECT_STREQ(tampon, "intact");  // API not known yet

  profil("");
  demarrer();
  const std::string conf = defaut_conf("1.40.14");
  Chemin_ProfilKorum(tampon, sizeof tampon);
  EXPECT_EQ(tampon, conf + "/ThelvaneOSX.ini");

  creer_dossiers(conf);
  ecrire_fichier(conf + "/korum.ini", "[commun]\r\nRepertoireTable=/tables\r\n");
  // The path is worked out anew at each call, so a korum.ini created after the start is taken up
  // at once.
  Chemin_ProfilKorum(tampon, sizeof tampon);
  EXPECT_EQ(tampon, conf + "/korum.ini");
  LireParametreKorum("commun", "RepertoireTable", tampon, sizeof tampon);
  EXPECT_STREQ(tampon, "/tables");
  // Once API is known, an absent key empties the buffer; it is not left with "/tables" from the
  // previous call.
  LireParametreKorum("commun", "Absente", tampon, sizeof tampon);
  EXPECT_STREQ(tampon, "");
}

TEST_F(ConfigurationApi, the_configuration_load_reports_the_profile_and_directories) {
  profil(repertoires("Tables=/t/\r\n"));
  FenetresTexte_ReinitialiserPourTests();
  ASSERT_EQ(Fen_Ouvrir(0), FEN_OK);
  EXPECT_EQ(ChargerConfiguration(0), 1);
  char ligne[1024];
  Fen_LireLigne(0, 0, ligne, sizeof ligne);
  // Three appends make up this line: the label, the profile path and the line break.
  EXPECT_EQ(ligne, "Fichier de configuration : " + app_ + "ThelvaneOSX.ini");
  EXPECT_STREQ(RepertoireCharge_Lire("Tables"), "/t");
  EXPECT_EQ(RepertoireCharge_Lire("Paramètres"_w1252.c_str()), app_ + "Params");
  EXPECT_EQ(RepertoireCharge_Lire("Simulateur"), app_ + "Simu");
  FenetresTexte_ReinitialiserPourTests();
}

TEST_F(ConfigurationApi, the_cache_setting_switches_the_history_cache_and_off_removes_its_files) {
  const std::string fse = app_ + "F";
  const std::string lots = app_ + "L";
  creer_dossiers(fse);
  creer_dossiers(lots);
  FenetresTexte_ReinitialiserPourTests();
  ASSERT_EQ(Fen_Ouvrir(0), FEN_OK);
  struct Cas {
    const char* parametre;
    // The last case turns the cache on again after "N", showing that the switch follows each load
    // and leaving it on for later tests.
    bool actif;
  } cas[] = {{"", true}, {"Cache=O\r\n", true}, {"Cache=N\r\n", false}, {"Cache=O\r\n", true}};
  for (const Cas& c : cas) {
    // Written again for each case, because the "N" case deletes both files.
    for (const std::string& d : {fse, lots}) ecrire_fichier(d + "/cache", "liste");
    profil(repertoires("FSE=" + fse + "\r\nLots=" + lots + "\r\n") + parametres(c.parametre));
    ChargerConfiguration(0);
    EXPECT_EQ(Cache_Actif(), c.actif ? 1 : 0) << c.parametre;
    for (const std::string& d : {fse, lots})
      EXPECT_EQ(FichierExiste((d + "/cache").c_str()) != 0, c.actif) << c.parametre << d;
  }
  FenetresTexte_ReinitialiserPourTests();
}

TEST_F(ConfigurationApi, fast_lock_distrusts_the_caches_and_keeps_them_off) {
  const std::string fse = app_ + "F";
  const std::string lots = app_ + "L";
  creer_dossiers(fse);
  creer_dossiers(lots);
  FenetresTexte_ReinitialiserPourTests();
  ASSERT_EQ(Fen_Ouvrir(0), FEN_OK);
  for (const std::string& d : {fse, lots}) {
    ecrire_fichier(d + "/cache", "liste");
    // "cacheval" is the validity mark beside the listing. Fast_lock removes the mark alone; the
    // listing goes only when Cache is off, and here that key is absent and so defaults to on.
    ecrire_fichier(d + "/cacheval", "POSTE");
  }
  profil(repertoires("FSE=" + fse + "\r\nLots=" + lots + "\r\n") + parametres("Fast_lock=O\r\n"));
  ChargerConfiguration(0);
  EXPECT_EQ(Cache_Actif(), 0);
  for (const std::string& d : {fse, lots}) {
    EXPECT_FALSE(FichierExiste((d + "/cacheval").c_str())) << d;
    EXPECT_TRUE(FichierExiste((d + "/cache").c_str())) << d << ": the listing itself stays";
  }
  // The switch is process-wide and the load has just turned it off, so it is put back on for the
  // tests that follow.
  ActiverCache(1);
  FenetresTexte_ReinitialiserPourTests();
}

}  // namespace
