// End to end: the headless application started on a generated application folder whose "lib"
// folder holds the built kobosx and its siblings, with a korum.ini naming an installation of the
// test norm. At its initialisation kobosx asks the card management for the versions of four of
// its components and writes each answer of status 0 as a component version file of korum.ini's
// working directory: the two items that the card management answers without a value
// ("VER_SCARDSRV_VISTA", "VER_SMCLIB") give the files 217.adm and 218.adm, empty.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "application_test.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

namespace {

using thelvane::test::contenu_ou_vide;
using thelvane::test::terminaison;

class DossierKobosx : public thelvane::test::DossierApplication {
 public:
  DossierKobosx()
      : thelvane::test::DossierApplication({"Tables", "FSE", "Lots", "B2", "ARL", "lib",
                                            "travail", "mgc"}) {
    thelvane::test::installer_kobosx(*this);
    thelvane::test::installer_module_pkcs11(chemin("racine"));
    profil(
        "[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
        "[Terminal]\r\nAnalyse=O\r\n");
  }
};

// The size of a file, -1 when there is none.
long long taille(const std::string& fichier) {
  struct stat etat {};
  return ::stat(fichier.c_str(), &etat) == 0 && S_ISREG(etat.st_mode) ? etat.st_size : -1;
}

TEST(ComposantsGestionCartes, the_card_managements_items_of_status_0_are_written_empty_or_not) {
  DossierKobosx dossier;
  const thelvane::test::Demarrage demarrage = thelvane::test::demarrer_application(dossier);
  ASSERT_TRUE(demarrage.echec.empty()) << demarrage.echec;
  const std::string analyse = contenu_ou_vide(dossier.chemin("Analyse.txt"));
  EXPECT_FALSE(thelvane::test::analyse_signale_erreur(analyse)) << analyse;

  // Written by the initialisation, before the application's worker runs.
  const std::string travail = dossier.chemin("travail");
  EXPECT_EQ(contenu_ou_vide(travail + "/44.adm"), "0812");
  EXPECT_EQ(taille(travail + "/217.adm"), 0);
  EXPECT_EQ(taille(travail + "/218.adm"), 0);

  const std::string quitter = "quitter\n";
  EXPECT_EQ(write(demarrage.entree, quitter.data(), quitter.size()),
            static_cast<ssize_t>(quitter.size()));
  EXPECT_EQ(terminaison(demarrage.pid), 0);
  close(demarrage.entree);
}

}  // namespace
