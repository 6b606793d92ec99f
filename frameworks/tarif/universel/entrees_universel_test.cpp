// The universal-coverage module's initialisation, korum.ini reader, version zone, counted
// allocation and termination.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "essai_universel.h"
#include "statuts_tarif.h"
#include "zone_essai.h"

namespace thelvane::tarif::universel::essai {
namespace {

using thelvane::test::existe;

// Returns a reference so that a case can edit the table in place. An unknown name throws, so a
// misspelt one cannot pass for a successful change.
zuv::Table& table(zuv::Package& p, const std::string& nom) {
  for (auto& t : p.tables)
    if (t.nom == nom) return t;
  throw std::runtime_error("no table " + nom);
}

struct CasInit {
  const char* nom;
  // Left empty, it keeps the test package as it is.
  std::function<void(zuv::Package&)> modifier;
  uint16_t attendu;
};

class InitUniversel : public BancUniversel {};

// Each case changes one thing in a sound package, so the code returned points to that change. The
// version cases sit on both sides of the limits: 0100 passes and 0099 fails, a minimum of 0204
// passes and 0205 fails.
TEST_F(InitUniversel, AcceptsOrRefusesThePackageByItsVersionsAndTables) {
  const CasInit cas[] = {
      {"the test package", {}, 0},
      {"version 0100 with minimum 0204", [](zuv::Package& p) { p.version = "0100"; p.minimale = "0204"; }, 0},
      {"version 0099", [](zuv::Package& p) { p.version = "0099"; }, STSU_ERR_VERSION},
      {"minimum reader 0205", [](zuv::Package& p) { p.minimale = "0205"; }, STSU_ERR_VERSION},
      {"a tenth fixed TFORM column",
       [](zuv::Package& p) {
         auto& t = table(p, "TFORM");
         // Turns the first variable column into a fixed one, giving 10 and 10 instead of 9 and 11.
         t.colonnes[9] = {'I', 4, false};
         // The lines get a matching 4-byte value, so the file agrees with its own header and only
         // the column count is at fault.
         for (auto& l : t.lignes) l[9] = {0, 0, 0, 0};
       },
       STSU_ERR_FORMAT},
      {"a TFORM first column of size 4",
       [](zuv::Package& p) {
         auto& t = table(p, "TFORM");
         t.colonnes[0].taille = 4;
         // Pads the values to the new size, so that the refusal comes from the declared 4 against
         // the expected 3.
         for (auto& l : t.lignes) l[0].push_back(' ');
       },
       STSU_ERR_FORMAT},
      {"a TFORM rate column of type U",
       [](zuv::Package& p) { table(p, "TFORM").colonnes[3].type = 'U'; }, STSU_ERR_FORMAT},
      {"a TDIAGCOM level of size 2",
       [](zuv::Package& p) {
         auto& t = table(p, "TDIAGCOM");
         t.colonnes[1].taille = 2;
         // Widens each level to the 2 bytes now declared, for the same reason.
         for (auto& l : t.lignes) l[1].insert(l[1].begin(), 0);
       },
       STSU_ERR_FORMAT},
      {"no TDIAGCOM line", [](zuv::Package& p) { table(p, "TDIAGCOM").lignes.clear(); },
       STSU_ERR_TABLE},
      {"no TFORM",
       [](zuv::Package& p) { std::erase_if(p.tables, [](auto& t) { return t.nom == "TFORM"; }); },
       STSU_ERR_TABLE},
      {"a wrong CRC", [](zuv::Package& p) { p.crc = "0001"; }, STSU_ERR_CRC},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    poser_package(c.modifier);
    EXPECT_EQ(STSU_InitLIB(korum_.c_str()), c.attendu);
    // The flag must be up for an accepted package only.
    EXPECT_EQ(etat().bGxInitDone, c.attendu == 0);
    if (c.attendu == 0) {
      EXPECT_NE(etat().pstGxPackage, nullptr);
      // Without this termination the next case would get STSU_DEJA_INITIALISE instead of its own
      // result.
      EXPECT_EQ(STSU_TermLIB(), 0);
    } else {
      EXPECT_EQ(etat().pstGxPackage, nullptr) << "the package is released after a failure";
    }
  }
}

TEST_F(InitUniversel, WritesItsComponentVersionFilesOrWarnsWithoutAWorkingFolder) {
  initialiser();
  // File 38 holds the module's version and file 39 the package's, each as four digits.
  EXPECT_EQ(lire_fichier(travail_ + "/38.adm"), "0204");
  EXPECT_EQ(lire_fichier(travail_ + "/39.adm"), "0106");
  for (const char* f : {"/38.adm", "/39.adm"}) {
    struct stat s {};
    ASSERT_EQ(::stat((travail_ + f).c_str(), &s), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also contains.
    EXPECT_EQ(s.st_mode & 0777, 0644u) << f;
  }
  // A second initialisation warns and keeps the first package.
  PackageZuv* premier = etat().pstGxPackage;
  EXPECT_EQ(STSU_InitLIB(korum_.c_str()), STSU_DEJA_INITIALISE);
  EXPECT_EQ(etat().pstGxPackage, premier);
  EXPECT_EQ(STSU_TermLIB(), 0);

  // The files of the first run are removed, so that their absence at the end proves the second run
  // wrote none.
  std::remove((travail_ + "/38.adm").c_str());
  std::remove((travail_ + "/39.adm").c_str());
  // The key is present but has no value, which the reader reports like a missing key.
  ecrire_fichier(korum_, "[commun]\r\nrepertoiretravail=\r\n[zuv]\r\nrepertoiretable=" + tables_ +
                             "\r\n");
  EXPECT_EQ(STSU_InitLIB(korum_.c_str()), STSU_SANS_TRAVAIL);
  // STSU_SANS_TRAVAIL is a warning, so the module is usable despite the non-zero result.
  EXPECT_TRUE(etat().bGxInitDone);
  EXPECT_FALSE(existe(travail_ + "/38.adm"));
  EXPECT_FALSE(existe(travail_ + "/39.adm"));
}

// Goes through the failures in the order initialiser meets them: path, file, table folder,
// package.
TEST_F(InitUniversel, RefusesAMissingConfigurationOrTableFolder) {
  EXPECT_EQ(STSU_InitLIB(nullptr), STSU_ERR_CHEMIN);
  EXPECT_EQ(STSU_InitLIB(""), STSU_ERR_CHEMIN);
  EXPECT_EQ(STSU_InitLIB((dossier_ / "absent.ini").c_str()), STSU_ERR_KORUM);
  // With no [zuv] section the table folder reads as empty, which gives the same code as a file
  // that cannot be opened.
  ecrire_fichier(korum_, "[commun]\r\nrepertoiretravail=" + travail_ + "\r\n");
  EXPECT_EQ(STSU_InitLIB(korum_.c_str()), STSU_ERR_KORUM);
  // Here the key is valid but the folder has no package, so the failure comes from opening
  // tablesu.zuv.
  ecrire_korum(dossier_ / "ailleurs");
  EXPECT_EQ(STSU_InitLIB(korum_.c_str()), STSU_ERR_FICHIER);
  EXPECT_FALSE(etat().bGxInitDone);
}

TEST_F(InitUniversel, JoinsTheTableFolderAndThePackageName) {
  // A folder ending in "/" takes no second separator; one ending in ":" is followed directly
  // by the name.
  ecrire_korum(tables_ + "/");
  EXPECT_EQ(STSU_InitLIB(korum_.c_str()), 0);
  EXPECT_EQ(etat().pstGxPackage->chemin, tables_ + "/tablesu.zuv");
  EXPECT_EQ(STSU_TermLIB(), 0);
  // The package's file name itself starts with "lecteur:", so it is found only if no slash is
  // added after the colon.
  poser_package({}, dossier_ / "lecteur:tablesu.zuv");
  ecrire_korum(dossier_ / "lecteur:");
  EXPECT_EQ(STSU_InitLIB(korum_.c_str()), 0);
  EXPECT_EQ(etat().pstGxPackage->chemin, dossier_ / "lecteur:tablesu.zuv");
}

// The rows cover trimming, both line endings, upper-case headers and keys, repeated equals signs,
// a longer key placed before the right one, a key in another section and a line without an equals
// sign. The last three give an empty value.
TEST(LireIniUniversel, FindsKeysInTrimmedLinesWhateverTheirCase) {
  struct Cas {
    const char* texte;
    const char* section;
    const char* cle;
    const char* attendu;
  } cas[] = {
      {"[commun]\nactivationtraceslog4c = 1 \n", "commun", "activationtraceslog4c", "1"},
      {"[commun]\nactivationtraceslog4c=11\n", "commun", "activationtraceslog4c", "11"},
      {"  [COMMUN]  \r\n\tRepertoireTravail\t=\t/a/B \t\r\n", "commun", "repertoiretravail", "/a/B"},
      {"[zuv]\nrepertoiretable==  = /t\n", "zuv", "repertoiretable", "/t"},
      {"[zuv]\nrepertoiretables=/x\nrepertoiretable=/t\n", "zuv", "repertoiretable", "/t"},
      {"[zuv]\n[autre]\nrepertoiretable=/t\n", "zuv", "repertoiretable", ""},
      {"[commun]\nrepertoiretable=/t\n", "zuv", "repertoiretable", ""},
      {"[zuv]\nrepertoiretable\n", "zuv", "repertoiretable", ""},
  };
  thelvane::test::DossierTemporaire d;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    ecrire_fichier(d / "k.ini", c.texte);
    std::FILE* f = std::fopen((d / "k.ini").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char valeur[512];
    vSTSx_LireIni(c.section, c.cle, f, valeur);
    EXPECT_STREQ(valeur, c.attendu);
    std::fclose(f);
  }
  // Starting from "x" shows that the value is cleared even when there is no file to read.
  char valeur[512] = "x";
  vSTSx_LireIni("zuv", "repertoiretable", nullptr, valeur);
  EXPECT_STREQ(valeur, "");
}

TEST_F(InitUniversel, StartsItsTracesOnlyForExactlyOne) {
  // "1 " counts as 1 because the reader trims the line before the comparison.
  for (const auto& [valeur, trace] : {std::pair{"1 ", 1}, {"11", 0}, {"0", 0}}) {
    ecrire_korum("", std::string("activationtraceslog4c=") + valeur + "\r\n");
    ASSERT_EQ(STSU_InitLIB(korum_.c_str()), 0);
    EXPECT_EQ(etat().bActivationTrace, trace) << valeur;
    EXPECT_EQ(STSU_TermLIB(), 0);
    // Termination lowers the flag, so each value starts with traces off.
    EXPECT_EQ(etat().bActivationTrace, 0);
  }
}

TEST_F(InitUniversel, AnswersItsVersionZone) {
  void* zone = nullptr;
  int taille = 0;
  // The outputs are valid here, so the refusal can only come from the missing initialisation.
  EXPECT_EQ(STSU_LireVersion(&zone, &taille), STSU_NON_INITIALISE);
  initialiser();
  EXPECT_EQ(STSU_LireVersion(nullptr, &taille), STSU_ERR_POINTEUR);
  ASSERT_EQ(STSU_LireVersion(&zone, &taille), 0);
  // The string is built with the returned size, as a zone is binary and may contain zero bytes.
  EXPECT_EQ(tarif::essai::decoder(std::string(static_cast<char*>(zone), taille)),
            "3780:U|0204|0106|CMUC260301|Tables de la couverture universelle\n");
  STSU_LibererZoneMem(zone);
  // Needed before changing the package: a second initialisation alone would keep the first one.
  STSU_TermLIB();
  // An empty label (a header line ended by CR LF) still gives five fields.
  poser_package([](zuv::Package& p) { p.libelle = "\r"; });
  initialiser();
  ASSERT_EQ(STSU_LireVersion(&zone, &taille), 0);
  EXPECT_EQ(tarif::essai::decoder(std::string(static_cast<char*>(zone), taille)),
            "3780:U|0204|0106|CMUC260301|\n");
  STSU_LibererZoneMem(zone);
}

// Refused calls leave the count alone, a new block adds one, growing it adds nothing, and
// releasing null subtracts nothing.
TEST_F(InitUniversel, CountsItsBlocks) {
  void* bloc = nullptr;
  EXPECT_EQ(STSU_AllouerZoneMem(nullptr, 10), STSU_ERR_POINTEUR);
  EXPECT_EQ(STSU_AllouerZoneMem(&bloc, 0), STSU_ERR_POINTEUR);
  ASSERT_EQ(STSU_AllouerZoneMem(&bloc, 10), 0);
  EXPECT_EQ(etat().ulGxNbAlloc, 1u);
  // Filled before the block grows, so that the check on byte 9 shows the contents were kept.
  std::memset(bloc, 'x', 10);
  ASSERT_EQ(STSU_AllouerZoneMem(&bloc, 4000), 0);
  EXPECT_EQ(etat().ulGxNbAlloc, 1u) << "a grown block is not counted again";
  EXPECT_EQ(static_cast<char*>(bloc)[9], 'x');
  STSU_LibererZoneMem(nullptr);
  EXPECT_EQ(etat().ulGxNbAlloc, 1u);
  STSU_LibererZoneMem(bloc);
  EXPECT_EQ(etat().ulGxNbAlloc, 0u);
}

TEST_F(InitUniversel, TerminationUnbindsEvenWhenNotInitialised) {
  // The error is returned, yet the unbinding has been done, as the next two checks show.
  EXPECT_EQ(STSU_TermLIB(), STSU_NON_INITIALISE);
  EXPECT_FALSE(liaison().lie());
  EXPECT_TRUE(liaison().tout_ferme());
  // The next call binds again.
  initialiser();
  EXPECT_TRUE(liaison().lie());
  EXPECT_EQ(STSU_TermLIB(), 0);
  EXPECT_FALSE(liaison().lie());
}

TEST_F(InitUniversel, EveryEntryPointAnswersAFailedBindingFirst) {
  // A binding left from earlier would hide the new folder, so it is dropped before the path is
  // changed.
  usSTSU_DeChargementDesLibrairiesExtern();
  STSU_set_dllPath((dossier_ / "sans_frameworks").c_str());
  void* zone = nullptr;
  int taille = 0;
  // Any non-null input of positive size will do: its contents are not reached when the binding
  // fails.
  char entree[] = {0, 1, 1, 0};
  EXPECT_EQ(STSU_InitLIB(korum_.c_str()), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(STSU_LireVersion(&zone, &taille), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(STSU_Tarification('T', entree, 4, &zone, &taille), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(STSU_Assistance('T', 0, entree, 4, &zone, &taille), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(STSU_AllouerZoneMem(&zone, 4), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(STSU_InitTrace("", "a", 0, 0), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(STSU_TermLIB(), ZUV_ERR_LIAISON_COMMUN);
  // No entry point may have written to the output before giving up.
  EXPECT_EQ(zone, nullptr);
  usSTSU_DeChargementDesLibrairiesExtern();
  // The binding object is shared by the whole process, so the real folder is put back for the
  // tests that follow.
  STSU_set_dllPath((thelvane::test::dossier_sortie() + "/lib").c_str());
}

}  // namespace
}  // namespace thelvane::tarif::universel::essai
