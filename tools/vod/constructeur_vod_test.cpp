/*
 * Builds small files in memory from source text with vodbin::construire and compares the bytes
 * with values worked out by hand. The offsets follow from one layout: 4 CRC characters, header
 * fields at fixed positions, the comment from offset 60, then CR LF 0x1A. An empty comment
 * therefore puts the first table at 63, which is why many sources open with COMMENTAIRE "". A
 * table has an 11-byte header (3-character identifier, 4-byte row count, 4-byte data size)
 * followed by its rows. Later tests cover references between tables, acts, and faults written on
 * purpose.
 */
#include "constructeur_vod.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vodbin::Octets;

// The range must lie inside the file, since nothing here checks it. The casts are there because
// iterator arithmetic takes a signed distance.
std::string texte(const Octets& o, std::size_t debut, std::size_t n) {
  return std::string(o.begin() + static_cast<long>(debut), o.begin() + static_cast<long>(debut + n));
}

TEST(ConstructeurVod, crc_gives_the_known_check_values) {
  struct Cas {
    std::string donnees;
    uint16_t crc;
  } cas[] = {{"123456789", 0x7F50}, {"abc", 0xED11}};
  for (const auto& c : cas) {
    const std::string fichier = "XXXX" + c.donnees;  // the CRC covers offset 4 onwards
    EXPECT_EQ(vodbin::crc_fichier(Octets(fichier.begin(), fichier.end())), c.crc) << c.donnees;
  }
}

TEST(ConstructeurVod, writes_the_header_at_fixed_positions_and_the_crc_last) {
  // REVISION 42 must come out padded to five digits, and each two-byte UTF-8 letter of the comment
  // as the single byte 0xE9.
  const Octets o = vodbin::construire(
      "FICHIER table_v2.vod\nVERSION 1000\nBASE 05900\nDATE 20240115\nLOGICIEL 0304\n"
      "REVISION 42\nVARIANTE STANDARD01\nCOMMENTAIRE \"\xC3\xA9t\xC3\xA9\"\n");
  const std::string attendu =
      " table_v2.vod 1000 05900 20240115 0304 00042 STANDARD01 \xE9t\xE9\r\n\x1A";
  EXPECT_EQ(texte(o, 4, o.size() - 4), attendu);
  char crc[5];
  // Four hexadecimal digits and the final NUL fill the buffer exactly; %04X keeps the leading
  // zeros.
  std::snprintf(crc, sizeof crc, "%04X", vodbin::crc_fichier(o));
  EXPECT_EQ(texte(o, 0, 4), crc);
}

TEST(ConstructeurVod, writes_table_headers_and_every_field_encoding) {
  const Octets o = vodbin::construire(
      "COMMENTAIRE \"\"\nTABLE 007\n"
      "LIGNE F4:\"AB\" V:\"x\" V: C:\"O\" C:7 S:258 s:-2 L:16909060 l:-1 D:-12.25 J:20240229 X:0aff\n"
      "TABLE 008 LIGNES=9\n");
  const std::size_t debut = 60 + 3;  // comment empty: CR LF 0x1A right after offset 60
  const Octets table(o.begin() + static_cast<long>(debut), o.end());
  // The data size 35 is the sum of the fields in order: 4+2+1+1+1+2+2+4+4+8+4+2. The empty V still
  // takes its terminating zero. Table 008 shows that LIGNES=9 sets the row count even with no row
  // and a data size of 0.
  const Octets attendu{'0', '0', '7', 0, 0, 0, 1, 0, 0, 0, 35,
                       'A', 'B', ' ', ' ', 'x', 0, 0, 'O', 7, 0x01, 0x02, 0xFF, 0xFE,
                       0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF,
                       0x11, 0x2F, 0x25, 0, 0, 0, 0, 0, 0x07, 0xE8, 2, 29, 0x0A, 0xFF,
                       '0', '0', '8', 0, 0, 0, 9, 0, 0, 0, 0};
  EXPECT_EQ(table, attendu);
}

TEST(ConstructeurVod, writes_faults_on_purpose) {
  const std::string source = "TABLE 001\nLIGNE L:5\n";
  const Octets sain = vodbin::construire(source);
  vodbin::Defauts inverse;
  inverse.inverser = 70;
  const Octets o = vodbin::construire(source, inverse);
  EXPECT_EQ(o[70], static_cast<uint8_t>(sain[70] ^ 0xFF));
  EXPECT_EQ(texte(o, 0, 4), texte(sain, 0, 4));  // the CRC no longer matches the contents

  vodbin::Defauts entete;
  // VERSION occupies offsets 18 to 21: 4 for the CRC, a space, 12 for the name, a space.
  entete.entete = {{"VERSION", "10a0"}};
  const Octets v = vodbin::construire(source, entete);
  EXPECT_EQ(texte(v, 18, 4), "10a0");
  char crc[5];
  std::snprintf(crc, sizeof crc, "%04X", vodbin::crc_fichier(v));
  EXPECT_EQ(texte(v, 0, 4), crc);  // still right: only the header value is wrong

  vodbin::Defauts coupe;
  coupe.couper = 65;
  EXPECT_EQ(vodbin::construire(source, coupe).size(), 65u);
}

