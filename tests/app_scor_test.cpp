// End to end: the scanned-prescription commands in the headless application. A host program
// asks for the association of a scan (601, "YA") and of an external link (602, "YE") over the
// TCP command server: without the practitioner card both are refused with "Carte CPS non lue",
// titled "SCOR", instead of being unavailable. The SCOR mode and configuration dialogs (604,
// 605) of the menu are answered by title from THELVANE_DIALOGUES and their keys read back from
// the main profile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;

TEST(ApplicationSCOR, a_host_asks_for_both_associations_and_is_refused_without_the_cps_card) {
  thelvane::test::ApplicationEnService application({"Tables", "FSE", "Lots", "B2", "ARL", "PJ"});
  application.dossier().profil(
      "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
      "Serveur_port=" + std::to_string(application.port()) + "\r\n"
      "[R\xE9pertoires]\r\nInterface=" + application.chemin("") + "\r\nPJ=" +
      application.chemin("PJ") + "\r\n[Terminal]\r\nAnalyse=O\r\n");
  application.demarrer();
  thelvane::test::ClientBoucleLocale hote(application.port(), 30s, 30s);
  for (const char* requete : {"EXEC://cYA", "EXEC://cYE000000017"}) {
    const std::string reponse = hote.demander(requete);
    EXPECT_NE(reponse.find("Carte CPS non lue"), std::string::npos) << requete << ": " << reponse;
    EXPECT_EQ(reponse.find("non disponible"), std::string::npos) << requete << ": " << reponse;
  }
  const std::string analyse = contenu_ou_vide(application.chemin("Analyse.txt"));
  EXPECT_EQ(analyse.find("LotPJ.SCANORDO_Ecrire"), std::string::npos) << analyse;
  EXPECT_FALSE(thelvane::test::existe(application.chemin("PJ/Numero.rpj")))
      << "a refused command takes no attachment number";
}

void envoyer(int entree, const std::string& ligne) {
  const std::string texte = ligne + "\n";
  ASSERT_EQ(write(entree, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
}

TEST(ApplicationSCOR, the_mode_and_configuration_dialogs_record_their_settings) {
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n[Terminal]\r\n"
                 "Analyse=O\r\n[PS]\r\nRegion=11\r\n");
  thelvane::test::ecrire_fichier(
      dossier.chemin("Tables/Codesreg.tab"),
      thelvane::test::lire_fichier(thelvane::test::dossier_sources() + "/fixtures/tab/Codesreg.tab"));
  setenv("THELVANE_DIALOGUES",
         "Définir le mode de fonctionnement SCOR|600=1|OK\n"
         "Paramétrer la configuration SCOR|500=Pays de la Loire|700=300|OK\n",
         1);
  setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  unsetenv("THELVANE_DIALOGUES");
  unsetenv("THELVANE_DELAI_DIALOGUE");
  ASSERT_GT(d.pid, 0) << d.echec;
  const std::string sortie = dossier.chemin("sortie.txt");
  for (const char* commande : {"604", "605"}) {
    envoyer(d.entree, commande);
    ASSERT_TRUE(thelvane::test::attendre_texte(
        sortie, std::string(">> KOB_Command fin : id=") + commande))
        << contenu_ou_vide(sortie);
  }
  envoyer(d.entree, "quitter");
  EXPECT_EQ(thelvane::test::terminaison(d.pid), 0);
  close(d.entree);

  const std::string profil = contenu_ou_vide(dossier.chemin("ThelvaneOSX.ini"));
  for (const char* ligne : {"Automatique=O", "TailleMaxPJ=300", "Region=52"})
    EXPECT_NE(profil.find(ligne), std::string::npos) << ligne << "\n" << profil;
  EXPECT_EQ(contenu_ou_vide(sortie).find("non disponible dans cette version"), std::string::npos);
}

}  // namespace
