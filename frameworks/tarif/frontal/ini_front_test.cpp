// The front's own reader of korum.ini, without its siblings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "etat_frontal.h"
#include "support_test.h"

namespace thelvane::tarif::frontal {
namespace {

TEST(LectureIniFront, FindsSectionsAndKeysWhateverTheirCaseAndBlanks) {
  thelvane::test::DossierTemporaire dossier;
  const std::string chemin = dossier / "korum.ini";
  thelvane::test::ecrire_fichier(chemin,
                                 "[Commun]\r\nRepertoireTravailX=/non\r\n  RepertoireTravail \t=  /travail  \r\n"
                                 "[ZUV]\nrepertoiretable==/tables\n[autre]\nactivationtraceslog4c=1\n"
                                 "[commun]\nactivationtraceslog4c=0\n" +
                                     std::string("[zuv]\ntailleruntime=") + std::string(600, '9') + "\n");
  std::FILE* f = std::fopen(chemin.c_str(), "r");
  ASSERT_NE(f, nullptr);
  struct Cas {
    const char* section;
    const char* cle;
    const char* attendu;
  } cas[] = {
      {"commun", "repertoiretravail", "/travail"},     // a longer key before it does not match
      {"zuv", "repertoiretable", "/tables"},           // leading "=" of the value removed
      {"commun", "activationtraceslog4c", ""},         // the next section header ends the search
      {"zuv", "tailleruntime", ""},                    // a line longer than one read is skipped
      {"absente", "repertoiretable", ""},
  };
  for (const auto& c : cas) {
    char valeur[512] = "x";
    vSTSI_LireIni(c.section, c.cle, f, valeur);
    EXPECT_STREQ(valeur, c.attendu) << c.section << "/" << c.cle;
  }
  char valeur[512] = "x";
  vSTSI_LireIni(nullptr, "cle", f, valeur);
  EXPECT_STREQ(valeur, "");
  std::fclose(f);
}

TEST(LectureIniFront, DefaultConfigurationPathLiesUnderTheSystemRoot) {
  thelvane::test::RacineTemporaire racine;
  char tampon[1024];
  ASSERT_TRUE(bSTSI_DonnerCheminKorumIni(tampon, sizeof tampon));
  EXPECT_EQ(std::string(tampon), std::string(racine / "Library/Preferences/korum.ini"));
  EXPECT_FALSE(bSTSI_DonnerCheminKorumIni(tampon, 30));
  EXPECT_FALSE(bSTSI_DonnerCheminKorumIni(nullptr, 100));
}

}  // namespace
}  // namespace thelvane::tarif::frontal
