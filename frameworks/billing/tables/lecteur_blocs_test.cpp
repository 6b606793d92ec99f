/*
 * Tests the block-format reader at three levels: the file functions on small files written for the
 * case, the buffer readers and memory-table loaders on arrays, and the whole load on the norm's
 * folders. The tables and the guard status are global, so the fixture releases the tables around
 * each test and sets the guard back to 0 afterwards. It also compares the allocated memory before
 * and after, so a block or text that is never freed fails the test that lost it.
 */
#include "lecteur_blocs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cadre_essai.h"
#include "cadre_kob.h"
#include "statuts_kob.h"
#include "support_test.h"
#include "tables_reference.h"
#include "vue_tables_test.h"

namespace {

using thelvane::test::DossierTemporaire;

std::string norme_ssp() { return thelvane::test::dossier_fixtures() + "/norme/ssp"; }

// unique_ptr does not call its deleter on a null pointer, so a failed fopen never reaches fclose.
struct Fermeture {
  void operator()(FILE* f) const { std::fclose(f); }
};
using Fichier = std::unique_ptr<FILE, Fermeture>;

Fichier ouvrir(const std::string& chemin) { return Fichier(std::fopen(chemin.c_str(), "rb")); }

// A file of those bytes in a temporary folder, opened for reading.
class FichierEssai {
 public:
  explicit FichierEssai(const std::string& octets) {
    thelvane::test::ecrire_fichier(d_ / "f.bin", octets);
    f_ = ouvrir(d_ / "f.bin");
  }
  FILE* get() const { return f_.get(); }

 private:
  // Members are destroyed in reverse order, so the stream closes before the temporary folder
  // object goes; keep d_ first.
  DossierTemporaire d_;
  Fichier f_;
};

class LecteurBlocs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kob::essai::lier_commun());
    // Must come before the measure: tables left loaded would count in the reference and then be
    // released, upsetting the comparison in TearDown.
    usGTSupprTablesSSP();
    memoire_avant_ = kob::essai::memoire_allouee();
  }
  void TearDown() override {
    usGTSupprTablesSSP();
    // A test may leave a failing guard behind, which would make the next one fail at its first
    // guarded call.
    kob::essai::definir_statut_garde(0);
    EXPECT_EQ(kob::essai::memoire_allouee(), memoire_avant_) << "the tables leaked";
  }

 private:
  uint64_t memoire_avant_ = 0;
};

TEST_F(LecteurBlocs, the_crc_of_abc_reads_ed11) {
  FichierEssai f("XXXXabc");
  uint16_t crc = 0;
  ASSERT_EQ(usGTCalculerCRC16(f.get(), &crc), 0);
  EXPECT_EQ(crc, 0xED11);
  // No byte follows the digits, so the register keeps its starting value 0.
  FichierEssai vide("XXXX");
  ASSERT_EQ(usGTCalculerCRC16(vide.get(), &crc), 0);
  EXPECT_EQ(crc, 0x0000);
  FichierEssai neuf("XXXX123456789");
  ASSERT_EQ(usGTCalculerCRC16(neuf.get(), &crc), 0);
  EXPECT_EQ(crc, 0x7F50);
}

TEST_F(LecteurBlocs, the_crc_covers_files_longer_than_one_block_of_1024) {
  // 2051 bytes follow the digits, so the sum takes reads of 1024, 1024 and 3 bytes.
  std::string octets = "XXXX" + std::string(2048, 'a') + "abc";
  FichierEssai f(octets);
  uint16_t long_ = 0;
  ASSERT_EQ(usGTCalculerCRC16(f.get(), &long_), 0);
  // The size is 2055 and 3000 % 2055 is 945, a byte of the first read: its effect must last
  // through the later ones.
  octets[3000 % octets.size()] ^= 1;
  FichierEssai g(octets);
  uint16_t autre = 0;
  ASSERT_EQ(usGTCalculerCRC16(g.get(), &autre), 0);
  EXPECT_NE(long_, autre);
}

