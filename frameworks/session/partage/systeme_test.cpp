/*
 * Checks the Systeme helpers through their returned values, the bytes they change and the status
 * codes. Comparison is judged mostly by sign, since the size of the difference depends on the
 * bytes that differ. The folder test runs under a temporary root, from which the expected path is
 * built.
 */
#include "systeme.h"

#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

namespace {

int signe(int v) { return (v > 0) - (v < 0); }

TEST(Systeme, compares_identifiers_without_regard_to_ascii_case) {
  struct Cas {
    const char* a;
    const char* b;
    int signe;
  };
  for (const Cas& c : {Cas{"VOD_ConsulterDonnee", "vod_consulterdonnee", 0},
                       Cas{"Dump", "Dum", 1},  // the NUL of the shorter sorts first
                       Cas{"Dum", "Dump", -1},
                       Cas{"dump", "DUMP", 0},
                       Cas{"A", "b", -1},
                       Cas{"", "", 0},
                       Cas{"\xE9", "\xC9", 1}}) {  // accented letters are not folded
    EXPECT_EQ(signe(Systeme::comparerIdentifiant(c.a, c.b)), c.signe) << c.a << " / " << c.b;
  }
  // Folding comes before the subtraction: 'p' becomes 'P', and the NUL facing it is 0, hence 80.
  EXPECT_EQ(Systeme::comparerIdentifiant("Dump", "Dum"), 'P');
  // Bytes above 0x7F count as negative: they sort before ASCII.
  EXPECT_LT(Systeme::comparerIdentifiant("\xE9", "A"), 0);
}

TEST(Systeme, upper_cases_ascii_letters_in_place) {
  char texte[] = "abc-xyz \xE9 0Az";
  EXPECT_EQ(Systeme::uprstr(texte), texte);
  EXPECT_STREQ(texte, "ABC-XYZ \xE9 0AZ");
}

TEST(Systeme, names_the_preferences_folder_under_the_system_root) {
  thelvane::test::RacineTemporaire racine;
  std::string repertoire;
  EXPECT_EQ(Systeme::lireRepertoireSysteme(repertoire), 0);
  EXPECT_EQ(repertoire, racine.chemin() + "/Library/Preferences");
}

TEST(Systeme, allocates_and_releases_blocks) {
  char* bloc = nullptr;
  ASSERT_EQ(Systeme::allouer(bloc, 16), 0);
  ASSERT_NE(bloc, nullptr);
  // Touches the last of the 16 bytes asked for.
  bloc[15] = 'x';
  Systeme::liberer(bloc);
  Systeme::liberer(nullptr);
}

}  // namespace
