// End to end: the headless application installs act entry at start-up with every service it
// calls: the attaching of the act source, the scanner's copy of the command mode, the CCAM detail
// and teeth writers, the act pricing and device details, the per-act rules and the act dialog's
// checks. The start-up report names none of them among the services on their fallback.
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

TEST(ApplicationSaisieActes, act_entry_and_the_services_it_calls_are_installed_at_start_up) {
  const std::string ligne = thelvane::test::rapport_services_non_installes();
  ASSERT_NE(ligne.rfind("ECHEC", 0), 0u) << ligne;  // the program started
  for (const char* service :
       {"CommandesFacture.Facture_SaisirActes", "CommandesFacture.Facture_OuvrirFluxActes",
        "Scanner.ModeActesCopie_Lire", "Scanner.ModeActesCopie_Definir",
        "SaisieActes.Acte_AjouterDetailCCAM", "SaisieActes.Acte_AjouterDentsCCAM",
        "SaisieActes.Acte_TauxBase", "SaisieActes.Acte_AjouterDetailsLPP",
        "SaisieActes.EstCodeProduitLPP", "SaisieActes.Acte_AjouterNumerosDent",
        "SaisieActes.EstCodeActg1620", "SaisieActes.Acte_AjusterDebutSoinsDentaires",
        "SaisieActes.Regles_ParActe", "SaisieActes.ActeDlg_Valider", "SaisieActes.ActeDlg_SurCode",
        "SaisieActes.ActeDlg_SurChangement", "SaisieActes.ActeDlg_CalculerHonoraires",
        "SaisieActes.ActeDlg_SurDate"})
    EXPECT_EQ(ligne.find(service), std::string::npos) << service;
}

}  // namespace
