/*
 * Checks the start-up configuration against temporary profiles, tables and frameworks: eOB session
 * times, fund lookup, reader names, settings, version reports and the attachment directory. Tests
 * on the fixture write keys or files in a temporary application folder, then call the function and
 * compare its result. The two version tests build a library tree of symbolic links and check the
 * answer before and after loading. The configuration state is process-wide, so values set by one
 * test can still be there in the next unless they are reset.
 */
#include "configuration_demarrage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chargement.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "heure_fixe_test.h"
#include "kobosx_essai_test.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;

// Gives each test its own application folder, and so its own main profile. The profile reader is
// reset after the folder changes, so keys read for an earlier test do not carry over; the eOB mode
// is cleared because it lives in static state.
class Demarrage : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    EOB_ArreterMode();
  }
  void TearDown() override {
    // The directories kept by a test point into its temporary folder and must not be seen by the
    // next one.
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  // A null value leaves the key out of the profile, which the cases use to reach the defaults.
  static void korum_orbile(const char* cle, const char* valeur) {
    WritePrivateProfileString("KORUM-Orbile", cle, valeur, Chemin_ProfilPrincipal());
  }

  thelvane::test::DossierTemporaire dossier_;
};

// 2024-03-15 10:00 UTC.
constexpr int64_t kMaintenant = 1710496800;

TEST_F(Demarrage, an_eob_session_lasts_its_time_out_of_at_most_30_minutes) {
  // Fixes the clock at 10:00 for the scope of the test, so the elapsed minutes in the table are
  // exact.
  thelvane::test::HeureFixeUtc heure(kMaintenant);
  EXPECT_EQ(EOB_ModeActif(), 0);
  EOB_DefinirMode(2);
  EXPECT_EQ(EOB_ModeActif(), 2);
  EOB_ArreterMode();
  EXPECT_EQ(EOB_ModeActif(), 0);

  struct Cas {
    const char* validite;
    const char* debut;
    const char* delai;  // null: default 30
    int32_t valide;
  };
  // Cases go in pairs around each limit: 29 and 30 minutes for the cap, 9 and 10 for a shorter
  // delay. In the last row "11xx" is not a number, so the time counts as 0 and the end becomes
  // midnight, ten hours before the clock.
  const Cas cas[] = {
      {"", "20240315093500", nullptr, 0},                // no validity end
      {"20240315095900", "20240315093500", nullptr, 0},  // validity over
      {"20240315110000", "20240315093100", "45", 1},     // 29 minutes, 45 taken as 30
      {"20240315110000", "20240315093000", "45", 0},     // 30 minutes
      {"20240315110000", "20240315095100", "10", 1},     // 9 minutes of 10
      {"20240315110000", "20240315095000", "10", 0},     // 10 of 10
      {"20240315110000", "", nullptr, 0},                // no start
      {"20240315110000", "20240315100100", nullptr, 0},  // started after the clock
      {"2024031511xx00", "20240315095900", nullptr, 0},  // an unreadable end reads as earlier
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.validite) + " " + c.debut);
    // Empty text is turned into null to remove the key, which also clears what the previous case
    // wrote.
    korum_orbile("EOB_date_validite", c.validite[0] ? c.validite : nullptr);
    korum_orbile("EOB_date", c.debut[0] ? c.debut : nullptr);
    korum_orbile("EOB_date_Timeout", c.delai);
    EXPECT_EQ(EOB_SessionValide(), c.valide);
  }
}

