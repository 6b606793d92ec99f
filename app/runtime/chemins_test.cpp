/*
 * Checks the path operations against a temporary folder that plays the application folder. A test
 * writes a main profile with `profil`, calls an operation and compares the text it leaves in a
 * buffer or returns, mostly from tables of cases. Profile values and kept directories outlive a
 * call, so the fixture resets both before and after a test. Files are created where the result
 * depends on their existence, and beside the folder to show that a name cannot reach out of it.
 */
#include "chemins.h"

#include <gtest/gtest.h>

#include <string>

#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

using namespace thelvane::cp1252;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;

namespace {

// A temporary application folder whose main profile holds the given "Répertoires" and "PS" lines.
class Chemins : public ::testing::Test {
 protected:
  // The fixture's folder is given without a final "/", while `app_` carries one, so expected paths
  // are written as `app_` + name.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    app_ = dossier_.chemin() + "/";
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override {
    Ini_ReinitialiserPourTests();
    RepertoireCharge_ReinitialiserPourTests();
  }

  // Rewrites the whole profile, so a key that is not passed is absent. The "[PS]" header follows
  // `repertoires` directly, so a non-empty argument must end with its own "\r\n", or the header
  // would be glued to the last value. The section name is written in Windows-1252, as the accented
  // keys in the tables are.
  void profil(const std::string& repertoires, const std::string& ps = "") {
    Ini_ReinitialiserPourTests();
    ecrire_fichier(app_ + "ThelvaneOSX.ini", std::string("[") + "Répertoires"_w1252.c_str() +
                                                 "]\r\n" + repertoires + "[PS]\r\n" + ps);
  }

  static std::string repertoire(const char* cle, const char* nom) {
    char tampon[1024];
    Chemin_Repertoire(cle, nom, tampon, sizeof tampon);
    return tampon;
  }

