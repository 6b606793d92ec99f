/*
 * Checks four things: the identifier of the current invoice, field 18 in a beneficiary's group
 * 104, the move of an invoice's files to and from the "bak" directory, and the search for group
 * 1321 in the current invoice's data file. The first two work in memory alone. The others use a
 * fixture that points the application folder at a temporary directory and writes a profile naming
 * its FSE folder. Identifier, text windows, history cache and profiles outlive a single test, so
 * the tests and the fixture reset them.
 */
#include "facture_courante.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cache_historique.h"
#include "chemins.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

TEST(IdFactureCourante, starts_empty_and_keeps_the_ten_bytes_defined) {
  FactureCourante_ReinitialiserPourTests();
  char id[16];
  // The fill makes a byte the read does not write visible, where a leftover zero could pass for a
  // written one.
  std::memset(id, 'x', sizeof id);
  EXPECT_EQ(IdFactureCourante_Lire(id), 1);
  EXPECT_STREQ(id, "");
  IdFactureCourante_Definir("000000012");
  EXPECT_EQ(IdFactureCourante_Lire(id), 1);
  EXPECT_STREQ(id, "000000012");
  // A shorter identifier leaves no byte of the longer one behind.
  IdFactureCourante_Definir("7");
  IdFactureCourante_Lire(id);
  // Ten bytes are compared because a string comparison stops at the first NUL and would miss
  // digits of "000000012" left after the "7".
  EXPECT_EQ(std::string(id, 10), std::string("7\0\0\0\0\0\0\0\0\0", 10));
  FactureCourante_ReinitialiserPourTests();
}

// Field 18 of the beneficiary's group 104 is looked up inside that occurrence only: a first
// beneficiary with 17 fields does not read the second one's indicator.
TEST(MedecinTraitant, reads_field_18_of_the_beneficiarys_occurrence_only) {
  // Seventeen fields place the eighteenth just past the end of the group; `avec` adds it with the
  // value under test.
  std::vector<std::string> dix_sept(17, "x");
  auto avec = [&](const char* valeur) {
    std::vector<std::string> champs = dix_sept;
    champs.push_back(valeur);
    return champs;
  };
  const auto zone = thelvane::test::zone_essai({{101, {"a"}},
                                                {104, dix_sept},
                                                {105, {"b"}},
                                                {104, avec("0")},
                                                {104, avec("1")},
                                                {104, avec("2")},
                                                {104, avec("")},
                                                {104, avec("01")}});
  struct Cas {
    int32_t occurrence;
    int32_t attendu;
  };
  // Occurrences count from 1 over the 104 groups alone, so number 2 is the one after group 105.
  // Field 18 at "0" gives 1 and at "1" gives 0; "01" answers like "0". A missing field, another
  // value, or an occurrence of 0 or past the sixth gives -1.
  for (const Cas& c : {Cas{1, -1}, Cas{2, 1}, Cas{3, 0}, Cas{4, -1}, Cas{5, -1}, Cas{6, 1},
                       Cas{7, -1}, Cas{0, -1}}) {
    EXPECT_EQ(Beneficiaire_MedecinTraitantDeclare(c.occurrence, zone.data(), zone.size()),
              c.attendu)
        << c.occurrence;
  }
  EXPECT_EQ(Beneficiaire_MedecinTraitantDeclare(1, nullptr, 0), -1);
}

// An invoice directory "FSE", its back-up directory beside it, the history caches of both with
// listing writers that write the key and the index name.
void ligne_cache(int64_t f, const char* cle, const char* index) {
  // Only the file name of the index is written, which keeps the temporary directory's path out of
  // the expected texts.
  Fen_AjouterChaine(f, (std::string(cle) + " " + fs::path(index).filename().string()).c_str());
}

