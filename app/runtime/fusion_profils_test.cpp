/*
 * Checks the merges on real files in a temporary folder, comparing the bytes left on disk. A table
 * of cases runs each operation from a reset engine and covers trimming, skipped lines, cuts and
 * the choice of section. Separate tests take a missing source, a file merged into itself and a
 * destination with changes still in the engine's cache. Since such changes may not be on disk yet,
 * the tests flush with vider before reading a merged file back.
 */
#include "fusion_profils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

enum class Operation { tout, section, liste };

struct FusionProfils : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  // Both paths are built from dossier, so it has to be declared before them: members are
  // initialised in declaration order.
  std::string destination = dossier / "dest.par";
  std::string source = dossier / "source.par";
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests((dossier.chemin() + "/").c_str());
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  // Four null arguments ask the engine to flush its cache. The tests also use the result: 0 when
  // no change was waiting, 1 when one was written.
  static int vider() { return WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr); }
};

TEST_F(FusionProfils, copies_the_keys_the_source_holds_into_the_destination) {
  // Both lengths exceed the merge's limits, so the key must come back as 79 bytes and the value as
  // 1023.
  const std::string long_cle(100, 'k');
  const std::string long_valeur(1100, 'v');
  const struct {
    const char* nom;
    Operation operation;
    const char* section;
    // Without a value, no destination file exists before the merge, so the merge has to create it.
    std::optional<std::string> destination;
    std::string source;
    std::string attendu;  // the destination after a flush
  } cas[] = {
      {"every section, into kept keys", Operation::tout, nullptr, "[A]\r\nx=0\r\ny=keep\r\n",
       "[A]\r\nx=1\r\n[B]\r\nz=2\r\n", "[A]\r\nx=1\r\ny=keep\r\n[B]\r\nz=2"},
      {"a missing destination is created", Operation::tout, nullptr, std::nullopt,
       "[A]\r\nx=1\r\n", "[A]\r\nx=1"},
      {"key and value trimmed, leading blanks of lines skipped", Operation::tout, nullptr,
       std::nullopt, "  [A]\n   x   =  un deux  \n", "[A]\r\nx=un deux"},
      {"lines before the first section are skipped", Operation::tout, nullptr, std::nullopt,
       "x=0\r\n[A]\r\ny=1\r\n", "[A]\r\ny=1"},
      {"comment keys, lines without = and values with = are skipped", Operation::tout, nullptr,
       std::nullopt, "[A]\r\n#c=1\r\n/c=2\r\n;c=3\r\nnothing\r\nu=a=b\r\n\r\nk=v\r\n",
       "[A]\r\nk=v"},
      {"an empty value is written", Operation::tout, nullptr, "[A]\r\nx=0\r\n", "[A]\r\nx=\r\n",
       "[A]\r\nx="},
      {"the last byte of a header is dropped whatever it is", Operation::tout, nullptr,
       std::nullopt, "[AB\r\nx=1\r\n", "[A]\r\nx=1"},
      {"names and values are cut", Operation::tout, nullptr, std::nullopt,
       "[" + std::string(90, 's') + "]\r\n" + long_cle + "=" + long_valeur + "\r\n",
       "[" + std::string(79, 's') + "]\r\n" + std::string(79, 'k') + "=" + std::string(1023, 'v')},
      {"one section only, name compared whole", Operation::section, "PS", "[PS]\r\nx=0\r\n",
       "[PS2]\r\na=1\r\n[ps]\r\nb=2\r\n[PS]\r\nx=3\r\n[Autre]\r\nc=4\r\n", "[PS]\r\nx=3"},
      {"one section as lists", Operation::liste, "L", "[L]\r\nx=a\r\n",
       "[L]\r\nx=b\r\ny=c\r\n[M]\r\nz=d\r\n", "[L]\r\nx=a+b\r\ny=c"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // All cases share the same two paths, so the cache is dropped before the files are replaced;
    // otherwise a case could see the keys of the one before.
    Ini_ReinitialiserPourTests();
    ::unlink(destination.c_str());
    if (c.destination) ecrire_fichier(destination, *c.destination);
    ecrire_fichier(source, c.source);
    const int r = c.operation == Operation::tout
                      ? Ini_Fusionner(destination.c_str(), source.c_str())
                  : c.operation == Operation::section
                      ? Ini_FusionnerSection(destination.c_str(), source.c_str(), c.section)
                      : Ini_FusionnerSectionListe(destination.c_str(), source.c_str(), c.section);
    EXPECT_EQ(r, 1);
    vider();
    EXPECT_EQ(lire_fichier(destination), c.attendu);
    // The source is only read, so its bytes must be the same after the merge.
    EXPECT_EQ(lire_fichier(source), c.source);
  }
}

TEST_F(FusionProfils, a_missing_source_gives_zero_and_leaves_the_destination) {
  ecrire_fichier(destination, "[A]\r\nx=0\r\n");
  EXPECT_EQ(Ini_Fusionner(destination.c_str(), (dossier / "absent.par").c_str()), 0);
  // The source here is the folder itself: it exists but is not a regular file, so the result is 0
  // as well.
  EXPECT_EQ(Ini_FusionnerSection(destination.c_str(), dossier.chemin().c_str(), "A"), 0);
  EXPECT_EQ(vider(), 0);  // nothing was even read
  EXPECT_EQ(lire_fichier(destination), "[A]\r\nx=0\r\n");
}

TEST_F(FusionProfils, merging_a_file_into_itself) {
  ecrire_fichier(source, "[A]\n x = 1 \n");
  EXPECT_EQ(Ini_Fusionner(source.c_str(), source.c_str()), 1);
  // Equal path texts return 1 before any key is written, so nothing is waiting and the odd spacing
  // stays.
  EXPECT_EQ(vider(), 0);
  EXPECT_EQ(lire_fichier(source), "[A]\n x = 1 \n");
  // Through another path text it is merged key by key onto itself.
  const std::string autre = dossier.chemin() + "/./source.par";
  EXPECT_EQ(Ini_Fusionner(autre.c_str(), source.c_str()), 1);
  EXPECT_EQ(vider(), 1);
  // The old line keeps its blanks and the merged key is added after it as "x=1", while the line
  // ends become CR LF.
  EXPECT_EQ(lire_fichier(source), "[A]\r\n x = 1 \r\nx=1");
}

TEST_F(FusionProfils, the_destination_sees_its_unflushed_changes) {
  // This key exists only in the cache when the merge starts; it must still reach the file, ahead
  // of the merged one.
  ASSERT_EQ(WritePrivateProfileString("A", "y", "cached", destination.c_str()), 1);
  ecrire_fichier(source, "[A]\r\nx=1\r\n");
  EXPECT_EQ(Ini_Fusionner(destination.c_str(), source.c_str()), 1);
  EXPECT_EQ(vider(), 1);
  EXPECT_EQ(lire_fichier(destination), "[A]\r\ny=cached\r\nx=1");
}

}  // namespace