TEST_F(Demarrage, table_eob_allows_a_fund_by_its_regime_line) {
  thelvane::test::creer_dossiers(dossier_ / "Tables");
  RepertoireCharge_Definir("Tables", (dossier_ / "Tables").c_str());
  // Regime 02 has two lines so that the search has to move on. The literal is cut after \xE9
  // because the "a" that follows is a hexadecimal digit and would be taken into the escape.
  ecrire_fichier(dossier_ / "Tables/TableEOB.tab",
                 "Carte patient electronique\r\nVersion: 1\r\n#DEBUT\r\n"
                 "01,Tout,1\r\n"
                 "02,111-222,1\r\n"
                 "02,333-444,0\r\n"
                 "03,N\xE9" "ant,1\r\n"
                 "04,tout,0\r\n"
                 "#FIN\r\n");
  struct Cas {
    const char* regime;
    const char* caisse;
    int32_t resultat;
  };
  // For 02 and 444 the first line does not list the fund, the second does and its flag 0 gives 1.
  // Regimes 03 and 04 are decided by their word line, and 05 has no line at all.
  for (const Cas& c : {Cas{"01", "999", 0}, Cas{"02", "222", 0}, Cas{"02", "444", 1},
                       Cas{"02", "555", 1},  // no line lists it: the last line looked at
                       Cas{"03", "111", 0}, Cas{"04", "111", 1}, Cas{"05", "111", 1}}) {
    EXPECT_EQ(EOB_ControlerTable(c.regime, c.caisse), c.resultat) << c.regime << " " << c.caisse;
  }
}

TEST(ListeEOB, fund_codes_are_separated_by_plus_comma_or_dash) {
  EXPECT_TRUE(EOB_ListeContient("111+222,333-444", "333"));
  EXPECT_TRUE(EOB_ListeContient("111", "111"));
  // A code that merely begins with the fund must not match.
  EXPECT_FALSE(EOB_ListeContient("1111-222", "111"));
  EXPECT_FALSE(EOB_ListeContient("", "111"));
  // The list has empty items after its dashes, yet an empty fund is still refused.
  EXPECT_FALSE(EOB_ListeContient("111--", ""));
}

TEST_F(Demarrage, reader_resources_are_left_alone_without_two_names_or_with_a_reader_peer) {
  struct Cas {
    const char* automatise;
    const char* ps;
    const char* lecteur;
    const char* accept;
  };
  // Each row breaks a single condition: automation off, no PS name, no patient-card reader name,
  // then Accept_APIKW on. The function returns before it queries a card, so the test needs no
  // reader.
  for (const Cas& c : {Cas{"N", "A", "B", "N"}, Cas{"O", "", "B", "N"}, Cas{"O", "A", "", "N"},
                       Cas{"O", "A", "B", "O"}}) {
    korum_orbile("Automatise_PCSC", c.automatise);
    korum_orbile("NomRessourcePS", c.ps);
    korum_orbile("NomRessourceLecteur", c.lecteur);
    korum_orbile("Accept_APIKW", c.accept);
    EXPECT_EQ(Pcsc_ControlerRessources(), 0);
    char t[64];
    GetPrivateProfileString("KORUM-Orbile", "NomRessourcePS", "", t, sizeof t,
                            Chemin_ProfilPrincipal());
    // A swap would have put the other name here, so reading one of the two keys is enough to show
    // that nothing moved.
    EXPECT_STREQ(t, c.ps);
  }
}

TEST_F(Demarrage, start_up_values_and_settings_come_from_the_profile) {
  // Written directly as Windows-1252 bytes, since the section name holds an accented letter. Every
  // setting differs from its default, so a key that was not read would show.
  ecrire_fichier(Chemin_ProfilPrincipal(),
                 "[Param\xE8tres]\r\nDate_du_jour=02/02/25\r\nSyntaxe_stricte=N\r\n"
                 "Config_distante=O\r\nTimeout=60\r\n[FSE]\r\nType=G\r\n");
  // Makes the reader forget the profile it may already hold, so that the file just written is the
  // one read.
  Ini_ReinitialiserPourTests();
  Configuration_LireReglages();
  char t[16] = {};
  ASSERT_TRUE(Configuration_LireValeurDemarrage("Date_du_jour", t, sizeof t));
  EXPECT_STREQ(t, "02/02/25");
  ASSERT_TRUE(Configuration_LireValeurDemarrage("FSE_Type", t, sizeof t));
  EXPECT_STREQ(t, "G");
  EXPECT_EQ(Configuration_Reglages().syntaxe_stricte, 0);
  EXPECT_EQ(Configuration_Reglages().config_distante, 1);
  // Timeout is taken into account here because Config_distante is "O" in the same profile.
  EXPECT_EQ(Configuration_Reglages().timeout_config, 60);
}

