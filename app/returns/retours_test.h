#pragma once
// Test support of the return units: the batch folders of racine_lots_test.h with an ARL and a
// reports directory, results kept pending (key `ARL` of "Fenêtre" "N"), and the zones the
// translation and the intake hand over.
#include <string>
#include <utility>
#include <vector>

#include "racine_lots_test.h"
#include "chargement_frameworks.h"
#include "resultat_fenetre.h"
#include "retour_fichier.h"
#include "zone_groupes.h"

namespace thelvane::test {

using namespace thelvane::cp1252;

// One group 31 of a translated acknowledgement: fields 1 to 10 (field n present when n <= the
// number of values given).
using OccurrenceARL = std::vector<std::string>;

inline std::vector<uint8_t> zone_groupes(int32_t groupe, const std::vector<OccurrenceARL>& occ) {
  std::size_t total = 64;
  for (const auto& o : occ)
    for (const auto& v : o) total += v.size() + 8;
  std::vector<uint8_t> zone(total);
  uint64_t utilise = 0;
  for (std::size_t i = 0; i < occ.size(); ++i) {
    utilise += KOB_Init_struct(groupe, static_cast<int32_t>(occ[i].size()), zone.data() + utilise,
                               zone.size() - utilise);
    for (std::size_t n = 0; n < occ[i].size(); ++n) {
      if (occ[i][n].empty()) continue;
      utilise += static_cast<uint64_t>(KOB_Extend_field(
          groupe, static_cast<int32_t>(i + 1), static_cast<int32_t>(n + 1), zone.data(),
          zone.size(), utilise, 0, occ[i][n].data(), occ[i][n].size()));
    }
  }
  zone.resize(utilise);
  return zone;
}

// An acknowledgement of the fixtures' batches: emitter, destination and date as the builder
// source of RacineRetours writes them.
inline OccurrenceARL arl_lot(const std::string& lot, const std::string& code,
                             const std::string& texte) {
  return {"", "202401170800", "2", "00000123456789", "CPAM0101XXX751", lot, "202401150000", "",
          code, texte};
}

struct RacineRetours : RacineLots {
  void SetUp() override {
    RacineLots::SetUp();
    creer_dossiers(racine / "ARL");
    creer_dossiers(racine / "Rapports");
    WritePrivateProfileString("Fenêtre"_w1252.c_str(), "ARL", "N", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    Resultat_Effacer();
  }
  std::string arl() const { return racine / "ARL"; }
  // Takes the next acknowledgement file (its zone released).
  void prendre() {
    uint8_t* zone = nullptr;
    uint64_t longueur = 0;
    int32_t fin = 0;
    ASSERT_EQ(Retour_PrendreFichier(0, &zone, &longueur, 1, &fin), 0);
    ASSERT_EQ(fin, 0);
    Appel_KOB_LibererZoneMem(zone);
  }
  std::string rapports() const { return racine / "Rapports"; }
};

// The builder source head of the batch fixtures: practitioner, date, and each batch's emitter,
// destination and date as arl_lot answers them.
inline constexpr const char* kTeteLots =
    "ps 12345678\n"
    "date 202401150930\n";
inline std::string lot_envoye(const std::string& lot, const std::string& factures,
                              const std::string& cles = "") {
  return "lot " + lot + "\n  factures " + factures +
         "\n  etat lo_\n  NumEmet=00000123456789\n  NumDest=00000001000751\n  Date=202401150000\n" +
         cles;
}

}  // namespace thelvane::test