TEST(ConstructeurVod, refuses_bad_statements) {
  // In order: an identifier of two digits, a row before any table, text wider than its field, a
  // number too large for D, an unknown field type, a value above 16 bits, an unknown word.
  for (const char* source : {"TABLE 01\n", "LIGNE L:1\n", "TABLE 001\nLIGNE F2:\"ABC\"\n",
                             "TABLE 001\nLIGNE D:100000000000000\n", "TABLE 001\nLIGNE Q:1\n",
                             "TABLE 001\nLIGNE S:65536\n", "INCONNU 1\n"}) {
    EXPECT_THROW(vodbin::construire(source), vodbin::Erreur) << source;
  }
}

}  // namespace

namespace {

// Each byte is widened before the shift, so a high byte of 0x80 or more does not shift into the
// sign of an int.
uint32_t be32(const Octets& o, std::size_t p) {
  return static_cast<uint32_t>(o[p]) << 24 | static_cast<uint32_t>(o[p + 1]) << 16 |
         static_cast<uint32_t>(o[p + 2]) << 8 | o[p + 3];
}

TEST(ConstructeurVod, computes_blocks_and_act_offsets_and_nests_act_lists) {
  const std::string source =
      "COMMENTAIRE \"\"\n"
      "TABLE 033\nGROUPE a\nLIGNE V:\"x\" V:\"y\"\nGROUPE vide\nGROUPE b\nLIGNE V:\"z\" V:\"t\"\n"
      "LIGNE V:\"u\" V:\"v\"\n"
      "TABLE 032\nLIGNE R:033/b\nLIGNE R:033/vide\nLIGNE RL:033/a\n"
      "INCLURE index.txt\n"
      "ACTE B\n  code F2:\"B\"\n  LISTE l\n    - C:1\n      LISTE m\n        - C:2\n        - C:3\n    - C:4\n"
      "      LISTE m\n  LISTE vide\n"
      "ACTE A\n  C:9\n";
  // The third argument supplies the text of an INCLURE. Its tables land where the statement
  // stands, so table 000 follows 032, and its A fields name acts that are defined further down.
  const Octets o = vodbin::construire(source, {}, [](const std::string& nom) {
    if (nom != "index.txt") throw vodbin::Erreur("unexpected " + nom);
    return std::string("TABLE 000\nLIGNE F1:\"A\" A:A\nLIGNE F1:\"B\" A:B\n");
  });
  // Table 033 holds three rows of two one-letter strings, 3 x 4 = 12 bytes. Table 032 holds two R
  // of 4 bytes and one RL of 8, so 16. That gives 63, 86 and 113.
  const std::size_t t33 = 63, t32 = t33 + 11 + 12, t0 = t32 + 11 + 16;
  // Blocks: b starts at row 1 with 2 rows; vide at row 1 with none; a at row 0, one row (longs).
  const Octets blocs(o.begin() + static_cast<long>(t32 + 11), o.begin() + static_cast<long>(t32 + 27));
  EXPECT_EQ(blocs, (Octets{0, 1, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // The acts follow the index in source order: B then A.
  const std::size_t b = t0 + 11 + 10;
  // An A field holds an offset from the start of the file. Index rows are 5 bytes, a letter then
  // the offset, so the offsets sit at 1 and 6. Act B is 14 bytes long, which places A at b + 14.
  EXPECT_EQ(be32(o, t0 + 11 + 1), b + 14);
  EXPECT_EQ(be32(o, t0 + 11 + 6), b);
  const Octets acteB(o.begin() + static_cast<long>(b), o.begin() + static_cast<long>(b + 14));
  // A list is a 2-byte count followed by its elements, nested lists inline: l has 2 elements, the
  // first being 1 with m = {2, 3}, the second 4 with an empty m. The last two zeros are the list
  // vide.
  EXPECT_EQ(acteB, (Octets{'B', ' ', 0, 2, 1, 0, 2, 2, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(o.size(), b + 15);  // then A, one byte
  EXPECT_EQ(o.back(), 9);
}

TEST(ConstructeurVod, writes_a_long_position_with_a_short_number_and_a_lone_row_position) {
  // RM: a keyword's block (4-byte position, 2-byte number); P: the first row of a group alone.
  const Octets o = vodbin::construire(
      "COMMENTAIRE \"\"\nTABLE 029\nLIGNE V:\"a\"\nGROUPE g\nLIGNE V:\"b\"\nLIGNE V:\"c\"\n"
      "TABLE 058\nLIGNE RM:029/g P:029/g\n");
  const std::size_t t29 = 63, t58 = t29 + 11 + 6;
  const Octets ligne(o.begin() + static_cast<long>(t58 + 11), o.end());
  EXPECT_EQ(ligne, (Octets{0, 0, 0, 1, 0, 2, 0, 1}));
  // P needs a first row to point at, so an empty group is refused here, whereas R accepts one.
  EXPECT_THROW(vodbin::construire("TABLE 029\nGROUPE v\nTABLE 058\nLIGNE P:029/v\n"), vodbin::Erreur);
}

TEST(ConstructeurVod, refuses_unknown_blocks_acts_and_misplaced_statements) {
  // Only the exception type is checked, not which rule raised it, so a new source should break a
  // single rule. The last one fails because no function was given to load the included text.
  for (const char* source :
       {"TABLE 032\nLIGNE R:033/x\n", "TABLE 000\nLIGNE A:X\n", "TABLE 032\nLIGNE R:33/x\n",
        "ACTE X\n  C:1\nTABLE 001\n", "ACTE X\n  - C:1\n", "ACTE X\n  LISTE l\n    C:1\n",
        "ACTE X\nACTE X\n", "GROUPE g\n", "TABLE 001\nGROUPE g\nGROUPE g\n", "INCLURE x.txt\n"}) {
    EXPECT_THROW(vodbin::construire(source), vodbin::Erreur) << source;
  }
}

}  // namespace

namespace {

// The identifiers of the tables of a file whose comment is empty, in file order.
std::string identifiants(const Octets& o) {
  std::string ids;
  // Walks from header to header using the data size at offset 7 of each; a size that ran past the
  // end would simply stop the loop.
  for (std::size_t i = 63; i + 11 <= o.size();) {
    ids += texte(o, i, 3) + ' ';
    const std::size_t taille = (std::size_t{o[i + 7]} << 24) | (std::size_t{o[i + 8]} << 16) |
                               (std::size_t{o[i + 9]} << 8) | o[i + 10];
    i += 11 + taille;
  }
  return ids;
}

TEST(ConstructeurVod, table_faults_keep_the_crc_right) {
  const std::string source =
      "COMMENTAIRE \"\"\nTABLE 001\nLIGNE R:002/a R:002/b P:002/b\nTABLE 002\nGROUPE a\nLIGNE C:1\n"
      "GROUPE b\nLIGNE C:2\nLIGNE C:3\nTABLE 000\nLIGNE C:9\n";
  // Applies one fault to fresh settings, builds, and checks the CRC on each build, so every case
  // below also proves the fault was made before the CRC was computed.
  auto construit = [&](auto regler) {
    vodbin::Defauts d;
    regler(d);
    const Octets o = vodbin::construire(source, d);
    char crc[5];
    std::snprintf(crc, sizeof crc, "%04X", vodbin::crc_fichier(o));
    EXPECT_EQ(texte(o, 0, 4), crc);
    return o;
  };
  EXPECT_EQ(identifiants(construit([](auto&) {})), "001 002 000 ");
  EXPECT_EQ(identifiants(construit([](auto& d) { d.sans = {"002"}; })), "001 000 ");
  EXPECT_EQ(identifiants(construit([](auto& d) { d.doubler = {"001"}; })), "001 001 002 000 ");
  EXPECT_EQ(identifiants(construit([](auto& d) { d.ajouter = {"015", "034"}; })), "001 002 015 034 000 ");
  // Places count from 1, so 1 means first.
  EXPECT_EQ(identifiants(construit([](auto& d) { d.deplacer = {{"000", 1}}; })), "000 001 002 ");
  // Emptied: no rows, its groups empty where they stood.
  const Octets vide = construit([](auto& d) { d.vider = {"002"}; });
  // The row of table 001, the first table in both builds below. Without a fault its 10 bytes would
  // give a as row 0, count 1, b as row 1, count 2, and the lone position as 1.
  const std::size_t ligne1 = 63 + 11;
  EXPECT_EQ(Octets(vide.begin() + ligne1, vide.begin() + ligne1 + 10), (Octets{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Overrun: the block of group b (rows 1 and 2 of 3) now runs to row 3; its lone position is 3.
  const Octets deborde = construit([](auto& d) { d.deborder = {"002/b"}; });
  EXPECT_EQ(Octets(deborde.begin() + ligne1, deborde.begin() + ligne1 + 10),
            (Octets{0, 0, 0, 1, 0, 1, 0, 3, 0, 3}));
  vodbin::Defauts mauvais;
  // Moving a table that the source does not have is an error, not a silent no-op.
  mauvais.deplacer = {{"009", 1}};
  EXPECT_THROW(vodbin::construire(source, mauvais), vodbin::Erreur);
}

}  // namespace
