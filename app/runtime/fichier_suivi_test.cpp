#include "fichier_suivi.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "horloge.h"
#include "support_test.h"

namespace {

using thelvane::runtime::horloge_remplacer;
using thelvane::runtime::Instant;
using thelvane::runtime::TextesSuivis;
using thelvane::test::ecrire_fichier;

// The clock a minute ahead: every file written by the test counts as settled, so that what is
// read from it is kept.
Instant plus_tard() { return {static_cast<int64_t>(std::time(nullptr)) + 60, 0}; }

struct FichierSuivi : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  void TearDown() override { horloge_remplacer(nullptr); }
};

TEST_F(FichierSuivi, UnFichierChangeEstLuDeNouveauMemeGardeEnMemoire) {
  horloge_remplacer(plus_tard);
  TextesSuivis textes(1024, 4);
  const std::string chemin = dossier / "Entete_HTTP.par";
  ecrire_fichier(chemin, "A: 1");
  // Written an hour ago, as a file kept in memory is: the rewrite below then changes its times
  // whatever the resolution of the file system's clock (a whole tick of it on many).
  const timeval heure_avant[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimes(chemin.c_str(), heure_avant), 0);
  EXPECT_EQ(textes.lire(chemin), "A: 1");
  EXPECT_EQ(textes.lire(chemin), "A: 1");
  // Same size, rewritten in place; then replaced by another file; then removed.
  ecrire_fichier(chemin, "B: 2");
  EXPECT_EQ(textes.lire(chemin), "B: 2");
  const std::string autre = dossier / "autre";
  ecrire_fichier(autre, "C: 3");
  ASSERT_EQ(std::rename(autre.c_str(), chemin.c_str()), 0);
  EXPECT_EQ(textes.lire(chemin), "C: 3");
  ASSERT_EQ(::unlink(chemin.c_str()), 0);
  EXPECT_EQ(textes.lire(chemin), std::nullopt);
}

TEST_F(FichierSuivi, UnFichierRecentEstReluAChaqueDemande) {
  // With the real clock the file has just been written: a change in the same clock tick keeps
  // size and times, so nothing read from it is kept.
  TextesSuivis textes(1024, 4);
  const std::string chemin = dossier / "page.htm";
  ecrire_fichier(chemin, "un");
  EXPECT_EQ(textes.lire(chemin), "un");
  FILE* f = std::fopen(chemin.c_str(), "r+");
  ASSERT_NE(f, nullptr);
  std::fputs("du", f);
  std::fclose(f);
  EXPECT_EQ(textes.lire(chemin), "du");
}

TEST_F(FichierSuivi, SeulsLesFichiersReguliersSontLus) {
  horloge_remplacer(plus_tard);
  TextesSuivis textes(4, 4);
  EXPECT_EQ(textes.lire(dossier.chemin()), std::nullopt);
  EXPECT_EQ(textes.lire(dossier / "absent"), std::nullopt);
  // A file beyond the size kept is still read whole, every time.
  const std::string grand = dossier / "grand";
  ecrire_fichier(grand, "0123456789");
  EXPECT_EQ(textes.lire(grand), "0123456789");
  ecrire_fichier(grand, "abcdefghij");
  EXPECT_EQ(textes.lire(grand), "abcdefghij");
}

}  // namespace
