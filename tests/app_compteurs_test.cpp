// End to end: the headless application installs the batch module's counters and current
// invoice at start-up, in place of their not-available fallbacks: the start-up report no longer
// names them.
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

TEST(ApplicationCompteurs, the_counters_and_current_invoice_are_installed_at_start_up) {
  const std::string analyse = thelvane::test::rapport_services_non_installes();
  ASSERT_NE(analyse.rfind("ECHEC", 0), 0u) << analyse;  // the program started
  for (const char* service :
       {"CommandesFacture.Compteur_FSE_Lire", "ClientSecurise.Compteur_FSE_Lire",
        "ClientSecurise.Compteur_FSE_LireRps", "ClientSecurise.Compteur_FSE_EcrireRps",
        "ClientSecurise.Compteur_LotsFSE_Lire", "ClientSecurise.IdFactureCourante_Lire"})
    EXPECT_EQ(analyse.find(service), std::string::npos) << service;
}

}  // namespace
