#pragma once
// Test support of the history listing, tables and exports: the batch folders' root with the
// listing installed (the batch commands' services put back as they were after each test), index
// files written as the profile engine writes them, and a text window's lines.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "commandes_lots.h"
#include "fenetres_texte.h"
#include "historique_liste.h"
#include "racine_lots_test.h"

namespace thelvane::test {

struct RacineHistorique : RacineLots {
  ServicesCommandesLots avant_lots{};

  void SetUp() override {
    RacineLots::SetUp();
    avant_lots = CommandesLots_DefinirServices(ServicesCommandesLots{});
    CommandesLots_DefinirServices(avant_lots);
    HistoriqueListe_Installer();
  }
  void TearDown() override {
    CommandesLots_DefinirServices(avant_lots);
    RacineLots::TearDown();
  }
};

// An index file's text: lines joined by CR LF, no line end after the last.
inline std::string profil(std::initializer_list<std::string> lignes) {
  std::string t;
  for (const auto& l : lignes) t += (t.empty() ? "" : "\r\n") + l;
  return t;
}

// The window's lines, whole.
inline std::vector<std::string> lignes_fenetre(int64_t fenetre) {
  return Historique_LignesFenetre(fenetre);
}

}  // namespace thelvane::test
