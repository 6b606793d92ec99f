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
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                 "[R\xE9pertoires]\r\nInterface=" + dossier.chemin("Interf") +
                 "\r\n[Terminal]\r\nAnalyse=O\r\n");
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ASSERT_GT(d.pid, 0) << d.echec;
  thelvane::test::arreter_application(d.pid);
  const std::string analyse = thelvane::test::contenu_ou_vide(dossier.chemin("Analyse.txt"));
  const std::size_t rapport = analyse.find("Services non install");
  ASSERT_NE(rapport, std::string::npos) << analyse;
  const std::string ligne = analyse.substr(rapport, analyse.find('\n', rapport) - rapport);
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
