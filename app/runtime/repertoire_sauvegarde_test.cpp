/*
 * Exercises creation of the back-up directory inside a temporary folder, and the reverse mapping
 * on literal paths without touching the disk. The first test depends on its order: the directory
 * made by the first call is the one that later calls must find and leave alone. The second runs a
 * table of cases.
 */
#include "repertoire_sauvegarde.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support_test.h"

namespace {

using thelvane::runtime::repertoire_sauvegarde;
using thelvane::runtime::repertoire_sauvegarde_source;

TEST(RepertoireSauvegarde, is_the_path_followed_by_bak_created_private) {
  thelvane::test::DossierTemporaire d;
  std::filesystem::create_directory(d / "FSE");
  EXPECT_EQ(repertoire_sauvegarde(d / "FSE"), d / "FSEbak");
  EXPECT_EQ(repertoire_sauvegarde(d / "FSE/"), d / "FSEbak");  // one final "/" left out
  struct stat s {};
  ASSERT_EQ(::stat((d / "FSEbak").c_str(), &s), 0);
  EXPECT_TRUE(S_ISDIR(s.st_mode));
  EXPECT_EQ(s.st_mode & 0777, 0700u);
  // An existing one is kept as it is; one that cannot be made gives nothing.
  ::chmod((d / "FSEbak").c_str(), 0750);
  EXPECT_EQ(repertoire_sauvegarde(d / "FSE"), d / "FSEbak");
  ASSERT_EQ(::stat((d / "FSEbak").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0750u);
  EXPECT_FALSE(repertoire_sauvegarde(d / "absent/FSE"));
  // mkdir meets a plain file here and fails with EEXIST, so the second existence check is what
  // refuses it.
  thelvane::test::ecrire_fichier(d / "Lotsbak", "un fichier");
  EXPECT_FALSE(repertoire_sauvegarde(d / "Lots"));
  // 1,100 bytes plus "bak" make 1,103, over the limit of 1,024.
  EXPECT_FALSE(repertoire_sauvegarde(std::string(1100, 'a')));
}

TEST(RepertoireSauvegarde, the_source_of_a_backup_directory_drops_bak_or_BAK) {
  struct Cas {
    const char* chemin;
    const char* source;  // null: not a back-up directory
  };
  // "bak" gives a present but empty source, whereas "ba" is too short to hold the suffix and gives
  // nothing.
  for (const Cas& c : {Cas{"/d/FSEbak", "/d/FSE"}, Cas{"/d/FSEBAK/", "/d/FSE"},
                       Cas{"/d/FSE", nullptr}, Cas{"/d/FSEBak", nullptr}, Cas{"ba", nullptr},
                       Cas{"bak", ""}}) {
    const auto s = repertoire_sauvegarde_source(c.chemin);
    EXPECT_EQ(s.has_value(), c.source != nullptr) << c.chemin;
    if (s && c.source) {
      EXPECT_EQ(*s, c.source);
    }
  }
}

}  // namespace
