// End to end: the headless application installs the invoice head's general rules, the rule
// forcing questions and the whole invoice's exoneration at start-up: the start-up report of the
// services still on their fallback names none of them, nor what the exoneration asks of the
// per-act requests, the CCAMbis table and the care pathway.
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

TEST(ApplicationReglesGenerales, the_rules_places_of_the_definition_closing_and_ccam_control_are_installed) {
  const std::string ligne = thelvane::test::rapport_services_non_installes();
  ASSERT_EQ(ligne.rfind("ECHEC", 0), std::string::npos) << ligne;
  // Without the report every service is installed, these among them.
  for (const char* service :
       {"DefinitionFacture.Regles_Generales", "DefinitionFacture.DemanderForcageRegle",
        "ControleCCAM.DemanderForcageRegleVOD", "ClotureFacture.AppliquerRegleCExoFacture",
        "ExonerationFacture."})
    EXPECT_EQ(ligne.find(service), std::string::npos) << service << "\n" << ligne;
}

}  // namespace
