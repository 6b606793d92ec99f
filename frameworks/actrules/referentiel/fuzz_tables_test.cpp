// The tables and act-record harness, driven here over damaged pieces of the test norm and plain
// noise so that every test run exercises it (ASan, LSan).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "norme_test.h"

// The fuzz harness, driven here over pseudo-random inputs so that every test run exercises it.
#include "tables_fuzz.cpp"

namespace {

using Octets = std::vector<uint8_t>;

TEST(FuzzTables, damaged_tables_and_act_records_fail_cleanly) {
  const std::string norme = vod::test::octets_norme();
  vod::test::TablesLues tables(norme);
  std::mt19937 alea(45);
  // The pieces of the norm: each table's rows (with its count) and the act records.
  std::vector<std::pair<uint8_t, Octets>> pieces;
  for (const auto& [id, e] : tables.entetes) {
    std::size_t choix = 0;
    while (tables_fuzz::kIdentifiants[choix] != id) ++choix;
    Octets o{static_cast<uint8_t>(e.lignes >> 24), static_cast<uint8_t>(e.lignes >> 16),
             static_cast<uint8_t>(e.lignes >> 8), static_cast<uint8_t>(e.lignes)};
    o.insert(o.end(), norme.begin() + e.debut, norme.begin() + e.debut + e.taille);
    pieces.emplace_back(static_cast<uint8_t>(choix), o);
  }
  const auto& index = tables.entetes.at(0);
  const std::size_t actes = static_cast<std::size_t>(index.debut) + index.taille;
  pieces.emplace_back(0x80, Octets(norme.begin() + static_cast<long>(actes), norme.end()));

  for (int i = 0; i < 3000; ++i) {
    const auto& [choix, sain] = pieces[alea() % pieces.size()];
    Octets entree{choix};
    if (i % 3 != 2) {
      Octets o = sain;
      for (int n = alea() % 4; n > 0 && !o.empty(); --n) o[alea() % o.size()] = static_cast<uint8_t>(alea());
      o.resize(i % 3 == 0 ? o.size() : alea() % (o.size() + 1));
      entree.insert(entree.end(), o.begin(), o.end());
    } else {
      entree[0] = static_cast<uint8_t>(alea());
      for (int n = alea() % 96; n > 0; --n) entree.push_back(static_cast<uint8_t>(alea() % 4 == 0 ? 0xFF : alea()));
    }
    tables_fuzz::exercer(entree.data(), entree.size());
  }
}

}  // namespace
