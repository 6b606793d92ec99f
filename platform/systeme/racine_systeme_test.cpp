/*
 * Checks which paths receive the root and that an unset or empty variable changes nothing. The
 * fixture saves the variable before each test and restores it after, because the environment is
 * shared by the whole process.
 */
#include "racine_systeme.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace thelvane::plateforme {
namespace {

class RacineSysteme : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* r = std::getenv("THELVANE_ROOT");
    // The value is copied, since the pointer from getenv may not outlive the setenv calls in the
    // tests.
    avant_ = r ? std::optional<std::string>(r) : std::nullopt;
  }
  void TearDown() override {
    if (avant_) setenv("THELVANE_ROOT", avant_->c_str(), 1);
    else unsetenv("THELVANE_ROOT");
  }
  std::optional<std::string> avant_;
};

TEST_F(RacineSysteme, maps_only_the_system_folders_under_the_root) {
  // The trailing '/' is deliberate: the expected paths show that it is removed and not doubled.
  setenv("THELVANE_ROOT", "/tmp/racine/", 1);
  struct Cas { const char* entree; const char* attendu; };
  // The last four entries are near misses: a longer folder name, another folder under /usr, a
  // system name deeper in the path and a relative path.
  const Cas cas[] = {
      {"/Library/Preferences/korum.ini", "/tmp/racine/Library/Preferences/korum.ini"},
      {"/Library", "/tmp/racine/Library"},
      {"/System/Library/Frameworks/PCSC.framework/PCSC",
       "/tmp/racine/System/Library/Frameworks/PCSC.framework/PCSC"},
      {"/usr/local/lib/libpelv.dylib", "/tmp/racine/usr/local/lib/libpelv.dylib"},
      {"/Volumes/Cle/x", "/tmp/racine/Volumes/Cle/x"},
      {"/LibraryX/a", "/LibraryX/a"},
      {"/usr/lib/x", "/usr/lib/x"},
      {"/tmp/Library/x", "/tmp/Library/x"},
      {"relative/Library", "relative/Library"},
  };
  for (const auto& c : cas) EXPECT_EQ(chemin_systeme(c.entree), c.attendu) << c.entree;
}

TEST_F(RacineSysteme, unset_or_empty_root_is_the_real_root) {
  unsetenv("THELVANE_ROOT");
  EXPECT_EQ(chemin_systeme("/Library/Preferences"), "/Library/Preferences");
  setenv("THELVANE_ROOT", "", 1);
  EXPECT_EQ(chemin_systeme("/Library/Preferences"), "/Library/Preferences");
}

}  // namespace
}  // namespace thelvane::plateforme
