// End to end: the headless application loading the built kobosx with a korum.ini that names a
// call-sequence trace file. The sessions library, started by kobosx's initialisation, writes its
// lines into that file as kobosx does, but never through a link put in its place: the file the
// link leads to is left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "application_test.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

namespace {

using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;

// The application folder with the real kobosx (see app_kobosx_reel_test.cpp), its call-sequence
// trace named "cinematique.txt".
class DossierKobosx : public thelvane::test::DossierApplication {
 public:
  DossierKobosx()
      : thelvane::test::DossierApplication({"Tables", "FSE", "Lots", "B2", "ARL", "lib",
                                            "travail", "mgc"}) {
    thelvane::test::installer_kobosx(*this, chemin("cinematique.txt"));
    thelvane::test::installer_module_pkcs11(chemin("racine"));
    profil(
        "[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
        "[Terminal]\r\nAnalyse=O\r\n");
  }
};

TEST(TraceSessionsLien, the_sessions_trace_is_never_written_through_a_link) {
  for (const bool lien : {false, true}) {
    SCOPED_TRACE(lien ? "trace file a link" : "trace file a plain file");
    DossierKobosx dossier;
    const std::string trace = dossier.chemin("cinematique.txt");
    const std::string cible = dossier.chemin("ailleurs.txt");
    const std::string avant = "contenu d'un autre fichier\n";
    ecrire_fichier(cible, avant);
    if (lien) ASSERT_EQ(symlink(cible.c_str(), trace.c_str()), 0);
    const thelvane::test::Demarrage demarrage = thelvane::test::demarrer_application(dossier);
    ASSERT_TRUE(demarrage.echec.empty()) << demarrage.echec;
    close(demarrage.entree);
    thelvane::test::arreter_application(demarrage.pid);
    if (!lien) {
      // The sessions library's own lines are there beside kobosx's.
      const std::string lignes = contenu_ou_vide(trace);
      EXPECT_NE(lignes.find("\tFIN  \tKOB_InitLIB2\n"), std::string::npos) << lignes;
      EXPECT_NE(lignes.find("\tSGD_"), std::string::npos) << lignes;
      EXPECT_EQ(contenu_ou_vide(cible), avant);
    } else {
      EXPECT_EQ(contenu_ou_vide(cible), avant);
      struct stat s {};
      ASSERT_EQ(lstat(trace.c_str(), &s), 0);
      EXPECT_TRUE(S_ISLNK(s.st_mode));
    }
  }
}

}  // namespace
