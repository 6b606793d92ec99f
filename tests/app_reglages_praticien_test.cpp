// End to end: the practitioner's settings commands of the menu (34 tiers-payant, 834 ACS) show
// their dialogs in the headless application, answered by title from THELVANE_DIALOGUES, and
// what they record is read back from the main profile at the end; the commands that need the
// practitioner card (126, 36, 734) refuse without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

using thelvane::test::contenu_ou_vide;

void envoyer(int entree, const std::string& ligne) {
  const std::string texte = ligne + "\n";
  ASSERT_EQ(write(entree, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
}

TEST(ApplicationReglagesPraticien, tiers_payant_and_acs_are_recorded_and_card_commands_refused) {
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n[Terminal]\r\n"
                 "Analyse=O\r\n[Remboursement]\r\nTiers_payant_partie_obligatoire=N\r\n");
  const std::string dialogues =
      "Définir les valeurs par défaut du tiers payant|600=1|601=0|OK\n"
      "Définir les paramètres de l'ACS|600=1|601=0|OK\n";
  setenv("THELVANE_DIALOGUES", dialogues.c_str(), 1);
  setenv("THELVANE_DELAI_DIALOGUE", "2", 1);
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  unsetenv("THELVANE_DIALOGUES");
  unsetenv("THELVANE_DELAI_DIALOGUE");
  ASSERT_GT(d.pid, 0) << d.echec;
  const std::string sortie = dossier.chemin("sortie.txt");
  for (const char* commande : {"34", "834", "126", "36", "734"}) {
    envoyer(d.entree, commande);
    ASSERT_TRUE(thelvane::test::attendre_texte(
        sortie, std::string(">> KOB_Command fin : id=") + commande))
        << contenu_ou_vide(sortie);
  }
  envoyer(d.entree, "quitter");
  EXPECT_EQ(thelvane::test::terminaison(d.pid), 0);
  close(d.entree);

  const std::string profil = contenu_ou_vide(dossier.chemin("ThelvaneOSX.ini"));
  for (const char* ligne : {"Tiers_payant_partie_obligatoire=O",
                            "Tiers_payant_partie_compl\xE9mentaire=N", "ACS_AMC_classique=N"})
    EXPECT_NE(profil.find(ligne), std::string::npos) << ligne << "\n" << profil;
  const std::string texte = contenu_ou_vide(sortie);
  std::size_t refus = 0;
  for (std::size_t p = texte.find("Carte CPS non lue"); p != std::string::npos;
       p = texte.find("Carte CPS non lue", p + 1))
    ++refus;
  EXPECT_GE(refus, 3u) << texte;
  EXPECT_EQ(texte.find("non disponible dans cette version"), std::string::npos) << texte;
}

}  // namespace