// The tariff front's versions from the real tarifosx and its modules over the test norm.
TEST(VersionsZUV, each_module_is_reported_and_kept_in_the_configuration_section) {
  thelvane::test::KobosxEssai essai;
  const std::string sortie = thelvane::test::dossier_sortie();
  const std::string lib = essai.api() + "/lib", tables = essai.dossier() / "tables";
  // Links the built frameworks into the trial library folder, each in its own .framework
  // directory, where the loader looks for them.
  for (const char* n : {"tarifosx", "sessionosx", "kobcommonosx", "kobscriptosx", "kobjsosx",
                        "tarifuosx", "tarif4osx", "tarif8osx", "tarifmosx", "tarifrosx"}) {
    thelvane::test::creer_dossiers(lib + "/" + n + ".framework");
    std::filesystem::create_symlink(sortie + "/lib/" + n + ".framework/" + n,
                                    lib + "/" + n + ".framework/" + n);
  }
  thelvane::test::creer_dossiers(tables);
  const std::string f = thelvane::test::dossier_fixtures();
  // Gathers tables and scripts from several fixture folders into the single directory that the
  // configuration file names.
  for (const auto& [fichier, source] : std::vector<std::pair<std::string, std::string>>{
           {"tablebin.smc", "norme/tablebin.smc"},
           {"scripts.sms", "scripts/installation/scripts.sms"},
           {"tablesi.zuv", "zuv/front/tablesi.zuv"},
           {"scriptsi.zuv", "zuv/front/scriptsi.zuv"},
           {"tablesu.zuv", "zuv/modules/tablesu.zuv"},
           {"tables4.zuv", "zuv/modules/tables4.zuv"},
           {"tables8.zuv", "zuv/modules/tables8.zuv"},
           {"tablesm.zuv", "zuv/modules/tablesm.zuv"},
           {"tablesr.zuv", "zuv/modules/tablesr.zuv"},
           {"scriptsm.zuv", "zuv/modules/scriptsm.zuv"}})
    ecrire_fichier(tables + "/" + fichier, thelvane::test::lire_fichier(f + "/" + source));
  // Both sections point to the same tables directory, so one copy of the files serves them.
  ecrire_fichier(essai.conf() + "/korum.ini",
                 "[commun]\r\nRepertoireTable=" + tables + "\r\nRepertoireTravail=\r\n" +
                     "FichierCleSignature=" + f + "/cles/essai.pub\r\n[zuv]\r\nrepertoiretable=" +
                     tables + "\r\n");
  Fen_Ouvrir(Fen_Trace());
  Resultat_Effacer();
  // Without a loaded front there is no handle, and the report stops at once with 0.
  EXPECT_EQ(RapportVersionsZUV(Fen_Trace()), 0);  // not loaded
  ASSERT_EQ(Charger_ZUV(), 1);
  ASSERT_EQ(RapportVersionsZUV(Fen_Trace()), 1);
  char t[256];
  GetPrivateProfileString("Configuration", "ZUV_1", "", t, sizeof t, Chemin_ProfilPrincipal());
  // Fields 1, 2, 3 and 5 of the first occurrence, joined by single spaces.
  EXPECT_STREQ(t, "I 0021 0204 Tables du front de la norme d'essai");
  EXPECT_EQ(Resultat_Titre(), "Configuration ZUV");
  const std::vector<std::string> lignes = Resultat_Lignes();
  // Two lines for each occurrence, so 12 lines mean at least six; the assertion also protects the
  // indexes used below.
  ASSERT_GE(lignes.size(), 12u);
  EXPECT_EQ(lignes[0], "I :  module : 0021 - tables : 0204 - Tables du front de la norme d'essai");
  EXPECT_EQ(lignes[1], " ");
  // Occurrence n starts at index 2 × (n - 1), so index 4 is the third one.
  EXPECT_EQ(lignes[4], "4 :  module : 0403 - tables : 0600 - Tables des societes d'assurance");
  // The result and the loaded front are shared by the process, so both are cleared for the tests
  // that follow.
  Resultat_Effacer();
  Terminer_ZUV();
}

}  // namespace

