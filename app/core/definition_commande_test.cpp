/*
 * Checks how setting a command's mode and parameter changes the shared command state: when a mode
 * is refused, which flags mark an interactive command, which files signal the start and how the
 * parameter is bounded. That state is global, so the fixture resets it around each test and points
 * the application folder at a temporary directory.
 */
#include "definition_commande.h"

#include <gtest/gtest.h>

#include <string>

#include "commande.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "mode_commande.h"
#include "profils.h"
#include "support_test.h"

namespace {

class DefinitionCommande : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    Commande_ReinitialiserPourTests();
    ModeCommandeActif = 0;
  }
  void TearDown() override {
    Commande_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(DefinitionCommande, while_an_interactive_command_runs_only_concurrent_modes_are_taken) {
  struct Cas {
    uint64_t drapeaux;
    int32_t pris;
  };
  // 0x800, 0x1000 and 0x2000 are the three bits of 0x3800. 0x80000000 has none of them but is
  // negative as a 32-bit number, so it is taken too.
  for (const Cas& c : {Cas{0x2, 0}, Cas{0x1, 0}, Cas{0x400, 0}, Cas{0x800, 1}, Cas{0x1000, 1},
                       Cas{0x2000, 1}, Cas{0x80000000, 1}}) {
    // Set again for each case, because an accepted mode adds its flags and clears the kept error.
    Mode_KOB = 0x10;
    Interact_en_cours = 1;
    ErreurRetenue.presente = 1;
    EXPECT_EQ(DefinirModeCommande(0, c.drapeaux), c.pris) << std::hex << c.drapeaux;
    if (c.pris) {
      EXPECT_EQ(Mode_KOB, 0x10 | c.drapeaux);
      EXPECT_EQ(ModeCommandeActif, Mode_KOB);
      EXPECT_EQ(ErreurRetenue.presente, 0);
    } else {
      EXPECT_EQ(Mode_KOB, 0x10u);  // nothing changed
      EXPECT_EQ(ErreurRetenue.presente, 1);
    }
  }
}

TEST_F(DefinitionCommande, a_command_mode_with_interaction_flags_marks_an_interactive_command) {
  struct Cas {
    uint64_t drapeaux;
    uint32_t interactive;
  };
  // Bit 0 counts only together with other flags: 0x401 marks an interactive command, 0x1 alone and
  // 0x400 do not.
  for (const Cas& c : {Cas{0x1, 0}, Cas{0x401, 1}, Cas{0x400, 0}}) {
    Mode_KOB = 0;
    Interact_en_cours = 0;
    ASSERT_EQ(DefinirModeCommande(0, c.drapeaux), 1);
    EXPECT_EQ(Interact_en_cours, c.interactive) << std::hex << c.drapeaux;
  }
}

TEST_F(DefinitionCommande, a_started_command_is_signalled_in_param_par) {
  const std::string param = dossier_ / "Param.par";
  thelvane::test::ecrire_fichier(param, "[Return]\r\nCode=12\r\n");
  ASSERT_EQ(DefinirModeCommande(0, 0x1), 1);
  // The all-null call flushes the cached profile, so that the file read below is up to date.
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_ / "Exec").substr(0, 1), "X");
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_ / "Start").substr(0, 1), "1");
  const std::string texte = thelvane::test::lire_fichier(param);
  EXPECT_EQ(texte.find("Code=12"), std::string::npos) << texte;
}

TEST_F(DefinitionCommande, the_parameter_is_copied_within_1023_characters_and_clears_the_letter) {
  LettreSousCommande = 'R';
  DefinirParametreCommande(0, "/R12");
  EXPECT_STREQ(szParam_KOB, "/R12");
  EXPECT_EQ(LettreSousCommande, 0);
  const std::string long_texte(1500, 'p');
  DefinirParametreCommande(0, long_texte.c_str());
  // Of 1500 characters 1023 are kept, which leaves room for the terminating zero.
  EXPECT_EQ(std::string(szParam_KOB), long_texte.substr(0, 1023));
  DefinirParametreCommande(0, "");
  EXPECT_STREQ(szParam_KOB, "");
}

}  // namespace
