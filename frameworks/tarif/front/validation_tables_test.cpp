/*
 * Builds packages from a reference source with extra lines and checks how they are judged at, and
 * just past, each limit. The helpers return pairs of table name and lines, which norme_avec()
 * merges into the source text before a package is made from it. The first test calls the
 * validation directly. The second sends requests without that validation, to see the checks
 * themselves stop at the same limits.
 */
#include "validation_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controles_zin.h"
#include "essai/essai_front.h"

namespace thelvane::tarif {
namespace {

using essai::Groupe;

// The norm's source with lines added to some of its tables (each table's lines are found by
// its "TABLE <name>" statement; added lines go at the end of that table).
std::string norme_avec(const std::vector<std::pair<std::string, std::string>>& ajouts) {
  std::string s = essai::source_norme();
  for (const auto& [table, lignes] : ajouts) {
    const auto debut = s.find("TABLE " + table);
    // The next statement marks the end of this table, and the last table runs to the end of the
    // text. Positions are searched again for each addition, since earlier insertions shift them.
    auto fin = s.find("\nTABLE ", debut + 1);
    if (fin == std::string::npos) fin = s.size();
    s.insert(fin, "\n" + lignes);
  }
  return s;
}

std::string repeter(int n, const std::string& ligne) {
  std::string s;
  for (int k = 0; k < n; ++k) s += ligne + "\n";
  return s;
}

// A chain of `n` groups 4001, 4002, ... one under another below `parent`.
std::vector<std::pair<std::string, std::string>> chaine(int n, int parent = 0) {
  // For n = 2 and parent 0 this gives the descriptions 4001 and 4002 and the links 0 to 4001 and
  // 4001 to 4002.
  std::string zin, grp = "L " + std::to_string(parent) + "|4001|x00\n";
  for (int k = 1; k <= n; ++k) {
    zin += "L " + std::to_string(4000 + k) + "|x90|0|0\n";
    if (k < n) grp += "L " + std::to_string(4000 + k) + "|" + std::to_string(4001 + k) + "|x00\n";
  }
  return {{"TCHPZIN", zin}, {"TGRP", grp}};
}

// `n` children 4001... of `parent`, each in an exclusion set of its own, or all in one set.
std::vector<std::pair<std::string, std::string>> ensembles(int n, bool un_seul, int parent = 0) {
  std::string zin, grp, exc;
  for (int k = 1; k <= n; ++k) {
    const std::string g = std::to_string(4000 + k);
    zin += "L " + g + "|x90|0|0\n";
    grp += "L " + std::to_string(parent) + "|" + g + "|x00\n";
    // Separate sets are numbered 10, 11, 12 and so on, so that neighbouring lines never share a
    // number and merge into one set.
    exc += "L " + std::to_string(un_seul ? 10 : 9 + k) + "|" + g + "\n";
  }
  return {{"TCHPZIN", zin}, {"TGRP", grp}, {"TEXC", exc}};
}

TEST(VerifierBornesTables, refuses_packages_past_the_work_tables) {
  // Most limits come as a pair, the last accepted size and the first refused one. chaine(7) makes
  // 8 levels with the request; the same chain under 1410 makes 9.
  struct Cas {
    const char* nom;
    std::vector<std::pair<std::string, std::string>> ajouts;
    uint16_t attendu;
  } cas[] = {
      {"the norm", {}, ZUV_OK},
      {"a block of 50 members", {{"TCHPZIN", "L 4000|xA0|0|3\n" + repeter(50, "L 4000|x40|0|0")}}, ZUV_OK},
      {"a block of 51 members", {{"TCHPZIN", "L 4000|xA0|0|3\n" + repeter(51, "L 4000|x40|0|0")}},
       ZUV_ERR_FORMAT_PACKAGE},
      {"an output block of 51 members", {{"TCHPZOUT", "L 4000|xC0\n" + repeter(51, "L 4000|x40")}},
       ZUV_ERR_FORMAT_PACKAGE},
      {"8 levels", chaine(7), ZUV_OK},
      {"9 levels", chaine(8), ZUV_ERR_FORMAT_PACKAGE},
      {"9 levels below a group of the request", chaine(7, 1410), ZUV_ERR_FORMAT_PACKAGE},
      {"a cycle", {{"TCHPZIN", "L 4001|x90|0|0\nL 4002|x90|0|0\n"},
                   {"TGRP", "L 0|4001|x00\nL 4001|4002|x00\nL 4002|4001|x00\n"}},
       ZUV_ERR_FORMAT_PACKAGE},
      {"a group its own child", {{"TCHPZIN", "L 4001|x90|0|0\n"}, {"TGRP", "L 0|4001|x00\nL 4001|4001|x00\n"}},
       ZUV_ERR_FORMAT_PACKAGE},
      {"10 sets under one parent", ensembles(9, false), ZUV_OK},  // with the norm's set 2
      {"11 sets under one parent", ensembles(10, false), ZUV_ERR_FORMAT_PACKAGE},
      {"a set of 10 groups", ensembles(10, true), ZUV_OK},
      {"a set of 11 groups", ensembles(11, true), ZUV_ERR_FORMAT_PACKAGE},
      {"a group number past 0x1FFF", {{"TCHPZIN", "L 8192|x90|0|0\n"}}, ZUV_ERR_FORMAT_PACKAGE},
  };
  for (const auto& c : cas) {
    essai::Paquet paquet(norme_avec(c.ajouts));
    // A package that did not open would make the next status meaningless, so the test stops here.
    ASSERT_EQ(paquet.cr, ZUV_OK) << c.nom;
    EXPECT_EQ(usSTSI_VerifierBornesTables(paquet.p), c.attendu) << c.nom;
  }
  EXPECT_EQ(usSTSI_VerifierBornesTables(nullptr), ZUV_ERR_ARGUMENT);
}

// Were such a package used all the same, the checks stop at their tables' bounds.
TEST(VerifierBornesTables, the_checks_stop_at_their_bounds_whatever_the_package) {
  // The extra groups go between 1410 and 3700, leaving the rest of the request the same for all
  // cases.
  auto requete = [](std::vector<Groupe> en_plus) {
    std::vector<Groupe> r = {{1410, {"3"}}, {3700, {"0", ""}}};
    r.insert(r.begin() + 1, en_plus.begin(), en_plus.end());
    return essai::zone(r);
  };
  {
    essai::Paquet paquet(norme_avec({{"TCHPZIN", "L 4000|xA0|0|3\n" + repeter(51, "L 4000|x40|0|0")},
                                     {"TGRP", "L 0|4000|x00\n"}}));
    // One field for the xA0 line and 51 for the member lines, one more than a block may hold.
    std::vector<std::string> champs(52, "v");
    champs[0] = "1";
    EXPECT_EQ(essai::controler(requete({{4000, champs}})), ZUV_ERR_ARGUMENT);
  }
  auto groupes = [](int n) {
    std::vector<Groupe> g;
    for (int k = 1; k <= n; ++k) g.push_back({static_cast<uint16_t>(4000 + k), {""}});
    return g;
  };
  {
    // 1410 and 7 groups under it: one level more than the stack holds.
    essai::Paquet paquet(norme_avec(chaine(7, 1410)));
    EXPECT_EQ(essai::controler(requete(groupes(7))), ZUV_ERR_ARGUMENT);
    // The same package accepts six groups: the request, 1410 and six more make 8 levels. What
    // counts here is the depth the request reaches.
    EXPECT_EQ(essai::controler(requete(groupes(6))), ZUV_OK);
  }
  {
    essai::Paquet paquet(norme_avec(ensembles(11, false, 1410)));
    // Eleven groups touch eleven sets under 1410, one too many; the next request touches ten and
    // passes.
    EXPECT_EQ(essai::controler(requete(groupes(11))), ZUV_ERR_ARGUMENT);
    EXPECT_EQ(essai::controler(requete(groupes(10))), ZUV_OK);
  }
  {
    essai::Paquet paquet(norme_avec(ensembles(11, true, 1410)));
    // A single group is enough to fail, because the limit is on the size of its set in the table
    // and not on the groups sent.
    EXPECT_EQ(essai::controler(requete(groupes(1))), ZUV_ERR_ARGUMENT);
  }
}

}  // namespace
}  // namespace thelvane::tarif
