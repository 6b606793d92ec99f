// End to end: the headless application installs the CCAM act-coding rules at start-up in place
// of their not-available fallbacks (the invoice definition's stand-alone C-Base, the CCAM
// control's base, the CCAMbis complement): the start-up report no longer names them.
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

TEST(ApplicationReglesCCAM, the_ccam_rule_places_are_installed_at_start_up) {
  const std::string analyse = thelvane::test::rapport_services_non_installes();
  ASSERT_NE(analyse.rfind("ECHEC", 0), 0u) << analyse;  // the program started
  for (const char* service :
       {"DefinitionFacture.AppliquerRegleCBaseAutonome", "ControleCCAM.BaseRemboursementCCAM",
        "CCAMbis.ActeConnu", "CCAMbis.Regroupement", "CCAMbisPrix.Prix", "CCAMbisPrix.PrixActe"})
    EXPECT_EQ(analyse.find(service), std::string::npos) << service;
}

}  // namespace
