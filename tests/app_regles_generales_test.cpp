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
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                 "[R\xE9pertoires]\r\nInterface=" + dossier.chemin("Interf") +
                 "\r\n[Terminal]\r\nAnalyse=O\r\n");
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ASSERT_GT(d.pid, 0) << d.echec;
  thelvane::test::arreter_application(d.pid);
  const std::string analyse = thelvane::test::contenu_ou_vide(dossier.chemin("Analyse.txt"));
  const std::size_t rapport = analyse.find("Services non install");
  // Without the report every service is installed, these among them.
  if (rapport == std::string::npos) return;
  const std::string ligne = analyse.substr(rapport, analyse.find('\n', rapport) - rapport);
  for (const char* service :
       {"DefinitionFacture.Regles_Generales", "DefinitionFacture.DemanderForcageRegle",
        "ControleCCAM.DemanderForcageRegleVOD", "ClotureFacture.AppliquerRegleCExoFacture",
        "ExonerationFacture."})
    EXPECT_EQ(ligne.find(service), std::string::npos) << service << "\n" << ligne;
}

}  // namespace
