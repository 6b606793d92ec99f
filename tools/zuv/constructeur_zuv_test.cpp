#include "constructeur_zuv.h"

#include <gtest/gtest.h>

#include <string>

#include "encodeurs.h"
#include "essai/python_essai.h"
#include "support_test.h"

namespace zuv {
namespace {

TEST(ConstructeurZuv, the_crc_has_its_check_values) {
  EXPECT_EQ(tablebin::crc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x7F50);
  EXPECT_EQ(tablebin::crc16(reinterpret_cast<const uint8_t*>("abc"), 3), 0xED11);
  // The CRC field is that value over the bytes after it, in upper-case hexadecimal.
  const Package p = lire_source("NOM a.zuv\nLIBELLE x\n", "a.zuv");
  const Octets o = construire(p);
  char attendu[5];
  std::snprintf(attendu, sizeof attendu, "%04X", tablebin::crc16(o.data() + 4, o.size() - 4));
  EXPECT_EQ(std::string(o.begin(), o.begin() + 4), attendu);
}

TEST(ConstructeurZuv, refuses_unsorted_keys_where_the_reader_indexes) {
  const std::string source = "TABLE T CLE 1\nCOLONNES A1 U1\nSERIE 30 B|{n}\nSERIE ";
  EXPECT_THROW(construire(lire_source(source + "30 A|{n}\n", "a.zuv")), Erreur);
  EXPECT_NO_THROW(construire(lire_source(source + "29 A|{n}\n", "a.zuv")));
  Fautes f;
  f.desordre = true;
  EXPECT_NO_THROW(construire(lire_source(source + "30 A|{n}\n", "a.zuv"), f));
  // With a variable key, 20 lines are enough for the index.
  const std::string variable = "TABLE T CLE 2\nCOLONNES U1 A*4\nSERIE 10 {n}|B\nSERIE 10 {n}|A\n";
  EXPECT_THROW(construire(lire_source(variable, "a.zuv")), Erreur);
}

TEST(ConstructeurZuv, lays_out_header_and_lines) {
  const Package p = lire_source(
      "NOM a.zuv\nIDENT ID\nLIBELLE lib\nTABLE T\nCOLONNES U2 A*300\nL 258|abc\n", "a.zuv");
  const Octets o = construire(p);
  const std::string s(o.begin(), o.end());
  EXPECT_EQ(s.substr(4, 56), " a.zuv        0100       20240101 0100       ID         ");
  EXPECT_EQ(s.substr(60, 5), "lib\n\x1a");
  // Table header: name, data size 7, 1 line, line size 6, 1 fixed, 1 variable, no key.
  const std::string t = s.substr(65);
  EXPECT_EQ(t.substr(0, 25), std::string("T         \0\0\0\x07\0\0\0\x01\0\0\0\x06\x01\x01\0", 25));
  EXPECT_EQ(t.substr(25, 10), std::string("U\0\0\0\x02" "A\0\0\x01\x2c", 10));
  EXPECT_EQ(t.substr(35), std::string("\x06\x01\x02\x03" "abc", 7));
  EXPECT_THROW(lire_source("TABLE T\nCOLONNES U1\nL 1|2\n", "a.zuv"), Erreur);
  EXPECT_THROW(lire_source("TABLE T\nCOLONNES A*2\nL abc\n", "a.zuv"), Erreur);
}

// The packages of the fixture tree, read by the python reader, agree field by field with what
// the builder described.
TEST(ConstructeurZuv, the_python_reader_agrees_with_the_builder) {
  for (const char* nom : {"tablesi.zuv", "test/tablesi.zuv", "court.zuv", "desordre.zuv"}) {
    const std::string chemin = thelvane::test::dossier_fixtures() + "/zuv/" + nom;
    const auto lu = thelvane::tarif::essai::executer_python(ZUV_LECTEUR_PY, chemin);
    ASSERT_TRUE(lu) << nom;
    EXPECT_EQ(*lu, thelvane::test::lire_fichier(chemin + ".decrit")) << nom;
  }
}

}  // namespace
}  // namespace zuv
