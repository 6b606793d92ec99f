// Installation of received updates: tables and conventions to the updates folder, packages
// unpacked where their name sends them, hostile packages refused whole. Packages are made by
// python3's tarfile, not by our archive writer.
#include "mises_a_jour_recues.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "racine_lots_test.h"

namespace {

using thelvane::test::boites_vues;
using thelvane::test::RacineLots;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// A gzip tar written by python3: `entrees` is python code adding members to `t`.
void paquet(const std::string& chemin, const std::string& entrees) {
  const std::string script =
      "import tarfile,io,sys\n"
      "def f(t,n,d):\n"
      "  i=tarfile.TarInfo(n); i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
      "t=tarfile.open(sys.argv[1],'w:gz')\n" +
      entrees + "\nt.close()\n";
  std::string sortie;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(script) + " " +
                                  entre_apostrophes(chemin),
                              &sortie),
            0)
      << sortie;
}

struct MisesAJourRecues : RacineLots {
  std::string arl() const { return racine / "ARL"; }
  std::string maj() const { return racine / "MAJ"; }
  std::string ob() const { return racine / "OB"; }
  void SetUp() override {
    RacineLots::SetUp();
    creer_dossiers(arl());
  }
};

TEST_F(MisesAJourRecues, each_file_goes_where_its_name_sends_it_and_leaves_the_reception) {
  ecrire_fichier(arl() + "/Conv.csv", "a;b\r\n");
  ecrire_fichier(arl() + "/Table1.tab", "x,1\r\n");
  ecrire_fichier(maj() + "/Table1.tab", "ancienne\r\n");
  paquet(arl() + "/OB_2.qez", "f(t,'carte.ini',b'ob')");
  paquet(arl() + "/FSE_1.qez", "f(t,'facture.txt',b'fse')");
  paquet(arl() + "/Prog.qez", "f(t,'prog.bin',b'maj')");
  ASSERT_EQ(MAJ_InstallerFichiersRecus(0), 0);

  EXPECT_EQ(lire_fichier(maj() + "/Conv.csv"), "a;b\r\n");
  EXPECT_EQ(lire_fichier(maj() + "/Table1.tab"), "x,1\r\n");  // replaced without question
  EXPECT_EQ(lire_fichier(ob() + "/carte.ini"), "ob");          // not also in MAJ
  EXPECT_FALSE(existe(maj() + "/carte.ini"));
  EXPECT_EQ(lire_fichier(fse() + "/facture.txt"), "fse");
  EXPECT_EQ(lire_fichier(maj() + "/prog.bin"), "maj");
  for (const char* n : {"Conv.csv", "Table1.tab", "OB_2.qez", "FSE_1.qez", "Prog.qez"})
    EXPECT_FALSE(existe(arl() + "/" + n)) << n;
  // No temporary folder or tar left beside the destinations.
  std::string liste;
  executer_commande("ls -A " + entre_apostrophes(maj()) + " " + entre_apostrophes(ob()), &liste);
  EXPECT_EQ(liste.find(".paquet"), std::string::npos) << liste;
  EXPECT_EQ(liste.find(".tar"), std::string::npos) << liste;

  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].texte,
            "Des conventions et/ou regroupements norm\xE9s ont \xE9t\xE9 re\xE7us et peuvent "
            "\xEAtre import\xE9s en utilisant la commande correspondante");
  EXPECT_EQ(boites_vues()[0].titre,
            "Des fichiers de mise \xE0 jour sont disponibles sur le poste de travail");

  // The message comes back at every reception while a convention waits in the updates folder.
  ASSERT_EQ(MAJ_InstallerFichiersRecus(0), 0);
  EXPECT_EQ(boites_vues().size(), 2u);
}

TEST_F(MisesAJourRecues, a_hostile_package_installs_nothing) {
  struct Cas {
    const char* nom;
    const char* entrees;
  };
  const Cas cas[] = {
      {"point_point", "f(t,'bon.txt',b'1'); f(t,'../x',b'evil')"},
      {"absolu", "f(t,'bon.txt',b'1'); f(t,'/tmp/evil_h80',b'evil')"},
      {"lien", "f(t,'bon.txt',b'1'); i=tarfile.TarInfo('l'); i.type=tarfile.SYMTYPE; "
               "i.linkname='/etc/passwd'; t.addfile(i)"},
      {"lien_dur", "f(t,'bon.txt',b'1'); i=tarfile.TarInfo('h'); i.type=tarfile.LNKTYPE; "
                   "i.linkname='bon.txt'; t.addfile(i)"},
      {"peripherique", "f(t,'bon.txt',b'1'); i=tarfile.TarInfo('d'); i.type=tarfile.CHRTYPE; "
                       "t.addfile(i)"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    paquet(arl() + "/" + c.nom + ".qez", c.entrees);
    ASSERT_EQ(MAJ_InstallerFichiersRecus(0), 0);
    EXPECT_FALSE(existe(maj() + "/bon.txt"));
    EXPECT_FALSE(existe(racine / "x"));
    EXPECT_FALSE(existe(arl() + "/" + c.nom + ".qez"));  // taken out of the reception all the same
  }
  EXPECT_FALSE(existe("/tmp/evil_h80"));
  // Not a gzip tar, and a link in the reception directory standing for a package.
  ecrire_fichier(arl() + "/brut.qez", "pas une archive");
  paquet(racine / "ailleurs.tgz", "f(t,'bon.txt',b'1')");
  ASSERT_EQ(::symlink((racine / "ailleurs.tgz").c_str(), (arl() + "/lien.qez").c_str()), 0);
  ASSERT_EQ(MAJ_InstallerFichiersRecus(0), 0);
  EXPECT_FALSE(existe(maj() + "/bon.txt"));
  EXPECT_TRUE(boites_vues().empty());
}

}  // namespace
