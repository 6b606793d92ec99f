#include "code_porteur_garde.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "assertions_cps.h"
#include "commandes_cartes_interne.h"
#include "essai_cps_test.h"

namespace {

using essai_cps::ModuleCps;

// The code kept is the one the secure client's session presents to the card (code 1234 on the
// test token): a signature succeeds only when the card took it.
TEST_F(ModuleCps, the_kept_holder_code_is_the_one_the_card_session_presents) {
  installer();
  const struct {
    const char* code;
    int32_t signe;
  } cas[] = {
      {"1234", 1},
      {"12345", 1},  // four characters are kept
      {"1234x", 1},
      {"9999", 0},   // a wrong code reaches the card
      {"", 0},       // an empty code keeps nothing
      {nullptr, 0},
  };
  const uint8_t donnees[] = {1, 2, 3, 4};
  uint8_t signature[260] = {};
  unsigned long longueur = 0;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.code != nullptr ? c.code : "(null)");
    CodePorteur_Memoriser(c.code);
    EXPECT_EQ(SessionCrypto_Signer(donnees, sizeof donnees, signature, &longueur), c.signe);
  }
  // A code kept, then an empty one: the keeper is emptied.
  CodePorteur_Memoriser("1234");
  CodePorteur_Memoriser("");
  EXPECT_EQ(SessionCrypto_Signer(donnees, sizeof donnees, signature, &longueur), 0);
}

// The code given back as kept: four digits with their leading zeros, or nothing.
TEST_F(ModuleCps, the_kept_holder_code_is_given_back_on_four_digits) {
  char code[5];
  std::strcpy(code, "xxxx");
  EXPECT_EQ(CodePorteur_Restituer(code), 0);  // nothing kept yet
  EXPECT_STREQ(code, "");
  EXPECT_EQ(CodePorteur_Restituer(nullptr), 0);
  const struct {
    const char* code;
    const char* rendu;  // null: nothing kept
  } cas[] = {
      {"0042", "0042"}, {"42", "0042"},     {"7", "0007"},    {"0000", "0000"},
      {"12345", "1234"}, {"1234x", "1234"}, {"12x4", "0012"}, {"", nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.code != nullptr ? c.code : "(null)");
    CodePorteur_Memoriser("9876");
    CodePorteur_Memoriser(c.code);
    std::strcpy(code, "xxxx");
    EXPECT_EQ(CodePorteur_Restituer(code), c.rendu != nullptr ? 1 : 0);
    EXPECT_STREQ(code, c.rendu != nullptr ? c.rendu : "");
  }
}

std::string contenu(const std::filesystem::path& chemin) {
  return thelvane::test::lire_fichier(chemin.string());
}

// The command core keeps the code when it opens the practitioner session with it; the secure
// client's later sessions use it without asking; a wrong code typed or the card data reset
// forget it; and the code is written to no file of the application folder, the analysis trace
// first.
TEST_F(ModuleCps, the_command_core_keeps_the_code_it_opened_the_card_with) {
  installer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  cartes::installer_session();
  const auto ouvrir = cartes::services().Cps_OuvrirSessionCourante;
  const uint8_t donnees[] = {1, 2, 3, 4};
  uint8_t signature[260] = {};
  unsigned long longueur = 0;
  char code[5] = {};

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ouvrir("1234"), 0);
  EXPECT_EQ(CodePorteur_Restituer(code), 1);
  EXPECT_STREQ(code, "1234");
  // Two secure sessions, each opened and closed around its signature, on the one code typed.
  EXPECT_EQ(SessionCrypto_Signer(donnees, sizeof donnees, signature, &longueur), 1);
  EXPECT_EQ(SessionCrypto_Signer(donnees, sizeof donnees, signature, &longueur), 1);
  EXPECT_EQ(CodePorteur_Restituer(code), 1);

  // An opening without a code leaves the kept one. A new card read ends the practitioner
  // session before opening it again with the code typed: a wrong one is not kept.
  EXPECT_EQ(ouvrir(""), 0);
  EXPECT_EQ(CodePorteur_Restituer(code), 1);
  cartes::services().Cps_FermerSessionCourante();
  EXPECT_EQ(ouvrir("9999"), 0xB0A0);
  EXPECT_EQ(CodePorteur_Restituer(code), 0);
  EXPECT_EQ(SessionCrypto_Signer(donnees, sizeof donnees, signature, &longueur), 0);

  // Reopened with the code, then the card data reset: forgotten.
  EXPECT_EQ(ouvrir("1234"), 0);
  EXPECT_EQ(CodePorteur_Restituer(code), 1);
  Cps_EffacerAssertions();
  EXPECT_EQ(CodePorteur_Restituer(code), 0);
  const std::string sortie = ::testing::internal::GetCapturedStdout();
  if (HasFailure()) std::fputs(sortie.c_str(), stdout);  // the failures were written there
  CommandesCartes_DefinirServices(ServicesCommandesCartes{});

  EXPECT_EQ(sortie.find("1234"), std::string::npos) << sortie;
  const std::string analyse = contenu(application_ / "Analyse.txt");
  EXPECT_NE(analyse.find("Crypto_Login : 0000 h"), std::string::npos) << analyse;
  for (const auto& f : std::filesystem::recursive_directory_iterator(application_.chemin())) {
    if (!f.is_regular_file()) continue;
    SCOPED_TRACE(f.path().string());
    EXPECT_EQ(contenu(f.path()).find("1234"), std::string::npos);
  }
}

}  // namespace
