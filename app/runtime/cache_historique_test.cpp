/*
 * Runs the cache against real files in a temporary directory, with small listing writers whose
 * output can be predicted. Most checks read the cache back through a text window as one string
 * with "|" between lines, so order, list lines and the final line feed are compared together. The
 * fixture resets the windows, memory files and caching switch around each test, because that state
 * is process-wide.
 */
#include "cache_historique.h"

#include <gtest/gtest.h>

#include <string>

#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

namespace {

using namespace thelvane::test;

// Listing writers of the test: the item's line is its key and "  " + the index name; items
// whose key begins with 'L' have two list lines.
void ligne(int64_t f, const char* cle, const char* index) {
  Fen_AjouterChaine(f, (std::string(cle) + "  " + index).c_str());
}
int32_t liste(int64_t f, const char* cle, const char*, char*, int32_t) {
  // Returning 0 covers items without a list, for which entree stores the item's line alone.
  if (cle[0] != 'L') return 0;
  // The leading line feed follows the one entree adds, leaving a blank line that must not reach
  // the cache: entree keeps only the last 2 lines.
  Fen_AjouterChaine(f, "\n\xFF\x81 1 2 3\n\xFF\x81 4 5");
  return 2;
}

struct CacheHistorique : ::testing::Test {
  DossierTemporaire d;
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(d.chemin().c_str());
    FichiersMemoire_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
    Cache_Activer(1);
    Cache_DefinirEcrivains({ligne, liste, ligne, liste});
  }
  void TearDown() override {
    Cache_DefinirEcrivains({});
    // OffDoesNothing turns caching off, and the switch would otherwise stay off after it.
    Cache_Activer(1);
    FenetresTexte_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
  }
  // A result ending in "|" shows that the text ends with a line feed, since the window's empty
  // open line comes after it.
  std::string texte() {
    Fen_Ouvrir(5);
    Fen_Vider(5);
    Cache_Charger(5, d.chemin().c_str());
    std::string t;
    const int32_t n = Fen_NombreLignes(5);
    // Has to hold the longest line tested, which is 405 characters in ALongLineKeepsItsEntry.
    char l[1024];
    for (int32_t i = 0; i < n; ++i) {
      Fen_LireLigne(5, i, l, sizeof l);
      t += l;
      if (i < n - 1) t += "|";
    }
    Fen_Fermer(5);
    return t;
  }
};

TEST_F(CacheHistorique, OffDoesNothing) {
  Cache_Activer(0);
  EXPECT_EQ(Cache_Creer(d.chemin().c_str()), 0);
  EXPECT_EQ(Cache_Existe(d.chemin().c_str()), 0);
  ecrire_fichier(d / "cache", "A  x\n");
  Fen_Ouvrir(5);
  EXPECT_EQ(Cache_Charger(5, d.chemin().c_str()), 0);
  // An empty window counts one line, so 1 means nothing was loaded although the file exists.
  EXPECT_EQ(Fen_NombreLignes(5), 1);
  Fen_Fermer(5);
}

TEST_F(CacheHistorique, APlainCacheIsScrambledAtItsFirstLoad) {
  ecrire_fichier(d / "cache", "A1  a\nB2  b\n");
  EXPECT_EQ(texte(), "A1  a|B2  b|");
  // The first texte() call rewrote the file, so the next one reads the scrambled form.
  EXPECT_NE(lire_fichier(d / "cache"), "A1  a\nB2  b\n");
  EXPECT_EQ(texte(), "A1  a|B2  b|");
}

TEST_F(CacheHistorique, EntriesAreAddedRemovedAndReplacedWithTheirListLines) {
  const char* r = d.chemin().c_str();
  EXPECT_EQ(Cache_AjouterEntree(r, "i0", "A0"), 2);
  Cache_Creer(r);
  Cache_AjouterEntree(r, "i1", "A1");
  Cache_AjouterEntree(r, "i2", "L2");
  Cache_AjouterEntree(r, "i3", "A3");
  EXPECT_EQ(texte(), "A1  i1|L2  i2|\xFF\x81 1 2 3|\xFF\x81 4 5|A3  i3|");
  // Removing an entry with list lines removes them all and no following entry.
  Cache_SupprimerEntree(r, "L2");
  EXPECT_EQ(texte(), "A1  i1|A3  i3|");
  Cache_AjouterEntree(r, "i4", "L4");
  Cache_MettreAJourEntree(r, "j4", "L4");
  Cache_SupprimerEntreeFichier(r, "A1");
  EXPECT_EQ(texte(), "A3  i3|L4  j4|\xFF\x81 1 2 3|\xFF\x81 4 5|");
  // An absent key changes nothing.
  Cache_SupprimerEntree(r, "ZZ");
  EXPECT_EQ(texte(), "A3  i3|L4  j4|\xFF\x81 1 2 3|\xFF\x81 4 5|");
}

// An entry whose line is longer than 255 bytes (an invoice with a long Info text) is kept whole,
// and found again by its key.
TEST_F(CacheHistorique, ALongLineKeepsItsEntry) {
  const char* r = d.chemin().c_str();
  Cache_Creer(r);
  const std::string long_index(400, 'x');
  Cache_AjouterEntree(r, long_index.c_str(), "A1");
  Cache_AjouterEntree(r, "i2", "A2");
  // The update must find the long line by its key; A1 staying ahead of A2 shows that it was
  // replaced in place.
  Cache_MettreAJourEntree(r, (long_index + "y").c_str(), "A1");
  const std::string t = texte();
  EXPECT_EQ(t, "A1  " + long_index + "y|A2  i2|");
}

// The single old list line of L2 gives way to two new ones, and A3 after it stays. Nothing reaches
// the file before Cache_Fermer, so the final text proves the save as well as the edits.
TEST_F(CacheHistorique, WindowOfACacheAcrossOperations) {
  const char* r = d.chemin().c_str();
  ecrire_fichier(d / "cache", "A1  a\nL2  b\n\xFF\x81 9\nA3  c\n");
  Cache_Ouvrir(2, r);
  Cache_RemplacerLigne(2, "n", "L2");
  Cache_RemplacerLigne(2, "n", "Z9");  // absent: appended at the end
  Cache_SupprimerLigne(2, "A1");
  Cache_AjouterLigne(2, "x", "A5");
  Cache_Fermer(2, r);
  EXPECT_EQ(texte(), "L2  n|\xFF\x81 1 2 3|\xFF\x81 4 5|A3  c|Z9  n|A5  x|");
}

TEST_F(CacheHistorique, ValidityMark) {
  const char* r = d.chemin().c_str();
  EXPECT_EQ(Cache_NonValide(r), 1);
  Cache_MarquerValide(0, r);
  // No identifier is set here, so the default is written.
  EXPECT_EQ(lire_fichier(d / "cacheval"), "NEANT");
  EXPECT_EQ(Cache_NonValide(r), 0);
  Cache_MarquerValide(1, r);
  EXPECT_EQ(Cache_NonValide(r), 1);
}

}  // namespace
