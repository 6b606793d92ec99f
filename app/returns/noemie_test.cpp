/*
 * Runs the NOEMIE statement decoder end to end against files in a temporary root. The usual path
 * is a statement described in a small text notation, turned into bytes by the Python generator,
 * wrapped as field 1 of group 30 and decoded; the test then reads back the payment files,
 * "Noemie.par", the report in "Output.par", the invoice indexes and the data files. Decoding marks
 * invoices in indexes that already exist, so a test that checks marks builds its invoices first.
 * Settings and output files last for the whole test, so loops that decode several statements
 * delete what the previous pass left.
 */
#include "noemie.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chemins.h"
#include "fichier_donnees.h"
#include "reglages_brouilles.h"
#include "retours_test.h"

#ifndef RELEVE_NOEMIE
#error "the test program defines RELEVE_NOEMIE, the statement generator of tools/noemie"
#endif

namespace fs = std::filesystem;
using namespace thelvane::test;

namespace {

// Fixture shared by the tests: a root with tables and settings, and the steps source text ->
// statement bytes -> decoding. A test calls releve() for the bytes and passes them, whole, joined
// or cut, to vider().
struct Noemie : RacineRetours {
  void SetUp() override {
    RacineRetours::SetUp();
    const std::string tables = racine / "Tables";
    fs::create_directories(tables);
    // The decoder's tables are copied into the temporary root, so the tests work on copies and
    // leave the fixtures alone.
    for (const char* t : {"TypeDest", "Oppdette", "Operecup"})
      fs::copy_file(dossier_fixtures() + "/norme_tab/" + t + ".tab", tables + "/" + t + ".tab");
    RepertoireCharge_Definir("Tables", tables.c_str());
    // "ABC" becomes the identifier in payment file names: with a 070 date of 15/03/24, section 1
    // is written to "File240315_ABC001.hip".
    WritePrivateProfileString("KORUM-Orbile", "Fichier_RSP", "ABC", Chemin_ProfilPrincipal());
    // With "N" the report is written out instead of shown in a window, which is what lets output()
    // read it back.
    WritePrivateProfileString("Fenêtre"_w1252.c_str(), "RSP", "N", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }

  // The statement that the generator writes from `source` (options "--coupe n", "--gzip").
  std::string releve(const std::string& source, const std::string& options = "") {
    // Both names are fixed, so each call overwrites the previous statement; the bytes are
    // returned, not the path, and stay usable after another call.
    const std::string entree = racine / "releve.txt", sortie = racine / "releve.rsp";
    ecrire_fichier(entree, source);
    std::string messages;
    // EXPECT rather than ASSERT, because a GoogleTest ASSERT can only be used in a function
    // returning void. The command's error output is merged into `messages` so that a generator
    // failure shows its reason.
    EXPECT_EQ(executer_commande("python3 " + std::string(RELEVE_NOEMIE) + " " +
                                    entre_apostrophes(entree) + " " + entre_apostrophes(sortie) +
                                    " " + options + " 2>&1",
                                &messages),
              0)
        << messages;
    return lire_fichier(sortie);
  }
  // Decodes the bytes as field 1 of group 30 and returns the decoder's code: 0 when the statement
  // was read whole, 1 when it was refused.
  int32_t vider(const std::string& statement) {
    const std::vector<uint8_t> zone = zone_groupes(30, {{statement}});
    const int32_t r = Noemie_VidageFichier(0, zone.data(), zone.size());
    // Modified profile files must be on disk before returning, since the tests read several of
    // them directly with lire_fichier.
    Ini_ViderSiModifie(nullptr);
    return r;
  }
  std::string fixture(const std::string& nom) {
    return lire_fichier(dossier_sources() + "/fixtures/noemie/" + nom);
  }
  std::string output() { return lire_fichier(Chemin_FichierInterfaceTexte("Output.par")); }
  std::string noemie_par() { return lire_fichier(Chemin_FichierInterfaceTexte("Noemie.par")); }
};

// The invoices of the index cases: paid by the insurer on its statutory part (10.00), 7.50 for
// the complementary insurer.
constexpr const char* kFactures =
    "ps 12345678\n"
    "date 202401150930\n"
    "facture 000000101\n"
    "  section Remboursement\n"
    "  Tiers_payant_partie_obligatoire=O\n"
    "  section Tarification\n"
    "  Total_AMO=10.00\n"
    "  Total_AMC=7.50\n";

// Builds the source of one section: header, a 070 record dating the payment 15/03/24, the given
// records, the trailer. In "r TTT NN p=v" the value v is placed at position p of the record as
// transmitted. The last record given must be numbered 01 after one numbered 02 or more, because
// only there is a trailer looked for; hence the closing "r 990 01". The default trailer total,
// 1750 cents, is 10.00 + 7.50, the two totals of kFactures.
std::string section(const std::string& entete, const std::string& enregistrements,
                    const std::string& fin = "fin 85=00000001750\n") {
  return entete + "r 070 01 6=150324\n" + enregistrements + fin;
}

// Type "CP" at 4-5, then the emitter in 6-19 made of four pieces, 000000 + 01 + 751 + 075 = 14
// characters, and norm 576 at 62-64. Payments and refusals from this emitter come out with mode
// "AO" unless a 199 record gives the complementary share.
constexpr const char* kCaisse = "entete 4=CP 6=000000 12=01 14=751 17=075 62=576\n";

// Decodes the same two sections under both settings of "VersionNoemie.par" and compares the
// results byte for byte with the stored files. The payment files are expected to be identical
// under both settings; "Noemie.par" has one golden for each.
TEST_F(Noemie, two_sections_give_payment_files_and_noemie_par_as_the_goldens) {
  for (const char* version : {"0", "1"}) {
    SCOPED_TRACE(version);
    parametre("VersionNoemie.par", version);
    // List lines of earlier statements are kept in "Noemie.par", so without this removal the
    // second pass would hold those of the first and miss its golden. "Output.par" is removed for
    // the same reason: the count of report blocks below must start from nothing.
    fs::remove(Chemin_FichierInterfaceTexte("Noemie.par"));
    fs::remove(Chemin_FichierInterfaceTexte("Output.par"));
    ASSERT_EQ(vider(releve(fixture("deux_sections.txt"))), 0);
    EXPECT_EQ(lire_fichier(arl() + "/File240315_ABC001.hip"), fixture("File240315_ABC001.hip"));
    EXPECT_EQ(lire_fichier(arl() + "/File240320_ABC002.hip"), fixture("File240320_ABC002.hip"));
    // The name must carry the payment date; a file named without it would mean the 070 record was
    // not taken into account.
    EXPECT_FALSE(existe(arl() + "/FileABC001.hip"));
    // They name beneficiaries: the owner's alone.
    for (const std::string& f : {arl() + "/File240315_ABC001.hip",
                                 Chemin_FichierInterfaceTexte("Noemie.par")})
      EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write)
          << f;
    EXPECT_EQ(noemie_par(), fixture(std::string("Noemie_v") + version + ".par"));
    const std::string sortie = output();
    std::size_t blocs = 0;
    for (std::size_t p = sortie.find("* Vidage NOEMIE :"); p != std::string::npos;
         p = sortie.find("* Vidage NOEMIE :", p + 1))
      ++blocs;
    // One report block per section, so two for this statement.
    EXPECT_EQ(blocs, 2u);
  }
}

// "Noemie.par" accumulates: decoding a second statement must leave the earlier text in place,
// unchanged, and add its own after it.
TEST_F(Noemie, a_second_statement_keeps_the_list_lines_of_the_first) {
  ASSERT_EQ(vider(releve(fixture("deux_sections.txt"))), 0);
  const std::string premier = noemie_par();
  // Both statements are dated 15/03/24 and number their sections from 1, so a new identifier keeps
  // the second payment file, "File240315_XYZ001.hip", apart from the first.
  WritePrivateProfileString("KORUM-Orbile", "Fichier_RSP", "XYZ", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  ASSERT_EQ(vider(releve(
                section(kCaisse, "r 100 02 6=000000201\nr 198 02 14=P 15=00000100\nr 990 01\n"))),
            0);
  const std::string second = noemie_par();
  ASSERT_GT(second.size(), premier.size());
  // rfind with position 0 matches only at the start, so this checks that the old content is an
  // exact prefix of the new.
  EXPECT_EQ(second.rfind(premier, 0), 0u) << second;
  // The 198 record carries 00000100 cents, hence 1.00; there is no 199 record, hence 0.00 after
  // the dash. The line is written although no index was built for invoice 201.
  EXPECT_NE(second.find("Liste=000000201 1.00-0.00"), std::string::npos) << second;
}

// One row of an index test: a label for failure messages, the statement source, the expected keys
// and a text to find in the report. An empty expected value stands for a key that is absent or
// empty; an empty report text means the report is not checked.
struct CasIndex {
  const char* nom;
  std::string releve;
  std::vector<std::pair<std::string, std::string>> cles;  // "section/key" -> value
  std::string dans_le_rapport;
};

// Each case: the invoices built, the statement decoded, the keys of invoice 000000101 read back.
void verifier(Noemie& t, const std::vector<CasIndex>& cas) {
  // Each case starts from an emptied invoice folder and no report, so a key or text left by the
  // previous case cannot satisfy this one. An ASSERT failure leaves this function, and the
  // remaining cases are then not run.
  for (const CasIndex& c : cas) {
    SCOPED_TRACE(c.nom);
    fs::remove_all(t.fse());
    fs::create_directories(t.fse());
    fs::remove(Chemin_FichierInterfaceTexte("Output.par"));
    t.construire(kFactures);
    ASSERT_EQ(t.vider(t.releve(c.releve)), 0);
    for (const auto& [nom, valeur] : c.cles) {
      // Split at the first slash: "Tarification/Paiement" gives section "Tarification" and key
      // "Paiement".
      const std::size_t barre = nom.find('/');
      EXPECT_EQ(t.cle(t.hif("000000101"), nom.substr(0, barre), nom.substr(barre + 1).c_str()),
                valeur)
          << nom;
    }
    if (!c.dans_le_rapport.empty()) {
      EXPECT_NE(t.output().find(c.dans_le_rapport), std::string::npos) << t.output();
    }
  }
}

// Amounts are 8 digits in cents at 15-22: 00001000 in a 198 record is 10.00, mode "AO", and
// 00000750 in a 199 record is 7.50, mode "AC". Amounts, modes and dates are parallel lists joined
// by "+", in the order of the records. Paid in full against totals of 10.00 and 7.50, the invoice
// gets RetourFSE "O"; with only 4.00 of the 10.00 it gets "D".
TEST_F(Noemie, marks_paid_invoices_with_their_payments) {
  verifier(
      *this,
      {
          {"paid_whole",
           section(kCaisse,
                   "r 100 02 6=000000101\nr 198 02 14=P 15=00001000\nr 199 02 14=P 15=00000750\n"
                   "r 990 01\n"),
           {{"000000101/RetourFSE", "O"},
            {"000000101/Retour", "O"},
            {"Tarification/Paiement", "10.00+7.50"},
            {"Tarification/Mode_paiement", "AO+AC"},
            {"Tarification/Date_paiement", "15/03/24+15/03/24"}},
           ""},
          {"partly_paid",
           section(kCaisse,
                   "r 100 02 6=000000101\nr 198 02 14=P 15=00000400\nr 199 02 14=P 15=00000750\n"
                   "r 990 01\n"),
           {{"000000101/RetourFSE", "D"}},
           ""},
      });
}

// A paid invoice's information keeps every byte before its remainder: the remainder's layout
// code (0xFF 0x81 0x3E) holds the byte of ">", which only marks a rejection's message where a text
// segment begins; the sending date before it stays whole.
TEST_F(Noemie, the_remainder_of_a_paid_invoice_follows_its_information_unshortened) {
  construire(std::string(kFactures) + "  section 000000101\n"
             "  Info=Patient 000000101\\xFF\\x81\\x60envoy\\xE9" "e le 16/03/24\n");
  // The payments equal both totals and the invoice has no patient total, so the three remainders
  // are all 0.00.
  ASSERT_EQ(vider(releve(section(kCaisse,
                                 "r 100 02 6=000000101\nr 198 02 14=P 15=00001000\n"
                                 "r 199 02 14=P 15=00000750\nr 990 01\n"))),
            0);
  char info[1024] = {};
  Ini_LireBrouille("000000101", "Info", "", info, sizeof info, hif("000000101").c_str());
  // The literals are split where the next letter is an "e": a C++ hexadecimal escape takes every
  // hex digit that follows, so "\xE9e" would be read as one oversized character.
  EXPECT_EQ(std::string(info),
            "Patient 000000101\xFF\x81\x60" "envoy\xE9" "e le 16/03/24\xFF\x81\x3E"
            "* Reste : 0.00E 0.00E 0.00E");

  // Rejected first, then paid whole: the rejection's message gives way to the remainder.
  fs::remove_all(fse());
  fs::create_directories(fse());
  construire(std::string(kFactures) + "  section 000000101\n"
             "  Info=Patient 000000101\\xFF\\x81\\x60envoy\\xE9" "e le 16/03/24\n");
  // A 294 record puts a rejection message into Info first, so that the payment decoded next has
  // something to replace.
  ASSERT_EQ(vider(releve(section(kCaisse, "r 100 02 6=000000101\nr 294 02 6=0000000123 "
                                          "16=REJET 96=F\nr 990 01\n"))),
            0);
  Ini_LireBrouille("000000101", "Info", "", info, sizeof info, hif("000000101").c_str());
  ASSERT_NE(std::string(info).find("\xFF\x81\x3E> Message : REJET"), std::string::npos)
      << thelvane::test::entre_apostrophes(info);
  ASSERT_EQ(vider(releve(section(kCaisse,
                                 "r 100 02 6=000000101\nr 198 02 14=P 15=00001000\n"
                                 "r 199 02 14=P 15=00000750\nr 990 01\n"))),
            0);
  Ini_LireBrouille("000000101", "Info", "", info, sizeof info, hif("000000101").c_str());
  EXPECT_EQ(std::string(info),
            "Patient 000000101\xFF\x81\x60" "envoy\xE9" "e le 16/03/24\xFF\x81\x3E"
            "* Reste : 0.00E 0.00E 0.00E");
}

// Refusals (290: code at 8, label at 18) and rejections (294: code at 6, label at 16, "F" for the
// invoice or "L" for a line at 96) both set code and label; the generator turns underscores into
// spaces. Of two refusals the first is kept, with a single 0.00 entry. A 250 duplicate zeroes both
// totals. An "N" at 23, just after a 198 amount, makes it negative: 00001250 gives -12.50.
TEST_F(Noemie, marks_refused_and_rejected_invoices) {
  verifier(
      *this,
      {
          {"refused_twice_one_entry",
           section(kCaisse,
                   "r 100 02 6=000000101\nr 290 02 8=RF01 18=Premier_refus\n"
                   "r 290 02 8=RF02 18=Second_refus\nr 990 01\n"),
           {{"000000101/RetourFSE", "E"},
            {"000000101/Retour", "ORF01"},
            {"Tarification/Code_refus", "RF01"},
            {"Tarification/Libelle_refus", "Premier refus"},
            {"Tarification/Paiement", "0.00"},
            {"Tarification/Mode_paiement", "AO"}},
           "RF01"},
          {"rejected_invoice",
           section(kCaisse,
                   "r 100 02 6=000000101\nr 294 02 6=RJ01 16=Rejet_global 96=F\nr 990 01\n"),
           {{"000000101/Retour", "E"}, {"Tarification/Code_refus", "RJ01"}},
           "(facture)"},
          {"rejected_line",
           section(kCaisse,
                   "r 100 02 6=000000101\nr 294 02 6=RJ02 16=Rejet_ligne 96=L\nr 990 01\n"),
           {{"000000101/Retour", "E"}, {"Tarification/Libelle_refus", "Rejet ligne"}},
           "(prestation)"},
          {"duplicate_zeroes_the_totals",
           section(
               kCaisse,
               "r 100 02 6=000000101\nr 250 02 8=REF0000001 18=150324 24=ODL 27=001 30=00001000\n"
               "r 990 01\n"),
           {{"Tarification/Total_AMO", "0.00"}, {"Tarification/Total_AMC", "0.00"}},
           "Doublon de facture"},
          // A 220 act line: its statutory amount (47-54) made negative by its sign (55).
      {"act_line_of_the_220_layout",
       section(kCaisse,
               "r 100 02 6=000000101\nr 220 02 16=050324 47=00000800 55=N 56=C__ 64=00150\n"
               "r 990 01\n"),
       {{"Tarification/Paiement", "-8.00"}},
       "05/03/24"},
      {"negative_share",
           section(kCaisse, "r 100 02 6=000000101\nr 198 02 14=P 15=00001250 23=N\nr 990 01\n"),
           {{"Tarification/Paiement", "-12.50"}, {"Tarification/Mode_paiement", "AO"}},
           "-12.50"},
      });
}

// What selects and marks an invoice varies with the header. Under norm 908 the invoice number sits
// at 12 instead of 6, and the invoice is marked "E" with no payment entry. With type "MA", emitter
// 02 751 075 counts as a statutory fund ("AO") and is printed in separate pieces, while 01 751 075
// does not ("AC") and is printed as one run. A number such as "00000010A" is shown as nine
// underscores and leaves invoice 101 unmarked.
TEST_F(Noemie, marks_invoices_by_norm_emitter_and_number) {
  verifier(*this,
           {
               {"error_norm_908",
                section("entete 4=CP 6=000000 12=01 14=751 17=075 62=908\n",
                        "r 100 02 12=000000101\nr 990 01\n"),
                {{"000000101/Retour", "E"}, {"Tarification/Paiement", ""}},
                ""},
               // The payer kind (statutory for a fund, complementary otherwise) is the mode of a
               // refusal.
               {"statutory_fund_by_table",
                section("entete 4=MA 6=000000 12=02 14=751 17=075 62=576\n",
                        "r 100 02 6=000000101\nr 290 02 8=RF01 18=Refus\nr 990 01\n"),
                {{"Tarification/Mode_paiement", "AO"}, {"000000101/RetourFSE", "E"}},
                "02  751  075"},
               {"emitter_not_a_fund",
                section("entete 4=MA 6=000000 12=01 14=751 17=075 62=576\n",
                        "r 100 02 6=000000101\nr 290 02 8=RF01 18=Refus\nr 990 01\n"),
                {{"Tarification/Mode_paiement", "AC"}, {"000000101/RetourFSE", "E"}},
                "01751075"},
               {"emitter_by_number",
                section("entete 4=AM 6=123456 12=78901234 62=576\n",
                        "r 100 02 6=000000101\nr 290 02 8=RF01 18=Refus\nr 990 01\n"),
                {{"Tarification/Mode_paiement", "AC"}},
                "12345678901234"},
               // An invoice number holding a letter touches no index.
               {"invoice_number_not_digits",
                section(kCaisse, "r 100 02 6=00000010A\nr 198 02 14=P 15=00001000\nr 990 01\n"),
                {{"000000101/Retour", ""}, {"Tarification/Paiement", ""}},
                "_________"},
           });
}

// With "Invalide_dossiers" set to "O", an invoice returned under norm 908 loses its line in
// "ListDoss.ind"; the lines of other invoices must stay byte for byte, line ends included.
TEST_F(Noemie, norm_908_removes_the_invoice_from_the_folder_index) {
  construire(kFactures);
  ecrire_fichier(fse() + "/ListDoss.ind",
                 "DOSSIER1       ,000000101\r\nDOSSIER2       ,000000102\r\n");
  parametre("Invalide_dossiers", "O");
  ASSERT_EQ(vider(releve(section("entete 4=CP 6=000000 12=01 14=751 17=075 62=908\n",
                                 "r 100 02 12=000000101\nr 990 01\n"))),
            0);
  EXPECT_EQ(lire_fichier(fse() + "/ListDoss.ind"), "DOSSIER2       ,000000102\r\n");
}

// A section of unknown norm must not stop the statement: it raises a message and is skipped, and
// reading resumes at the next header.
TEST_F(Noemie, an_unsupported_norm_is_reported_and_the_next_section_decoded) {
  construire(kFactures);
  const std::string inconnue =
      section("entete 4=CP 6=000000 12=01 14=751 17=075 62=999\n",
              "r 100 02 6=000000101\nr 198 02 14=P 15=00001000\nr 990 01\n");
  const std::string connue =
      section(kCaisse, "r 100 02 6=000000101\nr 198 02 14=P 15=00000300\nr 990 01\n");
  ASSERT_EQ(vider(releve(inconnue + connue)), 0);
  ASSERT_FALSE(boites_vues().empty());
  EXPECT_EQ(boites_vues()[0].texte, "Référence 999 non supportée"_w1252.c_str());
  // 3.00 alone shows that the skipped section left no trace: had it been applied, its 10.00 would
  // be listed too.
  EXPECT_EQ(cle(hif("000000101"), "Tarification", "Paiement"), "3.00");
  // The skipped section still uses up its number, so the section decoded after it is written as
  // 002 and no 001 exists.
  EXPECT_FALSE(existe(arl() + "/File240315_ABC001.hip"));
  EXPECT_TRUE(existe(arl() + "/File240315_ABC002.hip"));
}

// Covers an index that exists only inside a tar archive, and the block appended to an invoice's
// data file. Invoice 101 has the archived index and no data file; invoice 102 has a plain index
// and a data file.
TEST_F(Noemie, an_index_from_an_archive_goes_back_updated_and_the_data_file_gains_a_block) {
  construire(std::string(kFactures) + "facture 000000102\n");
  // No slash before "bak": the archive folder is a sibling of the invoice folder, named after it,
  // not a folder inside it.
  const std::string bak = fse() + "bak";
  fs::create_directories(bak);
  fs::rename(hif("000000101"), bak + "/File000000101.hif");
  // The archive name carries 20240115, the day of the invoices in kFactures. The loose index is
  // deleted afterwards, so the archive holds the only copy and the update has to go through it.
  ASSERT_EQ(std::system(
                ("tar -cf " + bak + "/Fact20240115.tar -C " + bak + " File000000101.hif").c_str()),
            0);
  fs::remove(bak + "/File000000101.hif");
  parametre("NOEMIE_FSE_hors_cache", "O");
  // A plain data file of invoice 102 (the data files of 101 is missing: not created).
  const std::vector<uint8_t> ob = zone_groupes(101, {{"carte"}});
  ecrire_fichier(fse() + "/File000000102.kob", std::string(ob.begin(), ob.end()));
  // Invoice 101 closes with "990 02" because another invoice follows; only the last 990 is
  // numbered 01, which allows the trailer after it. The 040 record precedes both invoices and
  // belongs to the section, so it is expected again in the block of invoice 102.
  ASSERT_EQ(vider(releve(section(kCaisse,
                                 "r 040 02 6=DEST00000000001\n"
                                 "r 100 02 6=000000101\nr 198 02 14=P 15=00001000\nr 990 02\n"
                                 "r 100 02 6=000000102\nr 198 02 14=P 15=00000500\n"
                                 "r 199 02 14=P 15=00000200 24=MUTUELLE01\nr 990 01\n"))),
            0);
  // No extracted copy of the index may stay beside the archive.
  EXPECT_FALSE(existe(bak + "/File000000101.hif"));
  EXPECT_FALSE(existe(fse() + "/File000000101.kob"));
  std::string liste, contenu;
  // The entry marked deleted keeps its old checksum, which GNU tar reports (and passes over):
  // its status is not the point here, what it lists and extracts is.
  executer_commande("tar -tvf " + bak + "/Fact20240115.tar 2>/dev/null", &liste);
  EXPECT_NE(liste.find("File000000101.hif\n"), std::string::npos) << liste;
  executer_commande("tar -xOf " + bak + "/Fact20240115.tar File000000101.hif 2>/dev/null",
                    &contenu);
  // The archive must now give the updated index: 00001000 cents paid reads back as 10.00.
  EXPECT_NE(contenu.find("Paiement=10.00"), std::string::npos) << contenu;
  EXPECT_NE(contenu.find("Retour=O"), std::string::npos) << contenu;

  // The data file read back by the builder's own reader, then its blocks.
  std::string messages;
  ASSERT_EQ(executer_commande(std::string(LIRE_BROUILLE) + " " + fse() + "/File000000102.kob > " +
                                  fse() + "/clair.bin",
                              &messages),
            0)
      << messages;
  const std::string clair = lire_fichier(fse() + "/clair.bin");
  const auto blocs =
      FichierDonnees_LireBlocs(reinterpret_cast<const uint8_t*>(clair.data()), clair.size());
  // The content already in the file comes first and the statement's block is added after it, under
  // the name "RSP".
  ASSERT_EQ(blocs.size(), 2u);
  EXPECT_EQ(blocs[1].nom, "RSP");
  EXPECT_TRUE(blocs[1].complet);
  const auto* groupes = reinterpret_cast<const uint8_t*>(clair.data()) + blocs[1].debut;
  std::vector<int32_t> ids;
  // Walks the groups one after the other: KOB_Next_struct returns the address after the current
  // group, so `d` is an offset from the start of the block and the walk ends when it reaches the
  // block's length.
  for (uint64_t d = 0; d < blocs[1].longueur;) {
    ids.push_back(KOB_Get_struct_id(groupes + d));
    d = static_cast<uint64_t>(KOB_Next_struct(groupes + d) - groupes);
  }
  // 7000 is the header and 7040 the 040 record of the section; the rest are this invoice's lines
  // as 7000 + type, up to its 990. The 070 date record, the lines of invoice 101 and the trailer
  // must not appear.
  EXPECT_EQ(ids, (std::vector<int32_t>{7000, 7040, 7100, 7198, 7199, 7990}));
  const uint8_t* champ = nullptr;
  uint64_t taille = 0;
  ASSERT_EQ(KOB_Find_field(7199, 1, 1, groupes, blocs[1].longueur, &champ, &taille), 1);
  // The field holds the record as transmitted, without its '@': type 199, number 02, blanks for
  // 6-13, "P" at 14, the amount at 15-22, a blank at 23 for the sign, then the text placed at 24.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(champ), taille),
            "19902        P00000200 MUTUELLE01");
}

// Refusal is all or nothing: a statement that does not end on a whole section returns 1 with one
// message and writes no payment file or "Noemie.par", even for sections complete before the cut.
TEST_F(Noemie, a_statement_cut_inside_a_record_is_refused_whole) {
  const std::string entier = releve(fixture("deux_sections.txt"));
  // A name from the fixture's text marks the place of the cut, so that it falls in the middle of a
  // record's content, before its '@'.
  const std::size_t coupe = entier.find("MARTIN");
  ASSERT_NE(coupe, std::string::npos);
  EXPECT_EQ(vider(entier.substr(0, coupe)), 1);
  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].texte,
            "Fin de fichier non atteinte : fichier rsp vraisemblablement endommagé non traité"_w1252
                .c_str());
  EXPECT_EQ(boites_vues()[0].titre, "Erreur de décode NOEMIE"_w1252.c_str());
  // "non traité" says what happened: the complete section before the cut is not applied
  // either, and the host's file is not touched.
  EXPECT_FALSE(existe(arl() + "/File240315_ABC001.hip"));
  EXPECT_FALSE(existe(arl() + "/File240320_ABC002.hip"));
  EXPECT_FALSE(existe(Chemin_FichierInterfaceTexte("Noemie.par")));
  // A whole statement followed by bytes that make no section (zeros): refused whole too.
  EXPECT_EQ(vider(entier + std::string(4096, '\0')), 1);
  EXPECT_FALSE(existe(arl() + "/File240315_ABC001.hip"));
  EXPECT_FALSE(existe(Chemin_FichierInterfaceTexte("Noemie.par")));
  // Cut inside a header, and inside the trailer.
  EXPECT_EQ(vider(entier.substr(0, entier.find("000AM") + 20)), 1);
  EXPECT_EQ(vider(entier.substr(0, entier.size() - 10)), 1);
  // No group 30 at all.
  const std::vector<uint8_t> autre = zone_groupes(31, {{"x"}});
  EXPECT_EQ(Noemie_VidageFichier(0, autre.data(), autre.size()), 1);
}

