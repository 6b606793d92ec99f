// The act-coding version report with the test double of actrulesosx
// (tests/frameworks/actrules_essai) loaded from the API folder.
#include "configuration_vod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "chargement.h"
#include "commande_essai_test.h"
#include "kobosx_essai_test.h"
#include "resultat_fenetre.h"
#include "retour.h"
#include "zone_essai_test.h"

namespace {

using thelvane::test::zone_essai;

// Puts the test double where the program looks for the framework, and opens the same binary
// directly to script its answers and count the zones released.
class ConfigurationVod : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    Resultat_Effacer();
    const std::string binaire = thelvane::test::dossier_sortie() +
                                "/essais/lib/actrules_essai.framework/Versions/A/actrules_essai";
    thelvane::test::creer_dossiers(kob_.api() + "/lib/actrulesosx.framework");
    // The link and the real path must resolve to one loaded image: only then does an answer set
    // through handle_ reach the code under test.
    std::filesystem::create_symlink(binaire,
                                    kob_.api() + "/lib/actrulesosx.framework/actrulesosx");
    handle_ = thelvane::plateforme::ouvrir_bibliotheque(binaire);
    ASSERT_NE(handle_, nullptr);
    // The double is reset before each test; the exact number of released zones expected further
    // down depends on it.
    reinterpret_cast<void (*)()>(
        thelvane::plateforme::symbole(handle_, "ActrulesEssai_Reinitialiser"))();
    definir_ = reinterpret_cast<void (*)(uint16_t, const uint8_t*, uint64_t)>(
        thelvane::plateforme::symbole(handle_, "ActrulesEssai_DefinirReponse"));
    liberees_ = reinterpret_cast<int32_t (*)()>(
        thelvane::plateforme::symbole(handle_, "ActrulesEssai_ZonesLiberees"));
    kob_.korum(true);
  }
  void TearDown() override {
    // The program lets go of its framework before the test closes its own handle, the reverse of
    // the opening order.
    Terminer_VOD();
    Resultat_Effacer();
    thelvane::plateforme::fermer_bibliotheque(handle_);
    CommandeEssai::TearDown();
  }
  // The answer stays in force until the next call: the command test sets it once and runs the
  // command several times.
  void reponse(uint16_t statut, const std::vector<uint8_t>& zone) {
    definir_(statut, zone.data(), zone.size());
  }
  // An absent key reads as an empty string, the same as a key stored empty.
  std::string configuration(const char* cle) {
    char t[256];
    GetPrivateProfileString("Configuration", cle, "", t, sizeof t, Chemin_ProfilPrincipal());
    return t;
  }

  thelvane::test::KobosxEssai kob_;
  void* handle_ = nullptr;
  void (*definir_)(uint16_t, const uint8_t*, uint64_t) = nullptr;
  int32_t (*liberees_)() = nullptr;
};

// Charger_VOD is deliberately not called, so the handle is null and the function returns before it
// writes even its heading.
TEST_F(ConfigurationVod, NotLoadedWritesNothing) {
  const int64_t avant = Fen_LongueurTexte(Fen_Trace());
  EXPECT_EQ(ConfigurationVOD_Afficher(Fen_Trace()), 0);
  EXPECT_EQ(Fen_LongueurTexte(Fen_Trace()), avant);
}

