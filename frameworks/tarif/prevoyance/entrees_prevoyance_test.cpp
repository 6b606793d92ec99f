// The provident-institution module's frame: initialisation order and korum.ini reading, package
// checks, version files and version zone, the request guard.
#include <cstdio>
#include <cstring>

#include "essai_prevoyance.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::prevoyance::essai {
namespace {

using Frame = BancPrevoyance;

// Gives the package source another version, to try the module's version check.
std::string avec_version(std::string source, const std::string& version) {
  // The header writes a version as major and minor in two decimal digits each: 0x010A is "0110".
  const std::size_t p = source.find("VERSION 0110");
  // 12 is the length of "VERSION 0110". If the source no longer contains that text, find returns
  // npos and replace throws, so the test cannot go on with an unchanged version.
  source.replace(p, 12, "VERSION " + version);
  return source;
}

TEST_F(Frame, InitialisesWritesVersionFilesAndAnswersItsVersion) {
  initialiser();
  EXPECT_EQ(lire_fichier(travail_ + "/30.adm"), "0203");
  EXPECT_EQ(lire_fichier(travail_ + "/31.adm"), "0110");
  void* z = nullptr;
  int n = 0;
  ASSERT_EQ(ZUV8_LireVersion(&z, &n), 0);
  EXPECT_EQ(tarif::essai::decoder(std::string(static_cast<char*>(z), std::size_t(n))),
            "3780:8|0203|0110|CCTIP26030|Tables des institutions de prevoyance\n");
  // The bench counts the blocks at the end of the test, so an answer kept here would make TearDown
  // fail.
  ZUV8_LibererZoneMem(z);
  // A second initialisation without a termination in between is refused.
  EXPECT_EQ(ZUV8_InitLIB(korum_.c_str()), CADRE_DEJA_INITIALISE);
}

// Tries the version just below the accepted one, the accepted one itself and a higher major, then
// a package whose TD8 has no rows.
TEST_F(Frame, PackageVersionAndTables) {
  struct Cas {
    std::string source;
    uint16_t attendu;
  } cas[] = {
      {avec_version(source_package(), "0109"), ZUV8_ERR_VERSION},
      {avec_version(source_package(), "0110"), 0},
      {avec_version(source_package(), "0200"), 0},
  };
  for (const auto& c : cas) {
    poser_package(c.source);
    EXPECT_EQ(ZUV8_InitLIB(korum_.c_str()), c.attendu);
    // Only an accepted package leaves the module initialised. It must be terminated here, or the
    // next case would be answered as already initialised.
    if (cadre().bInitDone) ZUV8_TermLIB();
  }
  // TD8 present but empty: refused as a missing table.
  std::string s = source_package();
  const std::size_t td8 = s.find("TABLE TD8");
  const std::size_t fin = s.find("\n\n", td8);
  const std::size_t colonnes = s.find('\n', s.find("COLONNES", td8));
  // Removes the rows and the first of the two line ends at fin. The column line keeps its own line
  // end, and the blank line that separates the tables remains.
  s.erase(colonnes + 1, fin - colonnes);
  poser_package(s);
  EXPECT_EQ(ZUV8_InitLIB(korum_.c_str()), ZUV8_ERR_TABLE);
}

// Traces are requested in the file, yet the empty folder is refused before they are switched on
// and before a version file is written.
TEST_F(Frame, AnEmptyPackageFolderStopsBeforeTheTraces) {
  ecrire_fichier(korum_, "[commun]\r\nactivationtraceslog4c=1\r\nrepertoiretravail=" + travail_ +
                             "\r\n[zuv]\r\nrepertoiretable=\r\n");
  EXPECT_EQ(ZUV8_InitLIB(korum_.c_str()), CADRE_ERR_KORUM);
  EXPECT_EQ(cadre().bActivationTrace, 0);
  EXPECT_FALSE(thelvane::test::existe(travail_ + "/30.adm"));
}

// Blanks around the key and value are dropped, but tabs are kept: one before the equals sign hides
// the key, those around the value stay in it. An indented section or key is not recognised, a
// longer key does not match, and a key under another section is ignored.
TEST_F(Frame, TheKorumReaderKeepsItsBlankAndTabRules) {
  struct Cas {
    const char* contenu;
    const char* attendu;
  } cas[] = {
      {"[zuv]\nRepertoireTable = /x \n", "/x"},
      {"[zuv]\nrepertoiretable\t= /x\n", ""},
      {"[zuv]\nrepertoiretable=\t/x\t\r\n", "\t/x\t"},
      {"[zuv]\nrepertoiretablex=/y\nrepertoiretable=/x\n", "/x"},
      {"  [zuv]\nrepertoiretable=/x\n", ""},
      {"[ZUV]\n[autre]\nrepertoiretable=/x\n", ""},
      {"[zuv]\n  repertoiretable=/x\n", ""},
  };
  for (const auto& c : cas) {
    const std::string chemin = dossier_ / "k.ini";
    ecrire_fichier(chemin, c.contenu);
    std::FILE* f = std::fopen(chemin.c_str(), "r");
    // Left unset on purpose of the check: the cases expecting an empty text hold only if lire_ini
    // writes one when the key is not found.
    char valeur[TAILLE_VALEUR_INI];
    cadre().lire_ini("zuv", "repertoiretable", f, valeur);
    std::fclose(f);
    EXPECT_STREQ(valeur, c.attendu) << c.contenu;
  }
}

// Each refused call must leave the output pointer null and the block count unchanged.
TEST_F(Frame, RequestGuard) {
  void* z = nullptr;
  int n = 0;
  char entree[] = {0, 107, 0};
  EXPECT_EQ(ZUV8_Tarification('P', entree, 3, &z, &n), CADRE_NON_INITIALISE);
  initialiser();
  // Taken after initialisation, because the frame may itself hold blocks; the checks compare with
  // this count and not with zero.
  const uint64_t avant = cadre().nb_alloc;
  EXPECT_EQ(ZUV8_Tarification('P', entree, 0, &z, &n), CADRE_ERR_ENTREE);
  EXPECT_EQ(ZUV8_Assistance('P', 0, nullptr, 3, &z, &n), CADRE_ERR_ENTREE);
  EXPECT_EQ(ZUV8_Tarification('P', entree, 3, nullptr, &n), CADRE_ERR_POINTEUR);
  EXPECT_EQ(z, nullptr);
  EXPECT_EQ(cadre().nb_alloc, avant) << "no zone created";
  // A malformed input zone: its status, and no answer.
  char faux[] = {0x06, 0x4A, 0x7F, 1};
  EXPECT_EQ(ZUV8_Tarification('P', faux, 4, &z, &n), ZUV_ERR_FORMAT_ZONE);
  EXPECT_EQ(z, nullptr);
  EXPECT_EQ(cadre().nb_alloc, avant);
}

}  // namespace
}  // namespace thelvane::tarif::prevoyance::essai
