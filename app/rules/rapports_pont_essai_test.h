#pragma once
// Test support of the complementary tariff's reports: every message box and captured warning
// that goes through the bridge is recorded as "<kind>|<title>|<text>|<flags>" (kind "boite" for
// a message box, "signalement" for a captured warning, then "|shown" or "|hidden" when the
// recorder is asked to tell them apart); the bridge's mode is Mode_KOB.
//
//   pont_avant_ = essai_rapports::installer();   // in SetUp, the services it replaced kept
//   Pont_DefinirServices(pont_avant_);           // in TearDown
#include <string>
#include <vector>

#include "commande.h"
#include "erreurs_kob.h"
#include "services_pont.h"

namespace essai_rapports {

inline std::vector<std::string>& rapports() {
  static std::vector<std::string> r;
  return r;
}

inline bool& avec_affichage() {
  static bool a = false;
  return a;
}

// Empties the record and the kept errors, installs the recorder; the services it replaced.
inline ServicesPont installer(bool affichage = false) {
  rapports().clear();
  avec_affichage() = affichage;
  ErreursKOB_ReinitialiserPourTests();
  ServicesPont pont;
  pont.mode_kob = [] { return Mode_KOB; };
  pont.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
    rapports().push_back(std::string("boite|") + titre + "|" + texte + "|" + std::to_string(drapeaux));
    return 1;
  };
  pont.capturer_signalement = [](int64_t, const char* texte, const char* titre, int32_t drapeaux,
                                 int32_t afficher) {
    rapports().push_back(std::string("signalement|") + titre + "|" + texte + "|" + std::to_string(drapeaux) +
                         (!avec_affichage() ? "" : afficher != 0 ? "|shown" : "|hidden"));
  };
  return Pont_DefinirServices(pont);
}

}  // namespace essai_rapports
