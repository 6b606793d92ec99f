/*
 * Drives the library's start and stop with a korum.ini written on the spot and generated
 * dictionaries, and judges the result from outside: the status, the version strings handed back,
 * the .adm files in the working directory and the number of groups the dictionary then lists. Each
 * test writes its configuration before it initialises, because the first initialisation is the one
 * that reads it. The use count and the dictionary belong to the whole process, so the fixture
 * terminates the library until it refuses, which keeps one test from leaking into the next.
 */
#include "cycle_vie.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "allocation.h"
#include "dictionnaire.h"
#include "korum.h"
#include "statuts.h"
#include "support_test.h"

namespace {

using thelvane::test::existe;
using thelvane::test::lire_fichier;

std::string dossier_dictionnaire(const std::string& variante) {
  return thelvane::test::dossier_fixtures() + "/tables/dictionnaire/" + variante;
}

// Goes through the public query, so it can be called whether or not the library is initialised; an
// empty dictionary gives 0. The array is a new copy and has to be freed even though only its
// length is wanted.
uint16_t nombre_de_groupes() {
  uint16_t* groupes = nullptr;
  uint16_t nombre = 0;
  MC_usDonnerListeGroupes(&groupes, &nombre);
  MC_Liberer(groupes);
  return nombre;
}

// A temporary root with a working directory and a korum.ini written per test.
class CycleVie : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(existe(dossier_dictionnaire("valide") + "/tablebin.smc"))
        << "generated dictionaries missing under " << dossier_dictionnaire("");
    thelvane::test::creer_dossiers(travail_);
  }
  void TearDown() override {
    // A test that stops at a failed assertion can leave initialisations counted, and a count above
    // 0 would make the next test's initialisation skip its configuration. The loop ends at the
    // first status other than MC_OK.
    while (MC_usTermLIB() == mc::MC_OK) {
    }
  }

  // `commun` must consist of whole lines ending in a newline, since the [kob] section follows it
  // directly. The path is registered again at each call because the last termination forgets it.
  void configurer(const std::string& commun) {
    thelvane::test::ecrire_fichier(korum_, "[commun]\n" + commun +
                                               "[kob]\ntempoaccesfichier=20\n"
                                               "repetitionaccesfichier=2\n");
    ASSERT_EQ(MC_usSetFichierKorum(korum_.c_str()), 0);
  }
  std::string cle_travail() const { return "RepertoireTravail=" + travail_ + "\n"; }
  static std::string cle_table(const std::string& variante) {
    return "RepertoireTable=" + dossier_dictionnaire(variante) + "\n";
  }

  thelvane::test::RacineTemporaire racine_;
  std::string korum_ = racine_ / "korum.ini";
  std::string travail_ = racine_ / "travail";
};

TEST_F(CycleVie, counts_initialisations_and_unloads_at_the_last_termination) {
  configurer(cle_travail() + cle_table("valide"));
  char* version_lib = nullptr;
  char* version_fichier = nullptr;
  ASSERT_EQ(MC_usInitLIB(&version_lib, &version_fichier), mc::MC_OK);
  ASSERT_NE(version_lib, nullptr);
  ASSERT_NE(version_fichier, nullptr);
  EXPECT_STREQ(version_lib, "0304");
  EXPECT_STREQ(version_fichier, "0200");
  MC_Liberer(version_lib);
  MC_Liberer(version_fichier);
  EXPECT_EQ(lire_fichier(travail_ + "/92.adm"), "0304");
  EXPECT_EQ(lire_fichier(travail_ + "/93.adm"), "0200");

  // A later initialisation only counts: it reads no configuration and gives nothing.
  std::filesystem::remove(korum_);
  // Marker addresses that are not dereferenced: a write to either output, even of null, would show
  // in the comparisons below.
  char* intact = reinterpret_cast<char*>(0x1);
  char* intact2 = reinterpret_cast<char*>(0x2);
  EXPECT_EQ(MC_usInitLIB(&intact, &intact2), mc::MC_OK);
  EXPECT_EQ(intact, reinterpret_cast<char*>(0x1));
  EXPECT_EQ(intact2, reinterpret_cast<char*>(0x2));

  EXPECT_EQ(MC_usTermLIB(), mc::MC_OK);
  EXPECT_EQ(nombre_de_groupes(), 6);  // still loaded for the remaining user
  EXPECT_EQ(MC_usTermLIB(), mc::MC_OK);
  EXPECT_EQ(nombre_de_groupes(), 0);
  EXPECT_EQ(MC_usTermLIB(), mc::MC_ERR_NON_INITIALISE);
}

