/*
 * Checks the CRC, the packed decimals, and the reader and writer of the reference files, from
 * single values up to whole files. Many cases wrap a byte string in a memory stream, give it to a
 * Lecteur with an EnteteReferentiel that receives the header values, then compare the status, the
 * values and often the stream position. Calls to a Lecteur follow the order of the file: the
 * header, a table header, then either the fields one by one or tableSuivante to pass over the
 * data. The writer test makes the full trip through a file on disk, and the last tests read
 * prepared fixtures, faulty copies among them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codage_vod.h"
#include "controles_python_test.h"
#include "ecrivain.h"
#include "lecteur.h"
#include "statuts_referentiel.h"
#include "support_test.h"

namespace {

using Octets = std::vector<uint8_t>;

// unique_ptr does not call its deleter on a null pointer, so a failed fopen gives an empty Fichier
// and no fclose(nullptr).
struct FermerFichier {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Fichier = std::unique_ptr<std::FILE, FermerFichier>;

// A read-only stream over the bytes (kept alive by the caller).
Fichier sur(const std::string& octets) {
  // The stream reads the caller's buffer in place, so the string must outlive it. The const_cast
  // is sound because mode "rb" does not write.
  return Fichier(fmemopen(const_cast<char*>(octets.data()), octets.size(), "rb"));
}

// Fields sit at fixed offsets, which the tests below patch by number: CRC text 0, file name 5,
// version 18, base version 23, date 29, minimal version 38, revision 43, variant 49, comment 60.
// The comment runs up to the CR LF 0x1A that closes the header. Changing the length of a field
// before the comment breaks those patches.
const std::string kEnteteRef =
    "0000 table_v2.vod 1000 05900 20240115 0304 00042 STANDARD01 commentaire\r\n\x1A";
// Same offsets as the reference header. The file name is what tells the two kinds apart here, and
// the comment is 6 bytes long.
const std::string kEnteteModif =
    "0000 modrefv2.vod 1000 05900 20240301 0000 00043 STANDARD02 modifs\r\n\x1A";

std::string hexa(const uint8_t* o, std::size_t n) {
  std::string s;
  // Two digits and the terminator that snprintf adds.
  char t[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(t, sizeof t, "%02X", o[i]);
    s += t;
  }
  return s;
}

// ---- CRC and packed decimals ----

TEST(CodageVod, crc_gives_the_known_check_values) {
  struct Cas {
    const char* texte;
    uint16_t registre, stocke;
  };
  for (const Cas& c : {Cas{"123456789", 0x507F, 0x7F50}, Cas{"abc", 0x11ED, 0xED11}}) {
    // The register is compared before and after the byte exchange, so a failure shows which of the
    // two steps went wrong: 0x507F becomes 0x7F50.
    const uint16_t r = vod::crcRegistre(0, reinterpret_cast<const uint8_t*>(c.texte), std::strlen(c.texte));
    EXPECT_EQ(r, c.registre) << c.texte;
    EXPECT_EQ(vod::crcStocke(r), c.stocke) << c.texte;
    // Four filler bytes stand where a file keeps its CRC text. The sum starts at offset 4, so it
    // must equal that of the text alone.
    const std::string fichier = std::string("XXXX") + c.texte;
    Fichier f = sur(fichier);
    uint16_t crc = 0;
    ASSERT_TRUE(vod::calculerCRC16(f.get(), crc));
    EXPECT_EQ(crc, c.stocke) << c.texte;
  }
}

TEST(CodageVod, packs_decimals_byte_exact) {
  struct Cas {
    double valeur;
    const char* octets;
  };
  // The high half of the first byte is the sign, and the other 15 nibbles hold 14 digits and the
  // point, written F. Thus -12.25 is 1, then 1 2 F 2 5, then zeros. A number of 14 integer digits
  // prints without a point, which is then added last, hence the final F of 12345678901234.
  for (const Cas& c : {Cas{3.5, "03F5000000000000"}, Cas{-12.25, "112F250000000000"},
                       Cas{0, "00F0000000000000"}, Cas{123456.78, "0123456F78000000"},
                       Cas{12345678901234, "012345678901234F"},
                       Cas{1000, "01000F0000000000"},
                       // 15 significant digits: rounding carries into a second integer digit.
                       Cas{9.99999999999999, "010F000000000000"},
                       Cas{99999999999999, "099999999999999F"},
                       Cas{0.0000000000001, "00F0000000000001"}}) {
    uint8_t o[8];
    ASSERT_EQ(vod::encoderDouble(c.valeur, o), vod::VOD_OK) << c.valeur;
    EXPECT_EQ(hexa(o, 8), c.octets) << c.valeur;
    // Starts at a value no case expects, so that the case 0 cannot pass on a variable the decoder
    // left alone.
    double lu = -1;
    ASSERT_EQ(vod::decoderDouble(o, lu), vod::VOD_OK);
    // Equality is exact: the decoder rounds once. The exception is 9.99999999999999, which at 13
    // decimals prints as 10.0000000000000, is printed again with 12 decimals, and so comes back as
    // 10.
    EXPECT_EQ(lu, c.valeur == 9.99999999999999 ? 10.0 : c.valeur) << c.valeur;
  }
  // Every power of ten keeps its digits, whatever log10 says of it.
  for (int k = 0; k <= 13; ++k) {
    const double v = std::pow(10.0, k);
    uint8_t o[8];
    double lu = 0;
    ASSERT_EQ(vod::encoderDouble(v, o), vod::VOD_OK) << v;
    ASSERT_EQ(vod::decoderDouble(o, lu), vod::VOD_OK);
    EXPECT_EQ(lu, v);
  }
}

TEST(CodageVod, refuses_more_than_fourteen_integer_digits) {
  // 99999999999999.6 has 14 integer digits but rounds to 100000000000000, which has 15, so the
  // count must be made on the printed text. 1e300 and the infinity or NaN stop earlier, before any
  // printing.
  for (double v : {100000000000000.0, -100000000000000.0, 99999999999999.6, 1e300,
                   std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    uint8_t o[8];
    EXPECT_EQ(vod::encoderDouble(v, o), vod::VOD_ERR_ECRITURE) << v;
  }
}

TEST(CodageVod, refuses_nibbles_that_are_neither_digit_nor_point) {
  // In turn: A as the first digit, E far into the decimals, a point before any digit, a second
  // point, and D as the first digit.
  for (const char* octets : {"0A00000000000000", "03F5000000000E00", "0FF5000000000000",
                             "03F5F00000000000", "0D00000000000000"}) {
    uint8_t o[8];
    for (int i = 0; i < 8; ++i) o[i] = static_cast<uint8_t>(std::stoi(std::string(octets + 2 * i, 2), nullptr, 16));
    double v = 0;
    EXPECT_EQ(vod::decoderDouble(o, v), vod::VOD_ERR_LECTURE) << octets;
  }
  const uint8_t negatif[8] = {0x93, 0xF5, 0, 0, 0, 0, 0, 0};  // any high nibble: negative
  double v = 0;
  EXPECT_EQ(vod::decoderDouble(negatif, v), vod::VOD_OK);
  EXPECT_EQ(v, -3.5);
}

TEST(CodageVod, packed_decimals_agree_with_python_on_random_values) {
  thelvane::test::DossierTemporaire dossier;
  const std::string chemin = dossier / "decimales.txt";
  std::FILE* f = std::fopen(chemin.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The fixed seed repeats the same values at each run, so a disagreement can be reproduced.
  std::mt19937_64 alea(1000);
  std::uniform_real_distribution<double> mantisse(0, 10);
  // Mantissas below 10 with exponents up to 15 reach 10^16, so part of the values exceed 14
  // integer digits and exercise the refusal too.
  std::uniform_int_distribution<int> exposant(-8, 15);
  std::uniform_int_distribution<int> sorte(0, 3);
  for (int i = 0; i < 10000; ++i) {
    double v = mantisse(alea) * std::pow(10.0, exposant(alea));
    // The second test below draws again, so about 1/4 of the values become integers and 3/4 x 1/4
    // = 3/16 become amounts with two decimals. The rest keep their full mantissa.
    if (sorte(alea) == 0) v = std::round(v);                   // integers
    else if (sorte(alea) == 1) v = std::round(v * 100) / 100;  // amounts
    if (alea() & 1) v = -v;
    uint8_t o[8];
    double lu = 0;
    // A refusal is no failure here: it goes into the file as ERR, with 0 as the decoded value, for
    // the script to judge.
    const bool ecrit = vod::encoderDouble(v, o) == vod::VOD_OK;
    if (ecrit) {
      ASSERT_EQ(vod::decoderDouble(o, lu), vod::VOD_OK);
    }
    // The bit pattern passes the exact double to the script, free of any decimal rounding; %.17g
    // is likewise enough digits to restore the decoded value exactly.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::fprintf(f, "%016llX %s %.17g\n", static_cast<unsigned long long>(bits),
                 ecrit ? hexa(o, 8).c_str() : "ERR", lu);
  }
  // Closing flushes the buffered lines, which must be on disk before the script opens the file.
  std::fclose(f);
  std::string sortie;
  EXPECT_EQ(vod::test::python3({vod::test::script_controles(), "decimal", chemin}, sortie), 0)
      << sortie;
  // The count proves that all 10000 lines were read, which the exit code alone would not.
  EXPECT_EQ(sortie, "OK 10000\n");
}

// ---- headers ----

TEST(Lecteur, reads_the_reference_header_and_its_edge_cases) {
  struct Cas {
    const char* nom;
    std::string entete;
    uint16_t statut;
  };
  std::string separateurs = kEnteteRef;
  // These separators may hold any byte, since the fields are found by position. Offset 17, just
  // after the file name, is left out: the next case puts an X there and the name is refused.
  for (std::size_t p : {4u, 22u, 28u, 37u, 42u, 48u, 59u}) separateurs[p] = '_';
  std::string plusLong = kEnteteRef;
  plusLong.replace(5, 13, "table_v2.vodX");
  std::string version10a0 = kEnteteRef;
  version10a0.replace(18, 4, "10a0");
  std::string variante = kEnteteRef;
  // A blank inside the variant is refused, whereas the date patched below passes with letters in
  // it: the header reader does not check the date's digits.
  variante.replace(49, 10, "STANDARD 1");
  std::string datesLibres = kEnteteRef;
  datesLibres.replace(29, 8, "2024ab15");
  // 40 bytes end in the middle of the minimal version, at offsets 38 to 41.
  const std::string coupe = kEnteteRef.substr(0, 40);
  for (const Cas& c : {Cas{"sain", kEnteteRef, 0},
                       Cas{"separateurs", separateurs, 0},
                       Cas{"nom plus long", plusLong, vod::VOD_ERR_LECTURE},
                       Cas{"10a0", version10a0, vod::VOD_ERR_LECTURE},
                       Cas{"variante", variante, vod::VOD_ERR_LECTURE},
                       Cas{"date non testee", datesLibres, 0},
                       Cas{"coupe", coupe, vod::VOD_ERR_LECTURE},
                       Cas{"modifications", kEnteteModif, vod::VOD_ERR_LECTURE}}) {
    EnteteReferentiel r;
    Fichier f = sur(c.entete);
    Lecteur l(r, f.get());
    ASSERT_EQ(l.lireEnteteRef(), c.statut) << c.nom;
    if (c.statut != 0) continue;
    EXPECT_EQ(r.version, "1000") << c.nom;
    EXPECT_EQ(r.versionBaseCCAM, "05900");
    EXPECT_EQ(r.versionMinimale, "0304");
    EXPECT_EQ(r.revision, 42u);
    EXPECT_EQ(r.variante, "STANDARD01");
    EXPECT_EQ(r.commentaire, "commentaire");
    // The header must be consumed through its closing 0x1A, as the first table header starts at
    // the next byte.
    EXPECT_EQ(std::ftell(f.get()), static_cast<long>(c.entete.size()));
  }
  // An empty comment leaves the comment absent.
  std::string sansCommentaire = kEnteteRef;
  // Takes out the 11 bytes of the comment, so that CR LF follows the last separator at once.
  sansCommentaire.replace(60, 11, "");
  EnteteReferentiel r;
  Fichier f = sur(sansCommentaire);
  Lecteur l(r, f.get());
  EXPECT_EQ(l.lireEnteteRef(), 0);
  EXPECT_FALSE(r.commentaire.has_value());
  char version[5];
  // Four digits and a terminator. The position checked below shows that asking for the version
  // does not move the stream from the end of the header.
  EXPECT_EQ(l.lireVersion(version), 0);
  EXPECT_STREQ(version, "1000");
  EXPECT_EQ(std::ftell(f.get()), static_cast<long>(sansCommentaire.size()));
}

TEST(Lecteur, reads_the_modifications_header) {
  struct Cas {
    const char* nom;
    std::string entete;
    std::string version;
    uint16_t statut;
  };
  std::string vide = kEnteteModif;
  vide.replace(60, 6, "");
  // The reader must tell a version that differs from the one loaded apart from a header that is
  // wrong or cut. The cut one stops after the first byte of the variant, and gives the
  // modifications' own header status instead of VOD_ERR_LECTURE.
  for (const Cas& c : {Cas{"sain", kEnteteModif, "1000", 0},
                       Cas{"autre version", kEnteteModif, "1001", vod::VOD_ERR_VERSION_MODIFICATIONS},
                       Cas{"reference", kEnteteRef, "1000", vod::VOD_ERR_ENTETE_MODIFICATIONS},
                       Cas{"coupe", kEnteteModif.substr(0, 50), "1000", vod::VOD_ERR_ENTETE_MODIFICATIONS},
                       Cas{"commentaire vide", vide, "1000", 0}}) {
    EnteteReferentiel r;
    // The version is an input: it must be that of the referential already loaded, and the file's
    // version is compared with it. The variant and comment set next are old values that a
    // successful read has to replace.
    r.version = c.version;
    r.variante = "AVANT";
    r.commentaire = "tenu";
    Fichier f = sur(c.entete);
    Lecteur l(r, f.get());
    ASSERT_EQ(l.lireEnteteModif(), c.statut) << c.nom;
    if (c.statut != 0) continue;
    EXPECT_EQ(r.revision, 43u);
    EXPECT_EQ(r.variante, "STANDARD02");
    EXPECT_STREQ(r.dateDerniereModification.lireValeur(), "01/03/2024");
    // An empty comment turns the comment held into an empty text.
    EXPECT_EQ(r.commentaire, c.entete == vide ? std::string() : std::string("modifs")) << c.nom;
  }
}

TEST(Lecteur, reads_the_crc_text_in_either_case_and_fails_a_non_hexadecimal_one) {
  struct Cas {
    const char* texte;
    std::optional<uint16_t> valeur;
  };
  // Bad text is not a read error: the status stays 0 and the value is absent, which leaves the
  // decision to the caller. The blank in " D11" matters because strtoul and its kin would skip it
  // and accept the rest.
  for (const Cas& c : {Cas{"ED11", 0xED11}, Cas{"ed11", 0xED11}, Cas{"7f50", 0x7F50},
                       Cas{"ED1G", std::nullopt}, Cas{" D11", std::nullopt}}) {
    const std::string fichier = std::string(c.texte) + "abc";
    EnteteReferentiel r;
    Fichier f = sur(fichier);
    Lecteur l(r, f.get());
    // Starts with a value, so that the bad texts must clear it to pass.
    std::optional<uint16_t> crc = 1;
    ASSERT_EQ(l.lireCRC(crc), 0) << c.texte;
    EXPECT_EQ(crc, c.valeur) << c.texte;
  }
  EnteteReferentiel r;
  const std::string court = "ED1";
  Fichier f = sur(court);
  std::optional<uint16_t> crc;
  // Only three of the four characters are there, which is a read error and not an absent value.
  EXPECT_EQ(Lecteur(r, f.get()).lireCRC(crc), vod::VOD_ERR_LECTURE);
}

// ---- table headers and fields ----

TEST(Lecteur, table_headers_end_cleanly_only_at_a_boundary) {
  // 3 bytes of identifier, 4 of row count (2), 4 of data size (3) and 3 of data make 14. The
  // length is given because the text holds NUL bytes, at which a plain literal would end.
  const std::string table("001\0\0\0\2\0\0\0\3xyz", 14);
  struct Cas {
    const char* nom;
    std::string octets;
    uint16_t statut;
  };
  // Only an end of file before the first byte of an identifier is a normal end. One byte later the
  // file counts as cut, so a loop over the tables can stop on VOD_FIN_FICHIER without hiding a
  // truncated file.
  for (const Cas& c : {Cas{"table", table, 0},
                       Cas{"fin a la frontiere", "", vod::VOD_FIN_FICHIER},
                       Cas{"un octet d'identifiant", "0", vod::VOD_ERR_LECTURE},
                       Cas{"deux octets d'identifiant", "00", vod::VOD_ERR_LECTURE},
                       Cas{"0A1", std::string("0A1\0\0\0\0\0\0\0\0", 11), vod::VOD_ERR_LECTURE},
                       Cas{"lignes coupees", "001\0\0", vod::VOD_ERR_LECTURE},
                       Cas{"taille coupee", std::string("001\0\0\0\0\0\0", 9), vod::VOD_ERR_LECTURE}}) {
    EnteteReferentiel r;
    Fichier f = sur(c.octets);
    Lecteur l(r, f.get());
    char id[4];
    uint32_t lignes = 0;
    long debut = 0;
    ASSERT_EQ(l.lireEnteteTable(id, lignes, debut), c.statut) << c.nom;
    if (c.statut != 0) continue;
    EXPECT_STREQ(id, "001");
    EXPECT_EQ(lignes, 2u);
    // Offset of the first data byte: 3 + 4 + 4.
    EXPECT_EQ(debut, 11);
    EXPECT_EQ(l.tailleDonnees(), 3u);
    EXPECT_EQ(l.tableSuivante(), 0);
    // tableSuivante moved over the 3 data bytes, which puts the stream exactly at the end.
    EXPECT_EQ(l.lireEnteteTable(id, lignes, debut), vod::VOD_FIN_FICHIER);
  }
  // A data size past the end of the file is refused rather than skipped into nothing.
  const std::string tropGrand("001\0\0\0\2\0\0\0\4xyz", 14);
  EnteteReferentiel r;
  Fichier f = sur(tropGrand);
  Lecteur l(r, f.get());
  char id[4];
  uint32_t lignes;
  long debut;
  ASSERT_EQ(l.lireEnteteTable(id, lignes, debut), 0);
  // The header announces 4 bytes and 3 remain. The header itself is accepted, and the fault
  // appears on moving to the next table.
  EXPECT_EQ(l.tableSuivante(), vod::VOD_ERR_LECTURE);
}

TEST(Lecteur, field_readers_stop_at_the_end_of_the_file) {
  EnteteReferentiel r;
  const std::string nul(1, '\0');
  {
    // A lone NUL: an absent text that consumes one byte.
    Fichier f = sur(nul);
    Lecteur l(r, f.get());
    std::optional<std::string> t;
    EXPECT_EQ(l.lireChaineVariable(t, '\0'), 0);
    EXPECT_FALSE(t.has_value());
    EXPECT_EQ(std::ftell(f.get()), 1);
  }
  struct Cas {
    const char* nom;
    std::string octets;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    uint16_t (*lire)(Lecteur&);
    uint16_t statut;
  };
  auto fixe = [](Lecteur& l) { char t[5]; return l.lireChaineFixe(t, 4); };
  auto variable = [](Lecteur& l) { std::optional<std::string> t; return l.lireChaineVariable(t, '\0'); };
  auto court = [](Lecteur& l) { uint16_t v; return l.lireUnsignedShort(v); };
  auto longue = [](Lecteur& l) { uint32_t v; return l.lireUnsignedLong(v); };
  auto flottant = [](Lecteur& l) { double v; return l.lireDouble(v); };
  auto date = [](Lecteur& l) { Date v; return l.lireDate(v); };
  // An empty file gives VOD_FIN_FICHIER to a fixed text, but a partly read one is an error. The
  // numbers are each short of bytes: 1 of 2, 3 of 4, 2 of 8, and 3 of 4 for the date, whose day is
  // missing. The 0xD case has all its 8 bytes and fails on the decoding.
  for (const Cas& c : {Cas{"fixe vide", "", fixe, vod::VOD_FIN_FICHIER},
                       Cas{"fixe coupe", "AB", fixe, vod::VOD_ERR_LECTURE},
                       Cas{"variable sans fin", "abc", variable, vod::VOD_ERR_LECTURE},
                       Cas{"court", "\1", court, vod::VOD_ERR_LECTURE},
                       Cas{"long", "\1\2\3", longue, vod::VOD_ERR_LECTURE},
                       Cas{"double", "\3\xF5", flottant, vod::VOD_ERR_LECTURE},
                       Cas{"double 0xD", std::string("\x0D\xF5\0\0\0\0\0\0", 8), flottant, vod::VOD_ERR_LECTURE},
                       Cas{"date", "\7\xE8\2", date, vod::VOD_ERR_LECTURE}}) {
    Fichier f = sur(c.octets);
    Lecteur l(r, f.get());
    EXPECT_EQ(c.lire(l), c.statut) << c.nom;
  }
}

TEST(Lecteur, field_checks) {
  EXPECT_TRUE(Lecteur::codeRenseigne("  A ", 4));
  EXPECT_FALSE(Lecteur::codeRenseigne("    ", 4));
  EXPECT_TRUE(Lecteur::controlerCode("AB12  ", 6));
  // A blank code is valid in form; whether it is filled in is the separate question codeRenseigne
  // answers. Blanks may pad the end but not split the code.
  EXPECT_TRUE(Lecteur::controlerCode("    ", 4));
  EXPECT_FALSE(Lecteur::controlerCode("A B ", 4));
  EXPECT_FALSE(Lecteur::controlerCode("ab  ", 4));
  EXPECT_TRUE(Lecteur::controlerBooleen('O'));
  EXPECT_FALSE(Lecteur::controlerBooleen('o'));
  EXPECT_TRUE(Lecteur::controlerCoefficient(0));
  EXPECT_FALSE(Lecteur::controlerCoefficient(-0.5));
  // Absent and empty texts both count as not filled in, though the reader keeps them distinct.
  EXPECT_FALSE(Lecteur::chaineVarRenseigne(std::nullopt));
  EXPECT_FALSE(Lecteur::chaineVarRenseigne(std::string()));
  EXPECT_TRUE(Lecteur::chaineVarRenseigne(std::string("x")));
}

// ---- writing ----

TEST(Ecrivain, writes_a_file_that_reads_back_with_its_crc_last) {
  thelvane::test::DossierTemporaire dossier;
  const std::string chemin = dossier / "table_v2.vod";
  EnteteReferentiel source;
  source.version = "1000";
  source.versionBaseCCAM = "05900";
  source.commentaire = "essai";
  {
    // Opened for reading too, since calculerCRC16 reads the same stream back. The enclosing block
    // closes the file, so that everything is on disk before it is opened again.
    Fichier f(std::fopen(chemin.c_str(), "w+b"));
    Ecrivain e(source, f.get());
    // The version, base version and comment come from `source`; the date, minimal version,
    // revision and variant come from the arguments.
    ASSERT_EQ(e.ecrireEntete("table_v2.vod", Date(2024, 1, 15), "0304", 7, "VARIANTE01"), 0);
    ASSERT_EQ(e.ecrireEnteteTable("012", 1), 0);
    ASSERT_EQ(e.ecrireChaineFixe("AB", 4), 0);
    ASSERT_EQ(e.ecrireChaineVariable("libell\xE9"), 0);
    ASSERT_EQ(e.ecrireChaineVariable(nullptr), 0);
    ASSERT_EQ(e.ecrireUnsignedChar('O'), 0);
    ASSERT_EQ(e.ecrireUnsignedShort(65535), 0);
    ASSERT_EQ(e.ecrireSignedShort(-2), 0);
    ASSERT_EQ(e.ecrireUnsignedLong(2147483647), 0);
    ASSERT_EQ(e.ecrireSignedLong(-70000), 0);
    ASSERT_EQ(e.ecrireDouble(-12.25), 0);
    // The refused value must leave no trace: the size checked below has no bytes for it.
    EXPECT_EQ(e.ecrireDouble(1e15), vod::VOD_ERR_ECRITURE);
    ASSERT_EQ(e.ecrireDate(Date(2024, 2, 29)), 0);
    ASSERT_EQ(e.ecrireDate(Date()), 0);
    // In order of writing, 42 bytes in all: the text of 7 letters takes 8 with its NUL, the null
    // text takes 1, and each date takes 4, set or not.
    EXPECT_EQ(e.lireTailleDonnees(), 4u + 8 + 1 + 1 + 2 + 2 + 4 + 4 + 8 + 4 + 4);
    // The size is known only once the fields are written, and it lies within the range the CRC
    // covers. It must therefore be written before the CRC is computed.
    ASSERT_EQ(e.ecrireTailleDonnees(), 0);
    uint16_t crc = 0;
    ASSERT_TRUE(vod::calculerCRC16(f.get(), crc));
    ASSERT_EQ(e.ecrireCRC(crc), 0);
  }
  const std::string octets = thelvane::test::lire_fichier(chemin);
  // Skips the 4 CRC characters. The 61 bytes are the 56 up to the comment and the 5 of "essai";
  // revision 7 is padded to five digits.
  EXPECT_EQ(octets.substr(4, 61), " table_v2.vod 1000 05900 20240115 0304 00007 VARIANTE01 essai");

  Fichier f(std::fopen(chemin.c_str(), "rb"));
  EnteteReferentiel r;
  Lecteur l(r, f.get());
  std::optional<uint16_t> lu;
  uint16_t calcule = 0;
  ASSERT_EQ(l.lireCRC(lu), 0);
  ASSERT_TRUE(vod::calculerCRC16(f.get(), calcule));
  EXPECT_EQ(lu, calcule);
  // The CRC pass has just left the stream at the end of the file, so this call has to go back to
  // the header by itself.
  ASSERT_EQ(l.lireEnteteRef(), 0);
  char id[4];
  uint32_t lignes = 0;
  long debut = 0;
  ASSERT_EQ(l.lireEnteteTable(id, lignes, debut), 0);
  EXPECT_STREQ(id, "012");
  EXPECT_EQ(l.tailleDonnees(), 42u);
  char fixe[5];
  std::optional<std::string> variable, absent;
  unsigned char c;
  uint16_t us;
  int16_t ss;
  uint32_t ul;
  int32_t sl;
  double d;
  // `nulle` starts as a set date, so that reading the unset one must clear it.
  Date date, nulle(1, 1, 1);
  ASSERT_EQ(l.lireChaineFixe(fixe, 4), 0);
  ASSERT_EQ(l.lireChaineVariable(variable, '\0'), 0);
  ASSERT_EQ(l.lireChaineVariable(absent, '\0'), 0);
  ASSERT_EQ(l.lireUnsignedChar(c), 0);
  ASSERT_EQ(l.lireUnsignedShort(us), 0);
  ASSERT_EQ(l.lireSignedShort(ss), 0);
  ASSERT_EQ(l.lireUnsignedLong(ul), 0);
  ASSERT_EQ(l.lireSignedLong(sl), 0);
  // Gives the start of the field read last, here the signed long at 22 bytes into the data, not
  // the position after it, which is 26.
  EXPECT_EQ(l.positionChamp(), debut + 4 + 8 + 1 + 1 + 2 + 2 + 4);
  ASSERT_EQ(l.lireDouble(d), 0);
  ASSERT_EQ(l.lireDate(date), 0);
  ASSERT_EQ(l.lireDate(nulle), 0);
  EXPECT_STREQ(fixe, "AB  ");
  EXPECT_EQ(variable, "libell\xE9");
  EXPECT_FALSE(absent.has_value());
  EXPECT_EQ(c, 'O');
  EXPECT_EQ(us, 65535);
  EXPECT_EQ(ss, -2);
  EXPECT_EQ(ul, 2147483647u);
  EXPECT_EQ(sl, -70000);
  EXPECT_EQ(d, -12.25);
  EXPECT_STREQ(date.lireValeur(), "29/02/2024");
  EXPECT_FALSE(nulle.estRenseigne());
  // The fields read add up to the 42 bytes announced, so the next thing found is the normal end.
  EXPECT_EQ(l.lireEnteteTable(id, lignes, debut), vod::VOD_FIN_FICHIER);
}

// ---- the files the fixture builder writes ----

std::string fixture(const std::string& nom) { return thelvane::test::dossier_fixtures() + "/vod/" + nom; }

bool crcConcorde(std::FILE* f) {
  EnteteReferentiel r;
  std::optional<uint16_t> lu;
  uint16_t calcule = 0;
  // A CRC text that is not hexadecimal leaves `lu` empty, and an empty optional does not equal any
  // number, so such a file counts as not matching.
  return Lecteur(r, f).lireCRC(lu) == 0 && vod::calculerCRC16(f, calcule) && lu == calcule;
}

TEST(FichiersConstruits, the_referential_reads_back_with_every_encoding) {
  Fichier f(std::fopen(fixture("table_v2.vod").c_str(), "rb"));
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(crcConcorde(f.get()));
  EnteteReferentiel r;
  Lecteur l(r, f.get());
  ASSERT_EQ(l.lireEnteteRef(), 0);
  EXPECT_EQ(r.version, "1000");
  EXPECT_EQ(r.versionBaseCCAM, "05900");
  EXPECT_EQ(r.versionMinimale, "0304");
  EXPECT_EQ(r.revision, 42u);
  EXPECT_EQ(r.variante, "STANDARD01");
  // The literal is split because the f that follows is itself a hexadecimal digit and would be
  // taken into the \xE9 escape.
  EXPECT_EQ(r.commentaire, "R\xE9" "f\xE9rentiel d'essai");

  char id[4];
  uint32_t lignes = 0;
  long debut = 0;
  ASSERT_EQ(l.lireEnteteTable(id, lignes, debut), 0);
  EXPECT_STREQ(id, "001");
  ASSERT_EQ(lignes, 3u);
  struct Ligne {
    const char* code;
    std::optional<std::string> libelle;
    unsigned char booleen;
    uint16_t us;
    int16_t ss;
    uint32_t ul;
    int32_t sl;
    double d;
    const char* date;
  };
  // The values sit at or near the limits of their types, and the second row has both an absent
  // text and an unset date. Codes are padded with blanks to 13 characters, which the reader keeps.
  const Ligne attendu[] = {
      {"YYYY001      ", "Radiographie de l'\xE9paule", 'O', 65535, -2, 2147483647, -70000, 3.5, "29/02/2024"},
      {"ZZZZ999      ", std::nullopt, 'N', 0, 32767, 0, 0, -12.25, "00/00/0000"},
      {"A            ", "x", 'N', 1, -32768, 1, INT32_MIN, 12345678901234.0, "31/12/1999"}};
  for (const Ligne& a : attendu) {
    char code[14];
    std::optional<std::string> libelle;
    unsigned char b;
    uint16_t us;
    int16_t ss;
    uint32_t ul;
    int32_t sl;
    double d;
    Date date;
    ASSERT_EQ(l.lireChaineFixe(code, 13), 0);
    ASSERT_EQ(l.lireChaineVariable(libelle, '\0'), 0);
    ASSERT_EQ(l.lireUnsignedChar(b), 0);
    ASSERT_EQ(l.lireUnsignedShort(us), 0);
    ASSERT_EQ(l.lireSignedShort(ss), 0);
    ASSERT_EQ(l.lireUnsignedLong(ul), 0);
    ASSERT_EQ(l.lireSignedLong(sl), 0);
    ASSERT_EQ(l.lireDouble(d), 0);
    ASSERT_EQ(l.lireDate(date), 0);
    EXPECT_STREQ(code, a.code);
    EXPECT_EQ(libelle, a.libelle) << a.code;
    EXPECT_EQ(b, a.booleen);
    EXPECT_EQ(us, a.us);
    EXPECT_EQ(ss, a.ss);
    EXPECT_EQ(ul, a.ul);
    EXPECT_EQ(sl, a.sl);
    EXPECT_EQ(d, a.d);
    EXPECT_STREQ(date.lireValeur(), a.date);
  }
  // No tableSuivante is needed after reading all the rows. This header is found only if the three
  // rows used up the data of table 001 to the byte.
  ASSERT_EQ(l.lireEnteteTable(id, lignes, debut), 0);
  EXPECT_STREQ(id, "002");
  EXPECT_EQ(lignes, 0u);
  EXPECT_EQ(l.tableSuivante(), 0);
  ASSERT_EQ(l.lireEnteteTable(id, lignes, debut), 0);
  EXPECT_STREQ(id, "000");
  // One row of a 13-character text, a 4-byte field and two 8-byte fields would fill these 33
  // bytes; they are passed over without being read.
  EXPECT_EQ(l.tailleDonnees(), 13u + 4 + 8 + 8);
  EXPECT_EQ(l.tableSuivante(), 0);
  EXPECT_EQ(l.lireEnteteTable(id, lignes, debut), vod::VOD_FIN_FICHIER);
}

TEST(FichiersConstruits, the_modifications_file_reads_back) {
  Fichier f(std::fopen(fixture("modrefv2.vod").c_str(), "rb"));
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(crcConcorde(f.get()));
  EnteteReferentiel r;
  // Must be set before lireEnteteModif, which refuses a file made for another version.
  r.version = "1000";
  Lecteur l(r, f.get());
  ASSERT_EQ(l.lireEnteteModif(), 0);
  EXPECT_EQ(r.commentaire, "Modifications");
  char id[4];
  uint32_t lignes;
  long debut;
  ASSERT_EQ(l.lireEnteteTable(id, lignes, debut), 0);
  EXPECT_STREQ(id, "035");
  char code[14];
  double d;
  Date date;
  ASSERT_EQ(l.lireChaineFixe(code, 13), 0);
  ASSERT_EQ(l.lireDouble(d), 0);
  ASSERT_EQ(l.lireDate(date), 0);
  // Exact equality holds because the decoder divides 41700000000000 by 10^12 in one correctly
  // rounded step, giving the same double as the literal.
  EXPECT_EQ(d, 41.7);
  EXPECT_STREQ(date.lireValeur(), "01/03/2024");
}

TEST(FichiersConstruits, faulty_copies_fail_where_their_fault_lies) {
  {
    Fichier f(std::fopen(fixture("inverse/table_v2.vod").c_str(), "rb"));
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(crcConcorde(f.get()));
  }
  {
    Fichier f(std::fopen(fixture("version_10a0/table_v2.vod").c_str(), "rb"));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(crcConcorde(f.get()));  // the header value is the only fault
    EnteteReferentiel r;
    // A matching CRC says nothing of the field values, so the header reader has to check them
    // itself.
    EXPECT_EQ(Lecteur(r, f.get()).lireEnteteRef(), vod::VOD_ERR_LECTURE);
  }
  {
    Fichier f(std::fopen(fixture("coupe/table_v2.vod").c_str(), "rb"));
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(crcConcorde(f.get()));
    EnteteReferentiel r;
    Lecteur l(r, f.get());
    ASSERT_EQ(l.lireEnteteRef(), 0);
    char id[4];
    uint32_t lignes;
    long debut;
    ASSERT_EQ(l.lireEnteteTable(id, lignes, debut), 0);
    // The cut spares the file header and the first table header, so both still read well. The
    // missing bytes show in the CRC above and when the announced data size runs past the end.
    EXPECT_EQ(l.tableSuivante(), vod::VOD_ERR_LECTURE);
  }
}

}  // namespace
