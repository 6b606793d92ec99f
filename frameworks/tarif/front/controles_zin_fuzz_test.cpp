// The fuzz harness, driven here over its seeds and pseudo-random changes of them, so that every
// test run exercises it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <random>
#include <string>
#include <vector>

#include "support_test.h"

#include "controles_zin_fuzz.cpp"

namespace {

std::vector<std::string> graines() {
  const std::string dossier = TARIF_GRAINES_FRONT;
  std::vector<std::string> contenus;
  if (DIR* d = ::opendir(dossier.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') contenus.push_back(thelvane::test::lire_fichier(dossier + "/" + e->d_name));
    ::closedir(d);
  }
  return contenus;
}

TEST(ControlesZinFuzz, runs_over_its_seeds_and_their_changes) {
  const auto seeds = graines();
  ASSERT_GE(seeds.size(), 5u);
  std::mt19937 alea(57);
  for (const auto& s : seeds) {
    controles_zin_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    for (int k = 0; k < 400; ++k) {
      std::string m = s;
      const int changements = 1 + static_cast<int>(alea() % 4);
      for (int j = 0; j < changements; ++j) {
        const std::size_t i = alea() % m.size();
        switch (alea() % 4) {
          case 0: m[i] = static_cast<char>(alea()); break;
          case 1: m[i] = "0123456789AMR\x00\x7f"[alea() % 15]; break;
          case 2: m.insert(i, 1, static_cast<char>(alea() % 3)); break;
          default: m.erase(i, 1); break;
        }
        if (m.empty()) m = s;
      }
      controles_zin_fuzz::exercer(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    }
  }
}

}  // namespace
