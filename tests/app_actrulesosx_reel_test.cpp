// End to end: the headless application started on a generated application folder whose "lib"
// folder holds the built act-coding framework actrulesosx with its siblings, the test norm in
// "Tables" and a korum.ini whose working folder is empty.
// The framework answers its initialisation with the warning 0xF6F1, its referential loaded: the
// application takes it as loaded, keeps its handle (its trace start goes through it) and starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::attendre_texte;
using thelvane::test::contenu_ou_vide;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
using thelvane::test::terminaison;

// The application folder: the bundle, the working directories the installation check wants,
// "lib" with the frameworks (kobosx among them, by which the application knows that its own
// folder holds them; it is not loaded here), the norm in "Tables", korum.ini beside the profile
// with an empty working folder. The profile loads the act-coding framework alone and starts its
// traces with "traces" as the trace file setting, whose log4crc.xml routes the framework's
// category to "traces/VOD.log".
class DossierActrulesosx : public thelvane::test::DossierApplication {
 public:
  DossierActrulesosx()
      : thelvane::test::DossierApplication({"Tables", "FSE", "Lots", "B2", "ARL", "lib", "traces"}) {
    const std::string sortie = thelvane::test::dossier_sortie(), lib = chemin("lib");
    for (const char* nom : {"actrulesosx", "sessionosx", "kobcommonosx", "kobosx"}) {
      creer_dossiers(lib + "/" + nom + ".framework");
      fs::create_symlink(sortie + "/lib/" + nom + ".framework/" + nom, lib + "/" + nom + ".framework/" + nom);
    }
    ecrire_fichier(chemin("Tables/table_v2.vod"),
                   lire_fichier(thelvane::test::dossier_fixtures() + "/vod/norme/table_v2.vod"));
    ecrire_fichier(chemin("korum.ini"), "[commun]\r\nRepertoireTravail=\r\n[VOD]\r\nrepertoiretable=" +
                                            chemin("Tables") + "\r\n");
    ecrire_fichier(chemin("traces/log4crc.xml"),
                   "<?xml version=\"1.0\"?>\n<log4c>\n"
                   "  <category name=\"VOD\" priority=\"DEBUG\" appender=\"" +
                       chemin("traces/VOD.log") + "\"/>\n  <appender name=\"" + chemin("traces/VOD.log") +
                       "\" type=\"stream\" layout=\"basic\"/>\n</log4c>\n");
    profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=O\r\nZUV_lib=N\r\nTraceVODNiveau=1\r\n"
           "TraceVODFichier=" +
           chemin("traces") + "\r\n[Terminal]\r\nAnalyse=O\r\n");
  }
};

TEST(ApplicationActrulesosx, loads_the_act_coding_framework_with_an_empty_working_folder_and_starts) {
  DossierActrulesosx dossier;
  const thelvane::test::Demarrage demarrage = thelvane::test::demarrer_application(dossier);
  ASSERT_TRUE(demarrage.echec.empty()) << demarrage.echec;
  const pid_t pid = demarrage.pid;
  const int entree = demarrage.entree;
  const std::string sortie = dossier.chemin("sortie.txt");
  const std::string analyse = contenu_ou_vide(dossier.chemin("Analyse.txt"));
  EXPECT_NE(analyse.find("Chargement de " + dossier.chemin("lib/actrulesosx.framework/actrulesosx")),
            std::string::npos)
      << analyse;
  EXPECT_NE(analyse.find("Avertissement VOD_InitLIB2(" + dossier.chemin("korum.ini") + ") = F6F1\n"),
            std::string::npos)
      << analyse;
  EXPECT_FALSE(thelvane::test::analyse_signale_erreur(analyse)) << analyse;
  EXPECT_EQ(contenu_ou_vide(sortie).find("Fournitures non int\xE8gres"), std::string::npos)
      << contenu_ou_vide(sortie);
  // The handle was kept: the application's trace start through it (its trace file setting read
  // as the framework's trace configuration folder) wrote the framework's lines.
  EXPECT_TRUE(attendre_texte(dossier.chemin("traces/VOD.log"), "VOD_InitTrace << OUT"))
      << contenu_ou_vide(dossier.chemin("traces/VOD.log"));

  const std::string quitter = "quitter\n";
  EXPECT_EQ(write(entree, quitter.data(), quitter.size()), static_cast<ssize_t>(quitter.size()));
  EXPECT_EQ(terminaison(pid), 0) << contenu_ou_vide(sortie);
  close(entree);
  EXPECT_NE(contenu_ou_vide(sortie).find("App Terminating..."), std::string::npos) << contenu_ou_vide(sortie);
}

}  // namespace
