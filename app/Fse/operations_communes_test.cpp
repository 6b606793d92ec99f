// The small shared operations: a B2 file compressed and marked (read back with zcat), the AMO
// service period against the reference date, the "In-Reply-To" header of mail files, the global
// XML value collection's operations; and the fuzz harness over its seeds.
#include "operations_communes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "racine_lots_test.h"
#include "support_test.h"
#include "xml.h"

#define FUZZ_EXERCER_SEUL
#include "operations_communes_fuzz.cpp"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// Adds nothing to RacineLots; it gives these tests their suite name and the temporary tree with
// its helpers.
struct OperationsCommunes : thelvane::test::RacineLots {};

TEST_F(OperationsCommunes, a_compressed_b2_file_reads_back_with_zcat_and_its_type_ends_with_z) {
  // Characters 5 to 7 of "FSER012.b2" are "012", hence the [012] section written in the index
  // below.
  const std::string b2 = this->b2() + "/FSER012.b2";
  std::string contenu;
  for (int i = 0; i < 200; ++i) contenu += "LOT " + std::to_string(i) + " ........................\n";
  ecrire_fichier(b2, contenu);
  ecrire_fichier(this->b2() + "/FSER012.hib", "[012]\r\nType=FSE/B2\r\nListe=001");
  ASSERT_EQ(B2_Compresser(0, b2.c_str()), 0);
  std::string relu;
  // zcat decompresses independently of the code under test, and reading the same path shows that
  // the file was replaced in place.
  ASSERT_EQ(thelvane::test::executer_commande("zcat " + thelvane::test::entre_apostrophes(b2), &relu),
            0);
  EXPECT_EQ(relu, contenu);
  EXPECT_EQ(cle(this->b2() + "/FSER012.hib", "012", "Type"), "FSE/B2/Z");

  // A Type with no room left keeps its marker within 31 characters.
  ecrire_fichier(this->b2() + "/FSER013.b2", "x");
  // 31 characters is the full length: two are given up, leaving 29 'T' followed by "/Z".
  ecrire_fichier(this->b2() + "/FSER013.hib", "[013]\r\nType=" + std::string(31, 'T'));
  ASSERT_EQ(B2_Compresser(0, (this->b2() + "/FSER013.b2").c_str()), 0);
  EXPECT_EQ(cle(this->b2() + "/FSER013.hib", "013", "Type"), std::string(29, 'T') + "/Z");
}

// Makes the compression fail while writing, then checks that neither the B2 file nor its index
// moved.
TEST_F(OperationsCommunes, a_failed_compression_answers_non_zero_and_changes_nothing) {
  const std::string b2 = this->b2() + "/FSER014.b2";
  std::string contenu(30000, '\0');
  uint32_t x = 7;
  // Pseudo-random bytes from a fixed seed hardly compress, so the gzip output of 30000 bytes stays
  // well above the 8192-byte limit, and every run uses the same content.
  for (char& c : contenu) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  ecrire_fichier(b2, contenu);
  ecrire_fichier(this->b2() + "/FSER014.hib", "[014]\r\nType=FSE/B2");
  {
    // Scoped by the braces: the limit must end before the checks, and it has to be in force only
    // during the compression.
    const thelvane::test::TailleFichierLimitee limite(8192);
    EXPECT_NE(B2_Compresser(0, b2.c_str()), 0);
  }
  EXPECT_EQ(lire_fichier(b2), contenu);
  EXPECT_EQ(cle(this->b2() + "/FSER014.hib", "014", "Type"), "FSE/B2");
}

TEST_F(OperationsCommunes, the_amo_service_is_valid_only_inside_its_period) {
  struct Cas {
    const char* patient;
    const char* reference;
    int32_t valide;
  };
  // In order: open end, past end (20240115 after 20231231), inside both bounds, no bounds at all,
  // a period without a service code, then the accented section before its start (20240115 before
  // 20240201) and after it. The literal is split after \xE9 because the 'f' that follows is a
  // hexadecimal digit and would join the escape.
  const std::vector<Cas> cas = {
      {"[Beneficiaire]\r\nCode_serviceAMO=01\r\nPeriode_serviceAMO_1=01/01/2024", "15/01/30", 1},
      {"[Beneficiaire]\r\nCode_serviceAMO=01\r\nPeriode_serviceAMO_2=31/12/2023", "15/01/24", 0},
      {"[Beneficiaire]\r\nCode_serviceAMO=01\r\nPeriode_serviceAMO_1=01/01/2024\r\n"
       "Periode_serviceAMO_2=31/12/2024", "15/01/24", 1},
      {"[Beneficiaire]\r\nCode_serviceAMO=01", "15/01/24", 1},
      {"[Beneficiaire]\r\nPeriode_serviceAMO_1=01/01/2020", "15/01/24", 0},
      {"[B\xE9n\xE9" "ficiaire]\r\nCode_serviceAMO=02\r\nP\xE9riode_serviceAMO_1=01/02/24",
       "15/01/24", 0},
      {"[B\xE9n\xE9" "ficiaire]\r\nCode_serviceAMO=02\r\nP\xE9riode_serviceAMO_1=01/02/2024",
       "15/03/24", 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.patient);
    const std::string patient = racine / "OB.par";
    ecrire_fichier(patient, c.patient);
    parametre("Date_du_jour", c.reference);
    // Each case rewrites OB.par under the same name, so the INI state is reset to keep an earlier
    // case from answering for this one.
    Ini_ReinitialiserPourTests();
    EXPECT_EQ(ServiceAMO_ValideALaDate(patient.c_str()), c.valide);
  }
}

