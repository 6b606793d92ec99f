#include "restauration_archive.h"

#include <gtest/gtest.h>

#include <string>

#include "dossiers.h"
#include "fichiers_memoire.h"
#include "support_test.h"
#include "tar_test.h"

namespace {

using namespace thelvane::test;

TEST(RestaurationArchive, TheFileComesBackFromTheSecondOfThreeArchives) {
  FichiersMemoire_ReinitialiserPourTests();
  DossierTemporaire d;
  const std::string fin(1024, '\0');
  ecrire_fichier(d / "a1.tar", entree_tar("File000000001.hif", "un") + fin);
  ecrire_fichier(d / "a2.tar", entree_tar("File000000002.hif", "[2]\r\nType=K\r\n") + fin);
  ecrire_fichier(d / "a3.tar", entree_tar("File000000002.hif", "autre") + fin);
  Archive_DefinirRestauration(d.chemin().c_str(), "File000000002.hif");
  int ouvertes = 0;
  for (const char* a : {"a1.tar", "a2.tar", "a3.tar"}) {
    ++ouvertes;
    if (Archive_RestaurerFichier(a) == 1) break;
  }
  EXPECT_EQ(ouvertes, 2);
  EXPECT_EQ(Archive_CompteurRestauration(), 2);
  EXPECT_EQ(lire_fichier(d / "File000000002.hif"), "[2]\r\nType=K\r\n");
  // Its entry is marked deleted; the third archive was never opened.
  EXPECT_NE(lire_fichier(d / "a2.tar").find("File000000002.hif~"), std::string::npos);
  EXPECT_EQ(lire_fichier(d / "a3.tar").find("~"), std::string::npos);
  EXPECT_EQ(Archive_RestaurerFichier("absente.tar"), 0);
  FichiersMemoire_ReinitialiserPourTests();
}

TEST(RestaurationArchive, AnEntryNotRestoredWholeStaysInItsArchive) {
  // The restored file is the only copy of the invoice index: its entry is marked deleted only
  // once the file is written whole, so that a restoration stopped by a full disk can be made
  // again.
  FichiersMemoire_ReinitialiserPourTests();
  DossierTemporaire d;
  const std::string archive = entree_tar("File000000002.hif", std::string(5000, 'k'));
  ecrire_fichier(d / "a1.tar", archive);
  Archive_DefinirRestauration(d.chemin().c_str(), "File000000002.hif");
  {
    const TailleFichierLimitee disque_plein(1024);
    EXPECT_EQ(Archive_RestaurerFichier("a1.tar"), 1);
  }
  EXPECT_FALSE(existe(d / "File000000002.hif"));
  EXPECT_TRUE(lire_fichier(d / "a1.tar") == archive);

  EXPECT_EQ(Archive_RestaurerFichier("a1.tar"), 1);
  EXPECT_TRUE(lire_fichier(d / "File000000002.hif") == std::string(5000, 'k'));
  EXPECT_NE(lire_fichier(d / "a1.tar").find("File000000002.hif~"), std::string::npos);
  FichiersMemoire_ReinitialiserPourTests();
}

}  // namespace