TEST_F(LecteurBlocs, hexadecimal_digits_of_either_case) {
  EXPECT_EQ(usGTConvertirHexa('0'), 0);
  EXPECT_EQ(usGTConvertirHexa('9'), 9);
  EXPECT_EQ(usGTConvertirHexa('A'), 10);
  EXPECT_EQ(usGTConvertirHexa('f'), 15);
  EXPECT_EQ(usGTConvertirHexa('g'), 0xFFFF);
  EXPECT_EQ(usGTConvertirHexa(' '), 0xFFFF);
}

// The header check of the norm's file and of files altered from it (CRC recomputed by the
// builder for every case but the changed byte).
TEST_F(LecteurBlocs, checks_the_header_crc_name_and_versions) {
  const std::string octets = thelvane::test::lire_fichier(norme_ssp() + "/tablebin.ssp");
  struct Cas {
    const char* nom;
    std::string octets;
    const char* attendu;
    const char* propre;
    const char* minimale;
    uint16_t statut;
  };
  std::string un_bit = octets;
  // Offset 30 lies in the label (23 to 38), which is compared with nothing, so only the CRC can
  // catch the change.
  un_bit[30] ^= 0x10;
  const std::vector<Cas> cas = {
      {"the norm", octets, "tablebin.ssp", "0800", "0800", 0},
      {"lower-case CRC digits", thelvane::test::lire_fichier(norme_ssp() + "/crc_minuscules/tablebin.ssp"),
       "tablebin.ssp", "0800", "0800", 0},
      {"a bit changed", un_bit, "tablebin.ssp", "0800", "0800", kob::KOB_ERR_CRC},
      {"another expected name", octets, "tablebin.sspx", "0800", "0800", kob::KOB_ERR_NOM},
      {"a file older than the minimum", octets, "tablebin.ssp", "0800", "0801", kob::KOB_ERR_VERSION},
      {"a file that requires newer services", octets, "tablebin.ssp", "0799", "0800",
       kob::KOB_ERR_VERSION},
  };
  // For the longer name the check reads 14 bytes, and the separator falls where "x" is expected.
  // "0801" is above the file's own version, and "0799" is below the version the file requires.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    FichierEssai f(c.octets);
    char libelle[17] = {}, version[5] = {};
    EXPECT_EQ(usGTControlerFichier(f.get(), c.attendu, c.propre, libelle, c.minimale, version),
              c.statut);
    if (c.statut == 0) {
      EXPECT_STREQ(libelle, "SUIVI THELVANE 1");
      EXPECT_STREQ(version, "0800");
      // 5 + 13 + 5 + 17 + 5 bytes; the two that end the header line are left to the loading
      // function.
      EXPECT_EQ(std::ftell(f.get()), 45) << "left just after the header fields";
    }
  }
}

TEST_F(LecteurBlocs, a_header_cut_short_is_a_read_failure) {
  // Nothing after the digits, three of them only, and a right CRC ("abc" gives ED11) followed
  // by fewer bytes than the name.
  for (const std::string tete : {"", "ED1", "ED11abc"}) {
    SCOPED_TRACE(tete);
    // Seeking past the end succeeds and an empty sum is 0, so the first two cases fail on the
    // digits, with fewer than 5 bytes to read. In the third, the CRC field takes 5 of the 7 bytes
    // and 2 remain for a name field of 13.
    FichierEssai f(tete);
    char libelle[17], version[5];
    EXPECT_EQ(usGTControlerFichier(f.get(), "tablebin.ssp", "0800", libelle, "0800", version),
              kob::KOB_ERR_LECTURE);
  }
}

TEST_F(LecteurBlocs, reads_blocks_until_the_end_of_the_file) {
  // The explicit length keeps the embedded zeros, which would end a plain C string. "abc" is a
  // literal of its own because its letters are hexadecimal digits and would be drawn into the \x03
  // escape.
  FichierEssai f(std::string("\x03\x20\x00\x02\x00\x03" "abc" "\x03\x21", 11));
  uint16_t id = 0, nombre = 0, taille = 0;
  uint8_t* data = nullptr;
  ASSERT_EQ(usGTLireTable(f.get(), &id, &nombre, &taille, &data), 0);
  EXPECT_EQ(id, 800);
  EXPECT_EQ(nombre, 2);
  ASSERT_EQ(taille, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 3), "abc");
  kob::liberer(data);
  // Two bytes of an id and nothing after: the count cannot be read.
  EXPECT_EQ(usGTLireTable(f.get(), &id, &nombre, &taille, &data), kob::KOB_ERR_FICHIER);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(usGTLireTable(f.get(), &id, &nombre, &taille, &data), 0);
  EXPECT_EQ(id, 0) << "the end of the file ends the list";

  FichierEssai court(std::string("\x03\x20\x00\x01\x00\x05" "abc", 9));
  EXPECT_EQ(usGTLireTable(court.get(), &id, &nombre, &taille, &data), kob::KOB_ERR_LECTURE);
  EXPECT_EQ(data, nullptr);
}