TEST_F(OperationsCommunes, the_in_reply_to_header_is_read_from_mail_files) {
  struct Cas {
    const char* nom;
    std::string contenu;
    int32_t trouve;
    const char* valeur;  // what the 64-byte buffer holds after ("-" untouched)
  };
  // The long value has 100 characters for a 64-byte buffer: found, but not copied. In the LF cases
  // the lines join: "<a>" and "Suite" become one value, and a header after "Subject: x" no longer
  // starts its line, so it is not found.
  const std::vector<Cas> cas = {
      {"crlf", "Subject: x\r\nIn-Reply-To: <12.34@caisse.fr>\r\n\r\ncorps", 1, "<12.34@caisse.fr>"},
      {"minuscules", "In-reply-to=<a@b>\r\n", 1, "<a@b>"},
      {"le dernier gagne", "In-Reply-To: <a>\r\nIn-Reply-To: <b>\r\n", 1, "<b>"},
      {"trop long", "In-Reply-To: " + std::string(100, 'x') + "\r\n", 1, "-"},
      {"LF seul, en tete", "In-Reply-To: <a>\nSuite\n", 1, "<a>Suite"},
      {"LF seul, plus loin", "Subject: x\nIn-Reply-To: <a>\n", 0, "-"},
      {"autre casse", "IN-REPLY-TO: <a>\r\n", 0, "-"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ecrire_fichier(racine / "mail.eml", c.contenu);
    // "-" marks an untouched buffer, which tells a header found but not copied from a copied
    // value.
    char tampon[64] = "-";
    // The folder is passed with a trailing '/' here and without one below, so both forms are
    // covered.
    EXPECT_EQ(Mail_LireInReplyTo(0, (racine.chemin() + "/").c_str(), "mail.eml", tampon,
                                 sizeof tampon),
              c.trouve);
    EXPECT_STREQ(tampon, c.valeur);
  }
  char tampon[64] = "-";
  EXPECT_EQ(Mail_LireInReplyTo(0, racine.chemin().c_str(), "absent.eml", tampon, sizeof tampon), 0);
  // mail.eml does exist one level up, left by the last case, so the 0 comes from refusing a name
  // with a path in it and not from a missing file.
  EXPECT_EQ(Mail_LireInReplyTo(0, (racine / "FSE").c_str(), "../mail.eml", tampon, sizeof tampon),
            0);
}

TEST(CollecteXMLGlobale, values_are_set_replaced_and_read_with_a_default) {
  CollecteXML* c = CollecteXML_Recreer(nullptr);
  ASSERT_NE(c, nullptr);
  char tampon[8];
  // The default has 8 characters and the buffer 8 bytes: 7 are kept with the terminator, and the
  // answer is the length stored, not the length wanted.
  EXPECT_EQ(CollecteXML_LireValeur(c, "FSE_Type", "defaut!!", tampon, sizeof tampon), 7);
  EXPECT_STREQ(tampon, "defaut!");
  EXPECT_EQ(CollecteXML_DefinirValeur(c, "Date_du_jour", "01/02/24"), 0);
  EXPECT_EQ(CollecteXML_DefinirValeur(c, "Date_du_jour", "03/04/24"), 0);
  // Setting the same name twice replaces the value: the count stays at 1 and the read below gives
  // the second date.
  EXPECT_EQ(CollecteXML_Nombre(c, "Date_du_jour"), 1);
  char date[16];
  EXPECT_EQ(CollecteXML_LireValeur(c, "Date_du_jour", "", date, sizeof date), 8);
  EXPECT_STREQ(date, "03/04/24");
  // Recreating from an existing collection gives an empty one; the returned pointer replaces the
  // old one, and it is the one destroyed at the end.
  c = CollecteXML_Recreer(c);
  EXPECT_EQ(CollecteXML_Nombre(c, "Date_du_jour"), 0);
  CollecteXML_Detruire(c);
}

// Runs the harness body as an ordinary test; FUZZ_EXERCER_SEUL, defined before the include, leaves
// out the libFuzzer entry point.
TEST(GrainesFuzz, operations_communes_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/Fse/graines_fuzz/operations_communes_fuzz";
  // Requires at least six seeds, so a missing or empty folder fails the test instead of passing
  // with nothing exercised.
  EXPECT_GT(banc_fuzz::pour_chaque_graine(dossier, operations_communes_fuzz::exercer), 5u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 62, 300, "\r\n:=<>[]In-Reply-To\xE9/0",
      [](const std::string& s) {
        operations_communes_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
  // Leaves no INI state from the fuzzed patient files to a test that runs later in the same
  // process.
  Ini_ReinitialiserPourTests();
}

}  // namespace