// Exercises contents longer than a record may carry and a section far larger than the other tests
// use; invoice 101, placed between the long records and the mass of invoices, must still be marked
// as paid.
TEST_F(Noemie, long_records_and_a_large_section_stay_within_their_buffers) {
  construire(kFactures);
  const std::string long_texte(250, 'X');
  // Records of 262 bytes and more (content cut to 255), and 2 000 invoices in one section.
  const std::string statement =
      releve(std::string(kCaisse) + "r 070 01 6=150324\nr 262 02 11=" + long_texte +
             " 300=FIN\nr 100 02 6=000000101\nr 103 02 6=1 108=" + long_texte +
             "\nr 990 02\nmasse 2000 1000 576\nfin 85=00000000000\n");
  ASSERT_EQ(vider(statement), 0);
  EXPECT_EQ(cle(hif("000000101"), "000000101", "Retour"), "O");
  const std::string par = noemie_par();
  // The 2000 generated invoices are numbered from 1000, so the last is 1000 + 2000 - 1 = 2999;
  // finding it shows that the list was written to its end.
  EXPECT_NE(par.find("+000002999 "), std::string::npos);
}

// The extra keys continue the "Tarification" section that ends kFactures. Amounts and modes are
// paired by position: AO 10.00 - 4.00 = 6.00, AC 7.50 - 2.50 = 5.00, and "PA", being neither, goes
// to the patient, 3.00 - 1.00 = 2.00.
TEST_F(Noemie, totals_of_an_invoice_are_its_totals_less_its_payments) {
  construire(std::string(kFactures) +
             "  Total_assure=3.00\n"
             "  Paiement=4.00+2.50+1.00+9.00\n"
             "  Mode_paiement=AO+AC+PA\n"
             "facture 000000102 FSE DRE\n"
             "  section Tarification\n"
             "  Total_AMO=10.00\n");
  double amo = -1, amc = -1, assure = -1;
  EXPECT_EQ(CalculerTotauxFacture(hif("000000101").c_str(), &amo, &amc, &assure), 0);
  EXPECT_DOUBLE_EQ(amo, 6.00);
  EXPECT_DOUBLE_EQ(amc, 5.00);
  EXPECT_DOUBLE_EQ(assure, 2.00);  // the fourth amount has no mode
  // Not paid by the insurer on its statutory part: nothing statutory remains; a DRE part.
  EXPECT_EQ(CalculerTotauxFacture(hif("000000102").c_str(), &amo, &amc, &assure), 1);
  EXPECT_DOUBLE_EQ(amo, 0.00);
  EXPECT_DOUBLE_EQ(assure, 0.00);
  // An index that does not exist answers 0, and a caller may pass null for the totals it does not
  // want.
  EXPECT_EQ(CalculerTotauxFacture((fse() + "/File000000999.hif").c_str(), &amo, nullptr, nullptr),
            0);
}

}  // namespace