TEST_F(LecteurBlocs, buffer_readers_stop_at_the_end_of_the_data) {
  // The first three reads move the position to 2, 3 and 6: a 16-bit value, a signed byte, then a
  // text with its zero.
  const uint8_t data[] = {0x01, 0x02, 0xFF, 'a', 'b', 0, 'c'};
  uint64_t p = 0;
  uint16_t u16 = 0;
  ASSERT_EQ(usGTGetUInt16(data, sizeof data, &p, &u16), 0);
  EXPECT_EQ(u16, 0x0102);
  EXPECT_EQ(p, 2u);
  int8_t i8 = 0;
  ASSERT_EQ(usGTGetInt8(data, sizeof data, &p, &i8), 0);
  EXPECT_EQ(i8, -1);
  char* texte = nullptr;
  ASSERT_EQ(usGTGetChaineVariable(data, sizeof data, &p, &texte), 0);
  EXPECT_STREQ(texte, "ab");
  kob::liberer(texte);
  EXPECT_EQ(p, 6u);
  // "c" has no terminating zero before the end.
  EXPECT_EQ(usGTGetChaineVariable(data, sizeof data, &p, &texte), kob::KOB_ERR_LECTURE);
  EXPECT_EQ(texte, nullptr);
  EXPECT_EQ(p, 6u);

  // Three bytes left: a 32-bit value does not fit and the position stays.
  p = 4;
  uint64_t u32 = 7;
  EXPECT_EQ(usGTGetUInt32(data, sizeof data, &p, &u32), kob::KOB_ERR_LECTURE);
  EXPECT_EQ(p, 4u);
  EXPECT_EQ(u32, 7u);
  p = 0;
  ASSERT_EQ(usGTGetUInt32(data, sizeof data, &p, &u32), 0);
  EXPECT_EQ(u32, 0x0102FF61u);
  p = 1;
  int64_t i32 = 0;
  ASSERT_EQ(usGTGetInt32(data, sizeof data, &p, &i32), 0);
  EXPECT_EQ(i32, 0x02FF6162) << "held without sign extension";
  p = 2;
  int16_t i16 = 0;
  ASSERT_EQ(usGTGetInt16(data, sizeof data, &p, &i16), 0);
  EXPECT_EQ(i16, static_cast<int16_t>(0xFF61));
  // Zeroed and one byte longer than the copy, because the reader adds no terminator and
  // EXPECT_STREQ needs one.
  char fixe[3] = {};
  p = 3;
  ASSERT_EQ(usGTGetChaineFixe(data, sizeof data, &p, fixe, 2), 0);
  EXPECT_STREQ(fixe, "ab");
  p = 6;
  EXPECT_EQ(usGTGetChaineFixe(data, sizeof data, &p, fixe, 2), kob::KOB_ERR_LECTURE);
  uint8_t u8 = 0;
  p = 7;
  EXPECT_EQ(usGTGetUInt8(data, sizeof data, &p, &u8), kob::KOB_ERR_LECTURE);
  // Position + 2 would wrap to 1 and seem to fit in the 7 bytes.
  p = UINT64_MAX;
  EXPECT_EQ(usGTGetUInt16(data, sizeof data, &p, &u16), kob::KOB_ERR_LECTURE);
}

TEST_F(LecteurBlocs, loads_the_six_tables_of_the_norm) {
  ASSERT_EQ(usGTChargerTablesSSP(norme_ssp().c_str()), 0);
  EXPECT_EQ(kob::tables::essai::vue(kob::tables::TABLES_SSP),
            thelvane::test::lire_fichier(norme_ssp() + "/tablebin.ssp.attendu"));
  EXPECT_EQ(usGTSupprTablesSSP(), 0);
  // With the tables already released, the combined result is 1 instead of 0.
  EXPECT_EQ(usGTSupprTablesSSP(), 1);
}

