#pragma once
// Test support of the tariff lookups and the act pricing: an application folder of the test's
// own whose tables directory holds the given tables of the test norm (fixtures/norme_tab), the
// working date 15 June 2026, the titles of the message boxes kept; the bridge's services, the
// invoice zone, the tariff-known flag and the settings put back after the case.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "tarifs_conventionnels.h"
#include "zone_groupes.h"

namespace essai_tarifs {

inline std::vector<std::string>& titres() {
  static std::vector<std::string> t;
  return t;
}

class EssaiTarifs : public ::testing::Test {
 protected:
  void preparer(std::initializer_list<std::string> tables) {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::installer_norme_tab(dossier_ / "Tables", tables);
    RepertoireCharge_Definir("Tables", (dossier_ / "Tables").c_str());
    WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "15/06/26",
                              Chemin_ProfilPrincipal());
    titres().clear();
    ServicesPont s;
    s.boite_message = [](int64_t, const char*, const char* titre, int32_t) {
      titres().push_back(titre);
      return 1;
    };
    pont_avant_ = Pont_DefinirServices(s);
  }
  void TearDown() override {
    Pont_DefinirServices(pont_avant_);
    ZoneFacture = ZoneGroupes{};
    Tarif_MarquerConnu();
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }

  thelvane::test::DossierTemporaire dossier_;
  ServicesPont pont_avant_;
};

}  // namespace essai_tarifs
