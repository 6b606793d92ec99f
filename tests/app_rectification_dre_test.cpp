// End to end: command 63 (re-read a sent DRE to rectify it), which has no host letter, typed on
// the running application's input as a menu item stores it: it runs the rectifying re-read,
// never "non disponible", and without both cards read it asks for them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

using thelvane::test::contenu_ou_vide;

TEST(ApplicationRectificationDRE, command_63_runs_the_rectifying_re_read_from_the_menu) {
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                 "[Terminal]\r\nAnalyse=O\r\n");
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ASSERT_GT(d.pid, 0) << d.echec;
  const std::string sortie = dossier.chemin("sortie.txt");
  for (const std::string ligne : {"63\n", "quitter\n"}) {
    ASSERT_EQ(write(d.entree, ligne.data(), ligne.size()), static_cast<ssize_t>(ligne.size()));
    if (ligne == "63\n") {
      ASSERT_TRUE(thelvane::test::attendre_texte(sortie, ">> KOB_Command fin : id=63"))
          << contenu_ou_vide(sortie);
    }
  }
  EXPECT_EQ(thelvane::test::terminaison(d.pid), 0);
  close(d.entree);
  const std::string texte = contenu_ou_vide(sortie) + contenu_ou_vide(dossier.chemin("Analyse.txt"));
  EXPECT_EQ(texte.find("non disponible dans cette version"), std::string::npos) << texte;
  EXPECT_NE(texte.find("Il faut lire les deux cartes"), std::string::npos) << texte;
}

}  // namespace
