#include "ouverture_sure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace thelvane::runtime;
namespace fs = std::filesystem;

std::string lire(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void ecrire(const fs::path& p, std::string_view texte) {
  std::ofstream(p, std::ios::binary) << texte;
}

class OuvertureSure : public ::testing::Test {
 protected:
  void SetUp() override {
    char modele[] = "/tmp/ouverture_sure.XXXXXX";
    ASSERT_NE(mkdtemp(modele), nullptr);
    racine_ = modele;
    travail_ = racine_ / "travail";
    fs::create_directory(travail_);
    dehors_ = racine_ / "dehors.ini";
    ecrire(dehors_, "SECRET");
  }
  void TearDown() override { fs::remove_all(racine_); }

  fs::path racine_, travail_, dehors_;
};

// Every kind of entry that is not a plain file of its own is refused for reading and writing,
// and the file elsewhere is left as it was.
TEST_F(OuvertureSure, RefuseLinksHardLinksPipesAndFolders) {
  fs::create_symlink(dehors_, travail_ / "lien");
  fs::create_hard_link(dehors_, travail_ / "dur");
  ASSERT_EQ(mkfifo((travail_ / "tube").c_str(), 0644), 0);
  fs::create_directory(travail_ / "dossier");
  for (const char* nom : {"lien", "dur", "tube", "dossier", "absent", "..", "a/b", ""}) {
    SCOPED_TRACE(nom);
    EchecLecture echec = EchecLecture::aucun;
    EXPECT_FALSE(lire_sur(travail_.string(), nom, 1 << 20, &echec));
    EXPECT_EQ(echec, EchecLecture::ouverture);
    if (std::string_view(nom) != "absent") {
      EXPECT_NE(remplacer_sur(travail_.string(), nom, "PWNED", 0644), EchecEcriture::aucun);
    }
  }
  EXPECT_EQ(lire(dehors_), "SECRET");
  EXPECT_TRUE(fs::is_symlink(travail_ / "lien"));
  EXPECT_TRUE(fs::is_fifo(travail_ / "tube"));
}

TEST_F(OuvertureSure, ReadsAndReplacesPlainFiles) {
  ecrire(travail_ / "a.txt", "ancien");
  EXPECT_EQ(lire_sur((travail_ / "a.txt").string(), 100).value_or("?"), "ancien");
  EchecLecture echec = EchecLecture::aucun;
  EXPECT_FALSE(lire_sur((travail_ / "a.txt").string(), 3, &echec));
  EXPECT_EQ(echec, EchecLecture::taille);
  ASSERT_EQ(remplacer_sur((travail_ / "a.txt").string(), "nouveau", 0640), EchecEcriture::aucun);
  ASSERT_EQ(remplacer_sur(travail_.string(), "b.txt", "cree", 0644), EchecEcriture::aucun);
  EXPECT_EQ(lire(travail_ / "a.txt"), "nouveau");
  EXPECT_EQ(lire(travail_ / "b.txt"), "cree");
  EXPECT_EQ(fs::status(travail_ / "a.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(travail_), fs::directory_iterator()), 2);
}

// A second thread swaps the name between a plain file and a link to the outside file as fast as
// it can; no read ever returns the outside text and no write ever reaches it.
TEST_F(OuvertureSure, SwappedLinkNeverReachesTheOutsideFile) {
  const fs::path nom = travail_ / "p.ini";
  const fs::path plain = travail_ / "plain.tmp";
  const fs::path lien = travail_ / "lien.tmp";
  std::atomic<bool> fin{false};
  std::thread echangeur([&] {
    std::error_code e;
    while (!fin) {
      ecrire(plain, "DEDANS");
      fs::rename(plain, nom, e);
      fs::create_symlink(dehors_, lien, e);
      fs::rename(lien, nom, e);
    }
  });
  int lus = 0;
  for (int i = 0; i < 2000; ++i) {
    const auto texte = lire_sur(nom.string(), 100);
    if (texte) {
      ++lus;
      ASSERT_NE(*texte, "SECRET");
    }
    remplacer_sur(nom.string(), "PWNED", 0644);
    ASSERT_EQ(lire(dehors_), "SECRET") << "write " << i;
  }
  fin = true;
  echangeur.join();
  EXPECT_GT(lus, 0);
}

}  // namespace