// Only `fse` is created here; `bak` is left out so that the first move has to make it.
struct DeplacementBak : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  std::string fse;
  std::string bak;

  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    FactureCourante_ReinitialiserPourTests();
    Cache_Activer(1);
    Cache_DefinirEcrivains({ligne_cache, nullptr, nullptr, nullptr});
    fse = dossier / "FSE";
    bak = dossier / "FSEbak";
    fs::create_directory(fse);
    // The escape ends at the 'p', which is no hexadecimal digit, so the section name holds the
    // single byte E9, "é" in Windows-1252.
    ecrire_fichier(Chemin_ProfilPrincipal(), "[R\xE9pertoires]\r\nFSE=" + fse + "\r\n");
  }
  void TearDown() override {
    Cache_DefinirEcrivains({});
    FactureCourante_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  // The content names the extension, so a file that arrives under another one's name is noticed.
  void facture(const std::string& d, const std::string& id, const char* ext) {
    ecrire_fichier(d + "/File" + id + "." + ext, std::string("contenu ") + ext);
  }
  // Loads the directory's cache into text window 5 and joins its non-empty lines, each followed by
  // '|'. The window is emptied first so that lines of an earlier call cannot mix in; an empty
  // cache gives "".
  std::string cache(const std::string& d) {
    Fen_Ouvrir(5);
    Fen_Vider(5);
    Cache_Charger(5, d.c_str());
    std::string t;
    char l[512];
    for (int32_t i = 0; i < Fen_NombreLignes(5); ++i) {
      Fen_LireLigne(5, i, l, sizeof l);
      if (l[0] != '\0') t += std::string(l) + "|";
    }
    Fen_Fermer(5);
    return t;
  }
};

