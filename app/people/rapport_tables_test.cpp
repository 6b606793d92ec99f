/*
 * Exercises the table report against real files in a temporary application folder. The fixture
 * points both the profile and the "Tables" directory into that folder, each case writes table
 * files there, and the results are read back from the pending result window and from the
 * [Configuration] keys. Profile and directory settings are shared by the whole process, so
 * TearDown undoes them for the next case.
 */
#include "rapport_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "support_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::ecrire_fichier;

class RapportTables : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    std::filesystem::create_directories(tables_);
    RepertoireCharge_Definir("Tables", tables_.c_str());
  }
  void TearDown() override {
    Resultat_Effacer();
    RepertoireCharge_Definir("Tables", "");
    Ini_ReinitialiserPourTests();
  }
  // The default "(absente)" separates a key that was never written from one stored empty, which
  // reads back as "".
  std::string cle(const char* nom) {
    char t[128];
    GetPrivateProfileString("Configuration", nom, "(absente)", t, sizeof t,
                            Chemin_ProfilPrincipal());
    return t;
  }

  // Must stay declared before tables_: members are initialised in declaration order and the path
  // of tables_ is built from this folder.
  thelvane::test::DossierTemporaire dossier_;
  std::string tables_ = dossier_ / "Tables";
};

TEST_F(RapportTables, versions_are_read_from_the_head_of_each_table) {
  const std::string chemin = tables_ + "/t.tab";
  struct Cas {
    const char* contenu;
    const char* version;
  };
  // In turn: an ordinary head, several colons, leading blanks with a bare LF, a version placed
  // after "#DEBUT" and so ignored, a head without a version, an empty file.
  const Cas cas[] = {
      {"Conventions\r\nVersion: 2.4\r\n#DEBUT\r\n#FIN\r\n", "2.4"},
      {"Version :  a:b:  3.1  \r\n#DEBUT\r\n", "3.1"},
      {"   Version: 7\n", "7"},
      {"#DEBUT\r\nVersion: 9\r\n", ""},
      {"titre seul\r\n", ""},
      {"", ""},
  };
  for (const Cas& c : cas) {
    ecrire_fichier(chemin, c.contenu);
    EXPECT_EQ(VersionTable(chemin.c_str()), c.version) << c.contenu;
  }
  // 100 characters go in and 79 come out, the limit kVersionMax sets in VersionTable.
  ecrire_fichier(chemin, "Version:" + std::string(100, 'v') + "\r\n");
  EXPECT_EQ(VersionTable(chemin.c_str()), std::string(79, 'v'));
  EXPECT_EQ(VersionTable((tables_ + "/absente.tab").c_str()), "");
}

// Finding no table is still a success: the function returns 1 and sets a result that has a title
// and no lines.
TEST_F(RapportTables, no_table_gives_the_title_alone_and_no_key) {
  EXPECT_EQ(RapportTablesReglementaires(), 1);
  EXPECT_EQ(Resultat_Titre(), "Configuration tables réglementaires"_w1252.c_str());
  EXPECT_TRUE(Resultat_Lignes().empty());
  EXPECT_EQ(cle("Conventions"), "(absente)");
}

TEST_F(RapportTables, reports_the_practitioners_tables_and_keeps_their_versions) {
  const char* profil = Chemin_ProfilPrincipal();
  WritePrivateProfileString("PS", "Identifiant", "12345678", profil);
  ecrire_fichier(tables_ + "/An3_421.tab", "Organismes\r\nVersion: 2026.01\r\n#DEBUT\r\n#FIN\r\n");
  ecrire_fichier(tables_ + "/12345678_Convention.tab", "Version: 2.4\r\n#DEBUT\r\n#FIN\r\n");
  // "#DEBUT" comes first, so the scan stops before the version: the table keeps its line in the
  // report, with nothing after the label.
  ecrire_fichier(tables_ + "/12345678_Correspond.tab", "#DEBUT\r\nVersion: 1\r\n#FIN\r\n");
  // The generic table is not the practitioner's.
  ecrire_fichier(tables_ + "/Regroup.tab", "Version: 5\r\n#DEBUT\r\n#FIN\r\n");
  EXPECT_EQ(RapportTablesReglementaires(), 1);
  EXPECT_EQ(Resultat_Lignes(), (std::vector<std::string>{"Organismes destinataires : 2026.01",
                                                         "Table de conventions : 2.4",
                                                         "Table de correspondances : "}));
  EXPECT_EQ(cle("Organismes_destinataires"), "2026.01");
  EXPECT_EQ(cle("Conventions"), "2.4");
  // An empty version is stored as an empty key.
  WritePrivateProfileString(nullptr, nullptr, nullptr, profil);
  // The call with null arguments just above flushes the cached profile to disk, so the file itself
  // can be searched for the key at the start of a line.
  EXPECT_NE(thelvane::test::lire_fichier(profil).find("\r\nCorrespondances="),
            std::string::npos)
      << thelvane::test::lire_fichier(profil);
  EXPECT_EQ(cle("Regroupements"), "(absente)");

  // A group practice reads the generic tables; a version holding '+' is shown up to it.
  WritePrivateProfileString("Param\xE8tres", "Cabinet_groupe", "O", profil);
  // With the prefix gone only An3_421.tab and Regroup.tab match a name, hence two lines. The key
  // keeps the whole "5+6" while the window's line stops at '5', because '+' separates lines there.
  ecrire_fichier(tables_ + "/Regroup.tab", "Version: 5+6\r\n#DEBUT\r\n#FIN\r\n");
  EXPECT_EQ(RapportTablesReglementaires(), 1);
  EXPECT_EQ(Resultat_Lignes(), (std::vector<std::string>{"Organismes destinataires : 2026.01",
                                                         "Table de regroupements : 5"}));
  EXPECT_EQ(cle("Regroupements"), "5+6");
}

}  // namespace