TEST_F(CycleVie, the_last_termination_forgets_the_configuration_path) {
  configurer(cle_travail() + cle_table("valide"));
  ASSERT_EQ(MC_usInitLIB(nullptr, nullptr), mc::MC_OK);
  ASSERT_EQ(MC_usTermLIB(), mc::MC_OK);
  // The path is forgotten: the next initialisation reads /Library/Preferences/korum.ini of
  // the (empty) system root, which has no RepertoireTable.
  EXPECT_EQ(MC_usInitLIB(nullptr, nullptr), mc::MC_ERR_REPERTOIRE_TABLE);
}

TEST_F(CycleVie, without_a_working_directory_loads_the_dictionary_and_writes_no_version) {
  configurer(cle_table("valide"));
  char* version_lib = nullptr;
  char* version_fichier = nullptr;
  // The status is a warning only: the dictionary is loaded and the initialisation counted, hence
  // the 6 groups and the accepted termination below.
  EXPECT_EQ(MC_usInitLIB(&version_lib, &version_fichier), mc::MC_ERR_PAS_DE_REPERTOIRE);
  EXPECT_STREQ(version_lib, "0304");
  EXPECT_STREQ(version_fichier, "0200");
  MC_Liberer(version_lib);
  MC_Liberer(version_fichier);
  EXPECT_EQ(nombre_de_groupes(), 6);
  // The directory exists but korum.ini does not name it, so nothing may appear in it.
  EXPECT_TRUE(std::filesystem::is_empty(travail_));
  EXPECT_EQ(MC_usTermLIB(), mc::MC_OK);
}

TEST_F(CycleVie, refused_dictionaries_leave_the_library_not_initialised) {
  struct {
    const char* nom;
    std::string commun;
    uint16_t attendu;
  } const cas[] = {
      {"no RepertoireTable", cle_travail(), mc::MC_ERR_REPERTOIRE_TABLE},
      {"empty RepertoireTable", cle_travail() + "RepertoireTable=\n", mc::MC_ERR_REPERTOIRE_TABLE},
      {"no tablebin.smc", cle_travail() + "RepertoireTable=" + travail_ + "\n", mc::MC_ERR_FICHIER},
      {"version 0099", cle_travail() + cle_table("version_0099"), mc::MC_ERR_VERSION_FICHIER},
      {"minimal version 0305", cle_travail() + cle_table("version_minimale_0305"),
       mc::MC_ERR_VERSION_FICHIER},
      {"first table of another name", cle_travail() + cle_table("table_inconnue"),
       mc::MC_ERR_LECTURE_FICHIER},
      {"third table of another name after two loaded",
       cle_travail() + cle_table("troisieme_table_inconnue"), mc::MC_ERR_LECTURE_FICHIER},
      {"more rows announced than the file holds", cle_travail() + cle_table("nombre_excessif"),
       mc::MC_ERR_LECTURE_FICHIER},
  };
  // A refused initialisation is not counted, so each case is a first initialisation again and
  // reads the korum.ini just rewritten.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    configurer(c.commun);
    char* version_lib = nullptr;
    char* version_fichier = nullptr;
    EXPECT_EQ(MC_usInitLIB(&version_lib, &version_fichier), c.attendu);
    EXPECT_EQ(version_lib, nullptr);
    EXPECT_EQ(version_fichier, nullptr);
    // Holds also for the case refused at its third table: the two tables already loaded must be
    // gone again.
    EXPECT_EQ(nombre_de_groupes(), 0);
    EXPECT_FALSE(existe(travail_ + "/92.adm"));
    EXPECT_EQ(MC_usTermLIB(), mc::MC_ERR_NON_INITIALISE);
  }
}

TEST_F(CycleVie, a_version_file_not_written_is_a_warning_of_a_done_initialisation) {
  configurer(cle_travail() + cle_table("valide"));
  std::filesystem::create_directory(travail_ + "/92.adm");  // cannot be opened as a file
  EXPECT_EQ(MC_usInitLIB(nullptr, nullptr), mc::MC_ERR_VERSION_COMPOSANT);
  EXPECT_EQ(nombre_de_groupes(), 6);
  // Nothing blocks 93.adm itself; the failure on component 92 is enough to leave it unwritten.
  EXPECT_FALSE(existe(travail_ + "/93.adm"));
  EXPECT_EQ(MC_usTermLIB(), mc::MC_OK);
}

}  // namespace
