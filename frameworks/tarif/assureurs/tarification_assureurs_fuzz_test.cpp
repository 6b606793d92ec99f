// The fuzz harness, driven here over its seeds and pseudo-random changes of them, so that every
// test run exercises it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <random>
#include <string>
#include <vector>

#include "support_test.h"

#define TARIFICATION_ASSUREURS_FUZZ_DANS_TEST
#include "tarification_assureurs_fuzz.cpp"

namespace {

std::vector<std::string> graines() {
  const std::string dossier = TARIF4_GRAINES;
  std::vector<std::string> contenus;
  if (DIR* d = ::opendir(dossier.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') contenus.push_back(thelvane::test::lire_fichier(dossier + "/" + e->d_name));
    ::closedir(d);
  }
  return contenus;
}

TEST(TarificationAssureursFuzz, RunsOverItsSeedsAndTheirChanges) {
  const auto seeds = graines();
  ASSERT_GE(seeds.size(), 5u);
  std::mt19937 alea(59);
  for (const auto& s : seeds) {
    tarification_assureurs_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    for (int k = 0; k < 300; ++k) {
      std::string m = s;
      const int changements = 1 + static_cast<int>(alea() % 4);
      for (int j = 0; j < changements; ++j) {
        const std::size_t i = alea() % m.size();
        switch (alea() % 4) {
          case 0: m[i] = static_cast<char>(alea()); break;
          case 1: m[i] = "0123456789HSPX \x00\x7f"[alea() % 16]; break;
          case 2: m.insert(i, 1, static_cast<char>(alea() % 3)); break;
          default: m.erase(i, 1); break;
        }
        if (m.empty()) m = s;
      }
      tarification_assureurs_fuzz::exercer(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    }
  }
  // The package the harness opened is the test's: released here.
  thelvane::tarif::usSTSSIpkg_LibererPackage(&thelvane::tarif::assureurs::cadre().package);
  thelvane::tarif::assureurs::cadre().bInitDone = 0;
}

}  // namespace