TEST_F(DeplacementBak, an_invoice_moves_to_its_backup_directory_and_back) {
  for (const char* ext : {"hif", "fse", "inf"}) facture(fse, "000000012", ext);
  facture(fse, "000000013", "hif");
  ecrire_fichier(fse + "/File000000012.fse.old", "autre");  // not "<name>.*"
  Cache_Creer(fse.c_str());
  Cache_AjouterEntree(fse.c_str(), (fse + "/File000000013.hif").c_str(), "000000013");
  Cache_AjouterEntree(fse.c_str(), (fse + "/File000000012.hif").c_str(), "000000012");

  // The call names only the "hif" index, yet the .fse and .inf files of the same invoice must
  // follow it.
  EXPECT_EQ(Historique_DeplacerBak(0, "000000012", fse.c_str(), "hif"), 0);
  for (const char* ext : {"hif", "fse", "inf"}) {
    EXPECT_FALSE(existe(fse + "/File000000012." + ext)) << ext;
    EXPECT_EQ(lire_fichier(bak + "/File000000012." + ext), std::string("contenu ") + ext);
  }
  EXPECT_TRUE(existe(fse + "/File000000013.hif"));
  EXPECT_TRUE(existe(fse + "/File000000012.fse.old"));
  EXPECT_EQ(cache(fse), "000000013 File000000013.hif|");
  // Back-up directories hold invoices: private to the account.
  struct stat s {};
  ASSERT_EQ(::stat(bak.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0700u);

  // The same call on the back-up directory moves them back (its cache, once it has one).
  Cache_Creer(bak.c_str());
  // Given "FSEbak", the move goes to "FSE": the suffix is taken off, not added a second time.
  EXPECT_EQ(Historique_DeplacerBak(0, "000000012", bak.c_str(), "hif"), 0);
  for (const char* ext : {"hif", "fse", "inf"}) {
    EXPECT_TRUE(existe(fse + "/File000000012." + ext)) << ext;
    EXPECT_FALSE(existe(bak + "/File000000012." + ext)) << ext;
  }
  EXPECT_EQ(cache(fse), "000000013 File000000013.hif|000000012 File000000012.hif|");
  EXPECT_EQ(cache(bak), "");
}

TEST_F(DeplacementBak, a_locked_or_missing_item_does_not_move) {
  // The "fs_" file blocks invoice 12 and the "dr_" file blocks invoice 14: the answer is 1 and the
  // files stay.
  for (const char* ext : {"hif", "fse", "fs_"}) facture(fse, "000000012", ext);
  facture(fse, "000000014", "hif");
  facture(fse, "000000014", "dr_");
  EXPECT_EQ(Historique_DeplacerBak(0, "000000012", fse.c_str(), "hif"), 1);
  EXPECT_EQ(Historique_DeplacerBak(0, "000000014", fse.c_str(), "hif"), 1);
  EXPECT_TRUE(existe(fse + "/File000000012.hif"));
  EXPECT_TRUE(existe(fse + "/File000000012.fse"));

  const std::string lots = dossier / "Lots";
  fs::create_directory(lots);
  ecrire_fichier(lots + "/File0007.lot", "lot");
  // Identifier "007" stands for File0007, with one more zero. Without its .hil index the answer is
  // 2, although the .lot exists; with the index, a .lo_ file still blocks the move with 1 until it
  // is removed.
  EXPECT_EQ(Historique_DeplacerBak(0, "007", lots.c_str(), "hil"), 2);
  ecrire_fichier(lots + "/File0007.hil", "[Lot]");
  ecrire_fichier(lots + "/File0007.lo_", "envoi");
  EXPECT_EQ(Historique_DeplacerBak(0, "007", lots.c_str(), "hil"), 1);
  fs::remove(lots + "/File0007.lo_");
  EXPECT_EQ(Historique_DeplacerBak(0, "007", lots.c_str(), "hil"), 0);
  EXPECT_TRUE(existe(dossier / "Lotsbak/File0007.lot"));
  EXPECT_TRUE(existe(dossier / "Lotsbak/File0007.hil"));

  // Other kinds, a missing source directory, identifiers that are not bare names.
  EXPECT_EQ(Historique_DeplacerBak(0, "000000012", fse.c_str(), "his"), 0);
  EXPECT_EQ(Historique_DeplacerBak(0, "000000012", (dossier / "absent").c_str(), "hif"), 0);
  EXPECT_FALSE(existe(dossier / "absentbak"));
  // As a pattern, "00000001*" would take in invoices 12 and 14 together, and "../x" would leave
  // the directory.
  for (const char* id : {"", "../x", "00000001*", "?"})
    EXPECT_EQ(Historique_DeplacerBak(0, id, fse.c_str(), "hif"), 2) << id;
}

// A file whose copy cannot be made stays in the source: a move never loses a file.
TEST_F(DeplacementBak, a_file_whose_copy_fails_stays_in_the_source) {
  for (const char* ext : {"hif", "fse", "inf"}) facture(fse, "000000012", ext);
  fs::create_directories(bak + "/File000000012.inf");  // the copy cannot take this name
  // The answer is 0 even though the .inf stays behind, so 0 does not mean that each file has
  // moved.
  EXPECT_EQ(Historique_DeplacerBak(0, "000000012", fse.c_str(), "hif"), 0);
  EXPECT_FALSE(existe(fse + "/File000000012.hif"));
  EXPECT_FALSE(existe(fse + "/File000000012.fse"));
  EXPECT_EQ(lire_fichier(fse + "/File000000012.inf"), "contenu inf");
}

TEST_F(DeplacementBak, the_current_invoices_data_file_is_searched_for_group_1321) {
  EXPECT_EQ(FichierDonnees_ContientGroupe1321(), 0);  // no current invoice
  IdFactureCourante_Definir("000000012");
  EXPECT_EQ(FichierDonnees_ContientGroupe1321(), 0);  // no data file
  auto ecrire_zone = [&](const std::vector<uint8_t>& z) {
    ecrire_fichier(fse + "/File000000012.kob", std::string(z.begin(), z.end()));
  };
  ecrire_zone(thelvane::test::zone_essai({{1100, {"a"}}, {1321, {"b"}}}));
  EXPECT_EQ(FichierDonnees_ContientGroupe1321(), 1);
  // Group 1320 is the nearest number below, so finding it must not count as finding 1321.
  ecrire_zone(thelvane::test::zone_essai({{1100, {"a"}}, {1320, {"b"}}}));
  EXPECT_EQ(FichierDonnees_ContientGroupe1321(), 0);
  ecrire_zone({});
  EXPECT_EQ(FichierDonnees_ContientGroupe1321(), 0);
  fs::remove_all(fse);
  EXPECT_EQ(FichierDonnees_ContientGroupe1321(), 0);
}

}  // namespace
