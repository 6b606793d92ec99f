// Memory helpers, the layer's small files, environment expansion, AID search and card counts.
#include "utilitaires_carte.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support_test.h"

namespace {

using Octets = std::vector<uint8_t>;

TEST(UtilitairesCarte, memory_copies_compares_and_shifts) {
  const uint8_t source[4] = {1, 2, 3, 4};
  uint8_t d[8] = {};
  // Byte k takes source byte 3 - k, so d[0] receives source[3], which is 4. The forward copy after
  // it then overwrites the same four bytes.
  UC_CopieMemoireInverse(source, d, 4);
  EXPECT_EQ(Octets(d, d + 4), (Octets{4, 3, 2, 1}));
  UC_CopieMemoire(source, d, 4);
  EXPECT_EQ(Octets(d, d + 4), (Octets{1, 2, 3, 4}));
  EXPECT_EQ(UC_CompareMemoire(source, d, 4), 0);
  d[3] = 9;
  EXPECT_EQ(UC_CompareMemoire(source, d, 4), 1);
  // d[3] still differs here, so the 0 comes from the length alone.
  EXPECT_EQ(UC_CompareMemoire(source, d, 0), 0);
  uint8_t b[8] = {1, 2, 3, 4, 0, 0, 0, 0};
  // The count is inclusive: n = 3 moves four bytes, to positions 2 to 5, and bytes 0 and 1 keep
  // their old values. Moving the last byte first matters because the ranges overlap. A forward
  // loop would reread bytes it had just written and give 1, 2, 1, 2, 1, 2.
  UC_DecalageBufferDr(b, 3, 2);  // bytes 0 to 3 move two places right
  EXPECT_EQ(Octets(b, b + 6), (Octets{1, 2, 1, 2, 3, 4}));
  char texte[8];
  UC_CopieAsciiMemoire("abc", texte);
  EXPECT_STREQ(texte, "abc");
}

// Gives each test its own empty home folder. The member maison_ is built before SetUp and
// destroyed after TearDown, so the override is withdrawn while the folder it names still exists.
class FichiersCarte : public ::testing::Test {
 protected:
  void SetUp() override { carte::essai::remplacer_dossier_personnel(maison_.chemin().c_str()); }
  // Null brings back the user database's home, so the override does not leak into tests outside
  // this fixture.
  void TearDown() override { carte::essai::remplacer_dossier_personnel(nullptr); }
  std::string dossier() const { return maison_.chemin() + "/Library/Application Support/calvenor/torval/"; }
  thelvane::test::DossierTemporaire maison_;
};

TEST_F(FichiersCarte, builds_the_per_user_folder_and_keeps_files_in_it) {
  char chemin[1024];
  ASSERT_EQ(UC_GetPathFile(chemin), 0);
  EXPECT_EQ(std::string(chemin), dossier());
  struct stat st {};
  ASSERT_EQ(::stat(dossier().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0077, 0u);  // the card cache's folder is the user's alone
  EXPECT_EQ(UC_GetPathFile(chemin), 0);  // existing folders are fine

  // UC_LoadFile is told no capacity, so the buffer has to hold the largest read it can make.
  static uint8_t lu[UC_TAILLE_MAX_FICHIER];
  // A non-zero start shows that the call itself writes the count 0 for a missing file.
  uint32_t n = 7;
  EXPECT_EQ(UC_LoadFile("ef_infotech2.bin", lu, &n), 0);  // missing: nothing, no error
  EXPECT_EQ(n, 0u);

  const uint8_t a[3] = {0xE9, 0x00, 0x41};
  ASSERT_EQ(UC_SaveFile("ef_infotech2.bin", a, 3), 0);
  // The second save adds two bytes after the first three, giving five. The 0x00 among them shows
  // that the content is handled as bytes, not as text.
  ASSERT_EQ(UC_SaveFile("ef_infotech2.bin", a, 2), 0);  // appended
  ASSERT_EQ(::stat((dossier() + "ef_infotech2.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  ASSERT_EQ(UC_LoadFile("ef_infotech2.bin", lu, &n), 0);
  EXPECT_EQ(Octets(lu, lu + n), (Octets{0xE9, 0x00, 0x41, 0xE9, 0x00}));

  // At most 25000 bytes are read.
  thelvane::test::ecrire_fichier(dossier() + "grand.bin", std::string(30000, 'x'));
  ASSERT_EQ(UC_LoadFile("grand.bin", lu, &n), 0);
  EXPECT_EQ(n, 25000u);

  thelvane::test::ecrire_fichier(dossier() + "vide.bin", "");
  // An empty file that exists answers 1, while a missing file answers 0. The count is 0 in both
  // cases, so only the status tells them apart.
  EXPECT_EQ(UC_LoadFile("vide.bin", lu, &n), 1);
  EXPECT_EQ(n, 0u);
  // A name that would leave the folder names no file of it.
  thelvane::test::ecrire_fichier(maison_.chemin() + "/secret", "s");
  // The first name climbs four levels, from torval back to the home folder, where "secret" really
  // exists. Its refusal therefore comes from the name and not from an absent file.
  for (const char* nom : {"../../../../secret", "..", "", "a/b"}) {
    EXPECT_EQ(UC_LoadFile(nom, lu, &n), 1) << nom;
    EXPECT_EQ(UC_SaveFile(nom, a, 1), 1) << nom;
  }
}

// Under a system root, the user's home folder is taken under that root: two installations (two
// tests) never share the card information cache, and the real home is left alone.
TEST(FichiersCarteRacine, the_per_user_folder_lies_under_the_system_root) {
  carte::essai::remplacer_dossier_personnel(nullptr);
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  std::string attendus[2];
  for (std::string& attendu : attendus) {
    // Each turn builds a new root and drops it at the end of the turn, so the second path cannot
    // be the first one again.
    thelvane::test::RacineTemporaire racine;
    char chemin[1024];
    ASSERT_EQ(UC_GetPathFile(chemin), 0);
    attendu = racine.chemin() + pw->pw_dir + "/Library/Application Support/calvenor/torval/";
    EXPECT_EQ(std::string(chemin), attendu);
    const uint8_t a[1] = {0x42};
    ASSERT_EQ(UC_SaveFile("ef_infotech2.bin", a, 1), 0);
    EXPECT_TRUE(thelvane::test::existe(attendu + "ef_infotech2.bin"));
  }
  EXPECT_NE(attendus[0], attendus[1]);
}

TEST_F(FichiersCarte, a_folder_that_cannot_be_created_fails) {
  // A plain file takes the place of the first level to create. Loading then answers 1, unlike a
  // missing file in a usable folder, which answers 0.
  thelvane::test::ecrire_fichier(maison_.chemin() + "/Library", "un fichier, pas un dossier");
  char chemin[1024];
  EXPECT_EQ(UC_GetPathFile(chemin), 1);
  uint8_t lu[4];
  uint32_t n = 0;
  EXPECT_EQ(UC_LoadFile("x", lu, &n), 1);
  EXPECT_EQ(UC_SaveFile("x", lu, 1), 1);
}

TEST(UtilitairesCarte, environment_references_are_expanded_within_the_size) {
  ::setenv("TORVAL_ESSAI", "/home/ps", 1);
  ::unsetenv("TORVAL_ABSENTE");
  // taille is the limit given to the function, not the size of the buffer. With a limit of 12,
  // "debut-" (6) plus "/home/ps" (8) makes 14, so the text stops at 6. With a limit of 10, plain
  // text keeps 9 characters and the NUL.
  const struct {
    const char* texte;
    uint16_t taille;
    const char* attendu;
  } cas[] = {
      {"%TORVAL_ESSAI%/carte.ini", 64, "/home/ps/carte.ini"},
      {"a%TORVAL_ABSENTE%b", 64, "ab"},
      {"a%%b", 64, "ab"},
      {"50%", 64, "50%"},
      {"x%TORVAL_ESSAI%y%z", 64, "x/home/psy%z"},
      // The value does not fit: the text is cut where its reference began.
      {"debut-%TORVAL_ESSAI%-fin", 12, "debut-"},
      {"sans reference assez longue", 10, "sans refe"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    char texte[64];
    std::strcpy(texte, c.texte);
    EXPECT_EQ(UC_retrieveEnvironnementVariable(texte, c.taille), std::strlen(c.attendu));
    EXPECT_STREQ(texte, c.attendu);
  }
  char valeur[6];
  EXPECT_EQ(UC_retrieveGetValueKeyEnvironnement("TORVAL_ESSAI", valeur, sizeof valeur), 0);
  // Six bytes hold five characters and the NUL, so "/home/ps" is cut to "/home" and the status is
  // still 0.
  EXPECT_STREQ(valeur, "/home");
  EXPECT_EQ(UC_retrieveGetValueKeyEnvironnement(nullptr, valeur, sizeof valeur), 1);
  EXPECT_EQ(UC_retrieveGetValueKeyEnvironnement("TORVAL_ABSENTE", valeur, sizeof valeur), 0);
  EXPECT_STREQ(valeur, "");
}

TEST(UtilitairesCarte, random_names_are_decimal_digits) {
  char nom[9] = "XXXXXXXX";
  UC_CreationNomAleatoire(nom, 5);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(nom[i] >= '0' && nom[i] <= '9');
  // The three untouched X show that exactly five characters were written, with no NUL after them.
  EXPECT_EQ(std::string(nom + 5), "XXX");
}

TEST(UtilitairesCarte, searches_an_aid_after_each_application_tag) {
  const uint8_t aid[3] = {0xA0, 0x11, 0x01};
  // The compared bytes start two positions after 0x4F. In "partial_then_found", the tag at 0 leads
  // to A0 11 4F, which differs, and the search goes on to the tag at 4, whose bytes match. In
  // "ends_after_tag" the terminator directly follows the tag, so nothing can match.
  const struct {
    const char* nom;
    Octets buffer;  // NUL-terminated
    uint16_t longueur;
    uint16_t attendu;
  } cas[] = {
      {"found", {0x61, 0x05, 0x4F, 0x03, 0xA0, 0x11, 0x01, 0x00}, 3, 1},
      {"partial_then_found", {0x4F, 0x03, 0xA0, 0x11, 0x4F, 0x03, 0xA0, 0x11, 0x01, 0x00}, 3, 1},
      {"absent", {0x61, 0x4F, 0x02, 0xA0, 0x12, 0x01, 0x00}, 3, 0},
      {"length_zero_any_tag", {0x12, 0x4F, 0x00}, 0, 1},
      {"length_zero_no_tag", {0x12, 0x13, 0x00}, 0, 0},
      {"ends_after_tag", {0x4F, 0x00}, 1, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(UC_RechercheAID(c.buffer.data(), aid, c.longueur), c.attendu);
  }
}

TEST(UtilitairesCarte, counts_readers_holding_cards_by_kind) {
  carte::InfosLecteur liste[4] = {};
  // Type 0 is an empty reader, 1 counts as a patient card and 2 as a CPS card. Type 3 is counted
  // by UC_nbCarte alone.
  const uint16_t types[4] = {0, 2, 1, 3};
  for (int i = 0; i < 4; ++i) liste[i].type_carte = types[i];
  uint16_t trouves = 0;
  EXPECT_EQ(UC_nbCarte(liste, 4, &trouves), 0);  // three: no single one
  EXPECT_EQ(trouves, 3);
  trouves = 0;
  EXPECT_EQ(UC_nbCarteOrbile(liste, 4, &trouves), 2);
  EXPECT_EQ(trouves, 1);
  trouves = 0;
  EXPECT_EQ(UC_nbCarteCPS(liste, 4, &trouves), 1);
  EXPECT_EQ(trouves, 1);
  // The total is not reset between calls: 1 + 1 = 2, so the index is withheld although this list
  // holds one CPS card. Callers must zero the total before a fresh count.
  EXPECT_EQ(UC_nbCarteCPS(liste, 4, &trouves), 0);  // the count goes on: now 2
  EXPECT_EQ(trouves, 2);
  trouves = 0;
  // Only the first two records are looked at, types 0 and 2. An index of 0 can also mean the first
  // reader, so the count has to be read with it.
  EXPECT_EQ(UC_nbCarteOrbile(liste, 2, &trouves), 0);
  EXPECT_EQ(trouves, 0);
}

}  // namespace
