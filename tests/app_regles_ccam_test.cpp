// End to end: the headless application installs the CCAM act-coding rules at start-up in place
// of their not-available fallbacks (the invoice definition's stand-alone C-Base, the CCAM
// control's base, the CCAMbis complement): the start-up report no longer names them.
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

TEST(ApplicationReglesCCAM, the_ccam_rule_places_are_installed_at_start_up) {
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                 "[R\xE9pertoires]\r\nInterface=" + dossier.chemin("Interf") +
                 "\r\n[Terminal]\r\nAnalyse=O\r\n");
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ASSERT_GT(d.pid, 0) << d.echec;
  thelvane::test::arreter_application(d.pid);
  const std::string analyse = thelvane::test::contenu_ou_vide(dossier.chemin("Analyse.txt"));
  ASSERT_NE(analyse.find("Services non install"), std::string::npos) << analyse;
  for (const char* service :
       {"DefinitionFacture.AppliquerRegleCBaseAutonome", "ControleCCAM.BaseRemboursementCCAM",
        "CCAMbis.ActeConnu", "CCAMbis.Regroupement", "CCAMbisPrix.Prix", "CCAMbisPrix.PrixActe"})
    EXPECT_EQ(analyse.find(service), std::string::npos) << service;
}

}  // namespace