  DossierTemporaire dossier_;
  std::string app_;
};

TEST_F(Chemins, the_main_profile_lies_beside_the_bundle) {
  EXPECT_EQ(Chemin_ProfilPrincipal(), app_ + "ThelvaneOSX.ini");
  EXPECT_EQ(Chemin_DossierProfil("Praticien.par"), app_ + "Praticien.par");
}

TEST_F(Chemins, interface_directory_rules) {
  struct Cas {
    std::string valeur;  // empty: key absent
    std::string repertoire;
    std::string fichier;
  };
  const std::string tmp = dossier_.chemin();
  // For "~" the directory keeps the "/" of the application folder once the "~" is gone, yet the
  // file path has a single "/" before "a.par".
  const Cas cas[] = {
      {"", tmp, tmp + "/a.par"},
      {"~", tmp + "/", tmp + "/a.par"},
      {tmp + "/Inter/", tmp + "/Inter", tmp + "/Inter/a.par"},
      {tmp + "/Echange~", tmp + "/Echange", tmp + "/Echange/a.par"},
  };
  // An empty `valeur` writes no Interface line at all, which tests the default rather than a key
  // with an empty value.
  for (const Cas& c : cas) {
    profil(c.valeur.empty() ? "" : "Interface=" + c.valeur + "\r\n");
    char tampon[1024];
    Chemin_RepertoireInterface(tampon, sizeof tampon);
    EXPECT_EQ(tampon, c.repertoire) << c.valeur;
    Chemin_FichierInterface("a.par", tampon, sizeof tampon);
    EXPECT_EQ(tampon, c.fichier) << c.valeur;
  }
  EXPECT_TRUE(existe(tmp + "/Echange"));  // a final "~" creates the folder
}

TEST_F(Chemins, a_name_that_is_not_a_file_name_or_leaves_the_folder_gives_question_marks) {
  profil("");
  const std::string tmp = dossier_.chemin();
  // "./x" and "a*b" hold no ".." and would not leave the folder; they are refused because they are
  // not valid file names, a separate condition.
  for (const char* nom : {"./x", "../x", "..", "a/..", "/etc/passwd", "a*b"}) {
    char tampon[1024];
    Chemin_FichierInterface(nom, tampon, sizeof tampon);
    EXPECT_EQ(tampon, tmp + "/???") << nom;
    EXPECT_EQ(repertoire("Tables", nom), app_ + "Tables/???") << nom;
  }
  // A sub-folder is accepted in a working directory, since the name still stays below it.
  EXPECT_EQ(repertoire("Tables", "sous/t.tab"), app_ + "Tables/sous/t.tab");
}

TEST_F(Chemins, working_directory_rules) {
  const std::string tmp = dossier_.chemin();
  struct Cas {
    std::string repertoires;
    std::string ps;
    const char* cle;
    std::string attendu;
  };
  const std::string id = "Identifiant=12345678\r\n";
  const Cas cas[] = {
      {"", id, "Fichiers", app_ + "B2/f"},
      {"Fichiers=#\r\n", id, "Fichiers", app_ + "B2/12345678/f"},
      {"FSE=" + tmp + "/FSE/#\r\n", id, "FSE", tmp + "/FSE/12345678/f"},
      {"FSE=" + tmp + "/FSE/#\r\n", "Identifiant=\r\nIdentifiant_Compte=87654321\r\n", "FSE",
       tmp + "/FSE/87654321/f"},
      {"FSE=" + tmp + "/FSE/#\r\n", "Identifiant=123456789X\r\n", "FSE", tmp + "/FSE/12345678/f"},
      {"FSE=" + tmp + "/FSE/#\r\n", "Identifiant=../../x\r\n", "FSE", tmp + "/FSE/" + "???" + "/f"},
      {"", id, "Fond", app_ + "f"},
      {"Fond=#\r\n", id, "Fond", app_ + "Fond/12345678/f"},
      {"", id, "Simulateur", app_ + "Simu/f"},
      {"", id, "Mises_a_jour", app_ + "MAJ/f"},
      {"", id, "Lots", app_ + "Lots/f"},
      {"Lots=#\r\n", id, "Lots", app_ + "Lots/12345678/f"},
      {std::string("Paramètres"_w1252.c_str()) + "=" + tmp + "/P/\r\n", id,
       "Paramètres"_w1252.c_str(), tmp + "/P/f"},
      {"", id, "Paramètres"_w1252.c_str(), app_ + "Params/f"},
      {"", id, "../../etc", app_ + "???" + "/f"},
  };
  for (const Cas& c : cas) {
    profil(c.repertoires, c.ps);
    EXPECT_EQ(repertoire(c.cle, "f"), c.attendu) << c.repertoires << c.ps;
    char tampon[1024];
    Chemin_RepertoireTravail(c.cle, tampon, sizeof tampon);
    // The directory alone plus "/f" must equal the full path, so the two operations are held to
    // the same rules, including Fond, whose default adds no folder.
    EXPECT_EQ(std::string(tampon) + "/f", c.attendu);
  }
}

TEST_F(Chemins, directories_relative_to_the_main_profile) {
  struct Cas {
    std::string repertoires;
    std::string interface_profil;
    std::string logs;
    std::string scripts;
  };
  // A missing final "/" is added ("/s" gives "/s/"), an existing one is not doubled, and a final
  // "~" is dropped.
  const Cas cas[] = {
      {"", app_, app_, app_},
      {"Interface=~\r\nLogs=/l/\r\nScripts=/s\r\n", app_, "/l/", "/s/"},
      {"Interface=/i~\r\nLogs=/l~\r\n", "/i/", "/l/", app_},
  };
  for (const Cas& c : cas) {
    profil(c.repertoires);
    char tampon[1024];
    Chemin_RepertoireInterfaceProfil(tampon, sizeof tampon);
    EXPECT_EQ(tampon, c.interface_profil) << c.repertoires;
    Chemin_RepertoireLogs(tampon, sizeof tampon);
    EXPECT_EQ(tampon, c.logs) << c.repertoires;
    Chemin_RepertoireScripts(tampon, sizeof tampon);
    EXPECT_EQ(tampon, c.scripts) << c.repertoires;
  }
  // The "~" in "/i~" creates nothing here, unlike in `Chemin_RepertoireInterface`.
  EXPECT_FALSE(existe("/i"));
}

TEST_F(Chemins, parameter_files_come_from_the_parameters_directory_when_there) {
  profil("");
  const std::string params = dossier_.chemin() + "/P";
  thelvane::test::creer_dossiers(params);
  EXPECT_EQ(Chemin_ProfilParametres(), app_ + "ThelvaneOSX.ini");  // no directory loaded

  // The kept value ends with "/#", yet the files are later found directly in P, so that ending
  // takes no part in the path.
  RepertoireCharge_Definir("Paramètres"_w1252.c_str(), (params + "/#").c_str());
  EXPECT_EQ(Chemin_ProfilParametres(), app_ + "ThelvaneOSX.ini");  // no Params.par there
  EXPECT_EQ(Chemin_FichierParametres("X.par"), app_ + "X.par");

  ecrire_fichier(params + "/Params.par", "");
  ecrire_fichier(params + "/X.par", "");
  EXPECT_EQ(Chemin_ProfilParametres(), params + "/Params.par");
  EXPECT_EQ(Chemin_FichierParametres("X.par"), params + "/X.par");
  // This name leads back to a file that exists, but its ".." is enough to refuse it.
  EXPECT_EQ(Chemin_FichierParametres("../P/X.par"), app_ + "???");
}

TEST_F(Chemins, interface_files_are_tested_and_deleted_only_inside_the_directory) {
  profil("");
  ecrire_fichier(app_ + "a.par", "x");
  char tampon[1024];
  EXPECT_EQ(Chemin_Interface("a.par", tampon, sizeof tampon), 1);
  EXPECT_EQ(tampon, app_ + "a.par");
  EXPECT_EQ(Chemin_InterfaceBis("b.par", tampon, sizeof tampon), 0);

  // A sibling of the temporary folder, so "../" and its last component would reach it if the name
  // were followed.
  const std::string dehors = dossier_.chemin() + "_dehors";
  ecrire_fichier(dehors, "x");
  const std::string relatif = "../" + dehors.substr(dehors.rfind('/') + 1);
  // The result is 1 although nothing outside is deleted, so the file itself has to be checked.
  EXPECT_EQ(Chemin_SupprimerFichierInterface(relatif.c_str(), tampon, sizeof tampon), 1);
  EXPECT_TRUE(existe(dehors));
  std::remove(dehors.c_str());

  EXPECT_EQ(Chemin_SupprimerFichierInterface("a.par", tampon, sizeof tampon), 1);
  EXPECT_FALSE(existe(app_ + "a.par"));
}

TEST_F(Chemins, safe_names_table) {
  struct Cas {
    const char* nom;
    int relatif;
    int simple;
    int litteral;
  };
  // In these rows a literal name is also simple, and a simple one also relative. "..a" passes all
  // three because its dots are only part of a longer component, while "." stays in its folder but
  // names no file.
  for (const Cas c :
       {Cas{"a.par", 1, 1, 1}, Cas{"a/b", 1, 0, 0}, Cas{"../a", 0, 0, 0}, Cas{"a/../b", 0, 0, 0},
        Cas{"..", 0, 0, 0}, Cas{".", 1, 0, 0}, Cas{"/a", 0, 0, 0}, Cas{"", 0, 0, 0},
        Cas{"a\\b", 1, 0, 0}, Cas{"..a", 1, 1, 1}, Cas{"*.his", 1, 1, 0}, Cas{"File*.hif", 1, 1, 0},
        Cas{"P-00000000?.his", 1, 1, 0}, Cas{"[a].par", 1, 1, 0}, Cas{"a].par", 1, 1, 0},
        Cas{"P-000000011.his", 1, 1, 1}}) {
    EXPECT_EQ(Chemin_NomRelatifSur(c.nom), c.relatif) << c.nom;
    EXPECT_EQ(Chemin_NomSimple(c.nom), c.simple) << c.nom;
    EXPECT_EQ(Chemin_NomLitteral(c.nom), c.litteral) << c.nom;
  }
}

}  // namespace
