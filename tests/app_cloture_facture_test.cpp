// End to end: the headless application installs the invoice closing and the invoice data file at
// start-up, with every rule, pricing, complementary and free-care service the closing calls: the
// start-up report names none of them among the services on their fallback.
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

TEST(ApplicationClotureFacture, closing_and_data_file_are_installed_with_every_rule_they_call) {
  const std::string ligne = thelvane::test::rapport_services_non_installes();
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
        "ClotureFacture.Facture_EstReglementMSORB", "ClotureFacture.EstNatureAPIAS",
        "ClotureFacture.CalculerSMG", "ClotureFacture.CalculerAPIAS"})
    EXPECT_EQ(ligne.find(service), std::string::npos) << service;
}

}  // namespace
