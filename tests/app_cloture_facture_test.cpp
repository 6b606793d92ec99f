// End to end: the headless application installs the invoice closing and the invoice data file at
// start-up. The start-up report no longer names the closing, the templates' closing or the data
// file's writers among the services on their fallback, and it names the pricing and final rules
// that the closing still reaches through their not-yet-available places (every closing stops at
// the unit price until they are installed).
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

TEST(ApplicationClotureFacture, closing_and_data_file_are_installed_and_name_the_rules_they_wait_for) {
  const std::string ligne = thelvane::test::rapport_services_non_installes();
  ASSERT_EQ(ligne.rfind("Services non install", 0), 0u) << ligne;
  for (const char* service :
       {"CommandesFacture.Facture_PreparerFormatage", "CommandesFacture.FichierDonnees_EcrireBlocCarte",
        "CommandesFacture.FichierDonnees_EcrireBlocKOB", "CommandesFacture.FichierDonnees_Restaurer",
        "FacturesTypes.Facture_Finaliser", "FacturesTypes.Patient_Cle",
        "ClotureFacture.PrixUnitaire_Valide", "ClotureFacture.Acte_CalculerPrixUnitaire",
        "ClotureFacture.Acte_AppliquerMTM", "ClotureFacture.Facture_AppliquerPAV",
        "ClotureFacture.Acte_EstLPP", "ClotureFacture.Facture_EffacerGroupesDentsNuls",
        "ClotureFacture.Regles_Finales", "ReglesFinales.ADRi_EnErreur",
        "ReglesFinales.Facture_ContientActpreco", "ClotureFacture.DeterminerExoneration",
        "ClotureFacture.Acte_DeterminerExoneration", "PrixUnitaire.DeterminerExoneration",
        "ClotureFacture.AMC_CalculerMontants", "ClotureFacture.AMC_AppliquerFormules",
        "ClotureFacture.Facture_EstReglementMSORB"})
    EXPECT_EQ(ligne.find(service), std::string::npos) << service;
  // The free-care and APIAS amounts come with their own issue.
  for (const char* service : {"ClotureFacture.EstNatureAPIAS", "ClotureFacture.CalculerSMG",
                              "ClotureFacture.CalculerAPIAS"})
    EXPECT_NE(ligne.find(service), std::string::npos) << service;
}

}  // namespace
