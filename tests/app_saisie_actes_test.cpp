// End to end: the headless application installs act entry at start-up. The start-up report no
// longer names act entry, the attaching of the act source, the scanner's copy of the command
// mode, the last act's removal or the CCAM detail and teeth writers among the services on their
// fallback, and it names the per-act rules, act pricing and device details that act entry still
// reaches through their not-yet-available places (the rules frame refuses every act until it is
// installed).
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

TEST(ApplicationSaisieActes, act_entry_is_installed_and_names_the_rules_it_still_waits_for) {
  const std::string ligne = thelvane::test::rapport_services_non_installes();
  ASSERT_EQ(ligne.rfind("Services non install", 0), 0u) << ligne;
  for (const char* service :
       {"CommandesFacture.Facture_SaisirActes", "CommandesFacture.Facture_OuvrirFluxActes",
        "Scanner.ModeActesCopie_Lire", "Scanner.ModeActesCopie_Definir",
        "SaisieActes.Acte_AjouterDetailCCAM", "SaisieActes.Acte_AjouterDentsCCAM",
        "SaisieActes.Acte_TauxBase", "SaisieActes.Acte_AjouterDetailsLPP",
        "SaisieActes.EstCodeProduitLPP", "SaisieActes.Acte_AjouterNumerosDent",
        "SaisieActes.EstCodeActg1620", "SaisieActes.Acte_AjusterDebutSoinsDentaires"})
    EXPECT_EQ(ligne.find(service), std::string::npos) << service;
  // The act dialog's callbacks come with the act-entry checks.
  for (const char* service : {"SaisieActes.ActeDlg_Valider", "SaisieActes.ActeDlg_SurCode"})
    EXPECT_NE(ligne.find(service), std::string::npos) << service;
}

}  // namespace