// A string's position in champs is its field number, counted from 1: "R12" is field 1 and "V5.2"
// field 7. The cases share one profile, so their order matters to the key checks after the loop.
TEST_F(ConfigurationVod, VersionKeysAndSummaryComeFromTheFramework) {
  ASSERT_EQ(Charger_VOD(), 1);
  struct Cas {
    std::vector<std::string> champs;
    std::vector<std::string> lignes;
  } cas[] = {
      {{"R12", "CCAM 75.00", "20240115", "", "Titre CCAM", "3", "V5.2"},
       {"Version du module : V5.2", "Version r\xE9" "f\xE9rentiel : R12",
        "Version base CCAM : CCAM 75.00", "R\xE9vision r\xE9" "f\xE9rentiel : 3",
        "Date de modification : 15/01/2024", "Titre CCAM"}},
      // An empty date: five lines.
      {{"R12", "CCAM 75.00", "", "", "Titre CCAM", "3", "V5.2"},
       {"Version du module : V5.2", "Version r\xE9" "f\xE9rentiel : R12",
        "Version base CCAM : CCAM 75.00", "R\xE9vision r\xE9" "f\xE9rentiel : 3", "Titre CCAM"}},
      // No date field, no revision: its line stays, empty.
      {{"R12", "CCAM 76"}, {"", "Version r\xE9" "f\xE9rentiel : R12", "Version base CCAM : CCAM 76", "", ""}},
  };
  for (const auto& k : cas) {
    reponse(0, zone_essai({{3600, k.champs}}));
    EXPECT_EQ(ConfigurationVOD_Afficher(Fen_Trace()), 1);
    EXPECT_EQ(Resultat_Titre(), "Configuration VOD");
    EXPECT_EQ(Resultat_Lignes(), k.lignes);
  }
  // The third case has only fields 1 and 2, so it replaces CCAM with "CCAM 76" while VOD and
  // CCAM_titre keep the values of the second case.
  EXPECT_EQ(configuration("VOD"), "V5.2");
  EXPECT_EQ(configuration("CCAM"), "CCAM 76");
  EXPECT_EQ(configuration("CCAM_titre"), "Titre CCAM");
  // One release for each of the three answers.
  EXPECT_EQ(liberees_(), 3);
}

TEST_F(ConfigurationVod, AnAnswerWithoutItsGroupLeavesTheKeysAndAnErrorReports) {
  ASSERT_EQ(Charger_VOD(), 1);
  // An older value is planted so that an unwanted write would show.
  WritePrivateProfileString("Configuration", "VOD", "ancienne", Chemin_ProfilPrincipal());
  // Group 3601 in place of 3600: the call still succeeds, with an empty summary.
  reponse(0, zone_essai({{3601, {"x"}}}));
  EXPECT_EQ(ConfigurationVOD_Afficher(Fen_Trace()), 1);
  EXPECT_TRUE(Resultat_Lignes().empty());
  EXPECT_EQ(configuration("VOD"), "ancienne");
  // A nonzero status has to end in a message box and a return of 0.
  reponse(0xD640, {});
  EXPECT_EQ(ConfigurationVOD_Afficher(Fen_Trace()), 0);
  EXPECT_FALSE(essai_commande::g.boites.empty());
}

