#include "id_facture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct CasId {
  const char* chemin;
  uint16_t taille;
  const char* attendu;
  int resultat;
};

TEST(IdFacture, takes_the_name_between_the_prefix_and_the_extension) {
  const CasId cas[] = {
      {"/x/Batches/File0000123456.fse", 16, "0000123456", 1},
      {"/x/Batches/File0000123456.fse", 8, "0000123", 0},
      // Exactly the identifier's length: no room for the terminator, cut.
      {"/x/Batches/File0000123456.fse", 10, "000012345", 0},
      {"/x/Batches/File0000123456.fse", 11, "0000123456", 1},
      {"File0000000042.hif", 16, "0000000042", 1},
      // The prefix is skipped whatever it holds.
      {"Xxxx0000000042.fse", 16, "0000000042", 1},
      // Only the last component counts, dots in folders included.
      {"/a.b/c.d/File000000001.hif", 10, "000000001", 1},
      // A name of eight characters or fewer names nothing.
      {"/x/File.hif", 16, "", 1},
      {"/x/FileA.hif", 16, "A", 1},
      {"/x/", 16, "", 1},
      {"", 16, "", 1},
      {"/x/File0000123456.fse", 1, "", 0},
  };
  for (const CasId& c : cas) {
    char tampon[32];
    std::memset(tampon, 'Z', sizeof tampon);
    EXPECT_EQ(IdFacture_DepuisChemin(c.chemin, tampon, c.taille), c.resultat)
        << c.chemin << " " << c.taille;
    EXPECT_STREQ(tampon, c.attendu) << c.chemin << " " << c.taille;
    // Nothing is written past the size given.
    EXPECT_EQ(tampon[c.taille], 'Z') << c.chemin << " " << c.taille;
  }
}

TEST(IdFacture, a_null_path_gives_an_empty_identifier_and_no_buffer_nothing) {
  char tampon[4] = "abc";
  EXPECT_EQ(IdFacture_DepuisChemin(nullptr, tampon, sizeof tampon), 1);
  EXPECT_STREQ(tampon, "");
  EXPECT_EQ(IdFacture_DepuisChemin("/x/File1.hif", nullptr, 8), 0);
  EXPECT_EQ(IdFacture_DepuisChemin("/x/File1.hif", tampon, 0), 0);
}

}  // namespace