TEST_F(LecteurBlocs, refuses_a_file_without_exactly_its_six_tables) {
  struct Cas {
    const char* dossier;
    uint16_t statut;
  } cas[] = {
      {"crc_minuscules", 0},
      {"table_801", 0},
      // A block of id 0 ends the list; its data is released all the same.
      {"bloc_zero", 0},
      {"sans_blocs", kob::KOB_ERR_TABLES_SSP},
      {"table_manquante", kob::KOB_ERR_TABLES_SSP},
      // Six blocks of known ids, 800 twice and 806 missing.
      {"table_en_double", kob::KOB_ERR_TABLES_SSP},
      {"bloc_court", kob::KOB_ERR_LECTURE},
      {"absent", kob::KOB_ERR_FICHIER},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.dossier);
    EXPECT_EQ(usGTChargerTablesSSP((norme_ssp() + "/" + c.dossier).c_str()), c.statut);
    // A refused file may have loaded some tables before the failure; releasing them keeps the
    // cases independent.
    usGTSupprTablesSSP();
  }
  EXPECT_EQ(usGTChargerTablesSSP(nullptr), kob::KOB_ERR_ARGUMENT);
  // The same folder loads with status 0 in the test above, so the refusal can only come from the
  // guard.
  kob::essai::definir_statut_garde(kob::KOB_ERR_LIAISON_COMMUN);
  EXPECT_EQ(usGTChargerTablesSSP(norme_ssp().c_str()), kob::KOB_ERR_LIAISON_COMMUN);
}

// Memory tables: the data size bounds the reads, and bytes left over fail the load.
TEST_F(LecteurBlocs, a_block_must_hold_exactly_its_records) {
  // Three records of two 16-bit values make 12 bytes; the 0xEE is reached only by the call that
  // announces 13.
  const uint8_t douze[] = {0, 1, 0, 11, 0, 2, 0, 150, 0, 3, 0, 160, 0xEE};
  EXPECT_EQ(usGTInitgrpLotFacture(douze, 12, 3), 0);
  EXPECT_EQ(g_usNbPosteTabstTGrpLotFacture, 3);
  EXPECT_EQ(g_stTGrpLotFacture[2].usIdGroupe, 160);
  EXPECT_EQ(usGTInitgrpLotFacture(douze, 13, 3), kob::KOB_ERR_LECTURE) << "one byte left over";
  EXPECT_EQ(g_stTGrpLotFacture[2].usIdGroupe, 160) << "the three records are loaded";
  EXPECT_EQ(usGTInitgrpLotFacture(douze, 11, 3), kob::KOB_ERR_LECTURE) << "one byte missing";

  // 2 + 1 + 3 + 3 bytes: a delay record with two texts of two characters.
  const uint8_t delai[] = {0, 7, 'A', '6', '0', 0, '9', '0', 0};
  EXPECT_EQ(usGTInitdelaiLot(delai, sizeof delai, 1), 0);
  EXPECT_EQ(g_stDelaiLot[0].usIdDelai, 7);
  EXPECT_EQ(g_stDelaiLot[0].cCodeDelai, 'A');
  EXPECT_STREQ(g_stDelaiLot[0].pcDelaiMin, "60");
  EXPECT_STREQ(g_stDelaiLot[0].pcDelaiMax, "90");

  // The last text lacks its zero: the load fails, the texts before it stay usable.
  const uint8_t valeurs[] = {0, 1, 'u', 'n', 0, 0, 2, 'd', 'e', 'u', 'x'};
  // The first record takes 5 bytes and the second the other 6. The count still becomes 2, so code
  // walking the table after a failed load can meet a null pcValeur.
  EXPECT_EQ(usGTInitsspValeur(valeurs, sizeof valeurs, 2), kob::KOB_ERR_LECTURE);
  EXPECT_EQ(g_usNbPosteTabstSSPValeur, 2);
  EXPECT_STREQ(g_stSSPValeur[0].pcValeur, "un");
  EXPECT_EQ(g_stSSPValeur[1].pcValeur, nullptr);
}

}  // namespace