// Command 40: the card-system configuration decoded, then the act-coding framework's versions,
// each report shown (or dropped with the parameter "H"); the reports that other subsystems
// build are asked for in turn.
TEST_F(ConfigurationVod, TheConfigurationCommandShowsEachReportInTurn) {
  ASSERT_EQ(Charger_KOB(), 1);
  ASSERT_EQ(Charger_VOD(), 1);
  ConfigurationVOD_Installer();
  // The counters are static because the services are plain function pointers, so the lambdas
  // cannot capture anything.
  static int decodages = 0;
  static int autres = 0;
  static uint64_t taille_decodee = 0;
  decodages = autres = 0;
  ServicesConfiguration s;
  // Stands in for a real decoder: it sets its own report and returns 0, which makes the command
  // show it.
  s.decoder_configuration = [](const uint8_t*, uint64_t taille) {
    ++decodages;
    taille_decodee = taille;
    int32_t n = 0;
    char* liste = Resultat_Liste("Version KOB : 1.40", &n);
    Resultat_Definir(n, liste, "Configuration KOB et lecteur", 0);
    return 0;
  };
  // Returning 0 says that no report was set, so nothing is shown for these two; only the calls are
  // counted, one each, hence the 2 expected below.
  s.rapport_versions_zuv = [](int64_t) {
    ++autres;
    return 0;
  };
  s.rapport_tables_reglementaires = [] {
    ++autres;
    return 0;
  };
  // The table is shared by the whole process, so the previous one is kept and put back at the end.
  const ServicesConfiguration avant = ConfigurationVOD_DefinirServices(s);
  reponse(0, zone_essai({{3600, {"R12", "CCAM 75.00", "", "", "Titre CCAM", "3", "V5.2"}}}));
  auto sortie = [] {
    std::string t;
    for (const auto& l : essai_commande::g.sortie) t += l + "\n";
    return t;
  };

  Mode_KOB = kModeCommandeHote;
  // The interaction bit is set beforehand so that its clearing can be observed. The command also
  // resets Mode_KOB, so the later runs are not in host mode.
  Interact_en_cours = 0x2000000;
  KOB_Command(0, 40);
  EXPECT_EQ(decodages, 1);
  EXPECT_GT(taille_decodee, 0u);
  EXPECT_EQ(autres, 2);
  EXPECT_EQ(configuration("Qel"), "1.75.2");
  EXPECT_EQ(configuration("VOD"), "V5.2");
  EXPECT_NE(sortie().find("Configuration KOB et lecteur"), std::string::npos) << sortie();
  EXPECT_NE(sortie().find("Configuration VOD"), std::string::npos) << sortie();
  EXPECT_NE(sortie().find("Version du module : V5.2"), std::string::npos);
  EXPECT_NE(sortie().find("Version KOB : 1.40"), std::string::npos);
  EXPECT_STREQ(Retour_DernierResultat(), "O");
  EXPECT_EQ(Interact_en_cours & 0x2000000u, 0u);

  // "H": the keys are stored, nothing is shown.
  essai_commande::g.sortie.clear();
  // A null value deletes the key; finding "V5.2" again afterwards proves that the masked run wrote
  // it.
  WritePrivateProfileString("Configuration", "VOD", nullptr, Chemin_ProfilPrincipal());
  std::strcpy(szParam_KOB, "H");
  KOB_Command(0, 40);
  EXPECT_EQ(configuration("VOD"), "V5.2");
  EXPECT_EQ(sortie().find("Configuration VOD"), std::string::npos) << sortie();
  EXPECT_EQ(sortie().find("Configuration KOB et lecteur"), std::string::npos);
  // Left in place, the "H" would mask the reports of the runs that follow.
  szParam_KOB[0] = '\0';

  // A configuration that cannot be read is reported; a decoding that fails says so; the
  // statuses 0x400 and 0x800C are answers.
  struct Cas {
    uint16_t statut;
    int32_t decode;
    const char* ligne;
  } cas[] = {{0x6F00, 1, "Erreur lecture de configuration"},
             {0x400, 0, "D\xE9" "codage Configuration impossible, v\xE9rifiez et recommencez"},
             {0x800C, 1, ""}};
  // Kept aside because the loop overwrites the member: decode 1 takes this working decoder, 0 one
  // that counts the call and fails.
  const auto decodeur = s.decoder_configuration;
  for (const Cas& c : cas) {
    kob_.definir_statut("KOB_LireConfig", c.statut);
    decodages = 0;
    s.decoder_configuration = c.decode != 0 ? decodeur : [](const uint8_t*, uint64_t) {
      ++decodages;
      return 1;
    };
    ConfigurationVOD_DefinirServices(s);
    // The command writes this field only on failure, so it is emptied first; otherwise the 0x800C
    // case would find the text of the case before it.
    coquille_.champ_panneau(0, 3, "");
    KOB_Command(0, 40);
    EXPECT_EQ(coquille_.champ(3), c.ligne) << std::hex << c.statut;
    // An unreadable configuration (0x6F00) must never reach the decoder; the other two statuses
    // reach it once.
    EXPECT_EQ(decodages, c.statut == 0x6F00 ? 0 : 1) << std::hex << c.statut;
  }
  ConfigurationVOD_DefinirServices(avant);
}

}  // namespace