namespace {

// The act-coding framework's version text, from the test double of actrulesosx.
TEST(VersionsVOD, field_1_of_group_3600_is_copied_within_the_buffer) {
  thelvane::test::KobosxEssai essai;
  const std::string binaire = thelvane::test::dossier_sortie() +
                              "/essais/lib/actrules_essai.framework/Versions/A/actrules_essai";
  thelvane::test::creer_dossiers(essai.api() + "/lib/actrulesosx.framework");
  // The double is linked under the name of the framework, so Charger_VOD loads it in place of the
  // real one.
  std::filesystem::create_symlink(binaire, essai.api() + "/lib/actrulesosx.framework/actrulesosx");
  // Opened here as well, to reach its control functions. The link leads to the same file, so the
  // answer set through this handle is the one LireVersionsVOD receives.
  void* handle = thelvane::plateforme::ouvrir_bibliotheque(binaire);
  ASSERT_NE(handle, nullptr);
  reinterpret_cast<void (*)()>(thelvane::plateforme::symbole(handle, "ActrulesEssai_Reinitialiser"))();
  const auto definir = reinterpret_cast<void (*)(uint16_t, const uint8_t*, uint64_t)>(
      thelvane::plateforme::symbole(handle, "ActrulesEssai_DefinirReponse"));
  const auto liberees = reinterpret_cast<int32_t (*)()>(
      thelvane::plateforme::symbole(handle, "ActrulesEssai_ZonesLiberees"));
  essai.korum(true);
  Fen_Ouvrir(Fen_Trace());
  // Starts with text in it, to prove that a call made before loading still empties the buffer.
  char version[8] = "avant";
  EXPECT_EQ(LireVersionsVOD(Fen_Trace(), version, sizeof version), 0);  // not loaded
  EXPECT_STREQ(version, "");
  ASSERT_EQ(Charger_VOD(), 1);
  // The version has 15 characters for a buffer of 8, so 7 are kept with the terminator. The second
  // field must not appear in the result.
  const auto zone = thelvane::test::zone_essai({{3600, {"R12-2024-longue", "CCAM 75"}}});
  definir(0, zone.data(), zone.size());
  EXPECT_EQ(LireVersionsVOD(Fen_Trace(), version, sizeof version), 1);
  EXPECT_STREQ(version, "R12-202");
  // The zone was released exactly once, through the library's own function.
  EXPECT_EQ(liberees(), 1);
  // A non-zero status makes the call fail, and the "R12-202" left by the previous call must be
  // gone.
  definir(0xD601, nullptr, 0);
  EXPECT_EQ(LireVersionsVOD(Fen_Trace(), version, sizeof version), 0);
  EXPECT_STREQ(version, "");
  Terminer_VOD();
  thelvane::plateforme::fermer_bibliotheque(handle);
}

}  // namespace

namespace {

// The start-up report names the attachment directory as the attachments place it: the
// practitioner's own folder of the application folder for "#".
TEST_F(Demarrage, the_directories_report_names_the_practitioners_attachment_directory) {
  // "#" asks for the practitioner's own folder, whose name comes from the Identifiant key written
  // next.
  WritePrivateProfileString("R\xE9pertoires", "PJ", "#", Chemin_ProfilPrincipal());
  WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  Fen_Ouvrir(Fen_Trace());
  Configuration_ResoudreRepertoires(Fen_Trace());
  std::string application = Chemin_DossierApplication();
  // Adds the separator if the folder comes without one, so the expected path has exactly one slash
  // before the identifier.
  if (application.back() != '/') application += '/';
  // Reads the path back as it was kept for the rest of the program, not just as it was logged.
  EXPECT_EQ(std::string(RepertoireCharge_Lire("PJ")), application + "12345678");
}

}  // namespace
