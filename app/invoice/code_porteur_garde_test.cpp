#include "code_porteur_garde.h"

#include <gtest/gtest.h>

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

}  // namespace
