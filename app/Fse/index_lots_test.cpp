/*
 * Pins down the names, bytes and derived values that lot and B2 formation leave in shared folders,
 * comparing them with literals because other stations depend on the exact form. The IndexLots
 * tests call pure string functions and touch no disk. The IndexFichiers tests work in the folders
 * of the RacineLots fixture, given by lots(), b2() and fse(), some filled by construire() from a
 * short text description. They write through the index functions, then read the raw bytes back or
 * go through a second reader. Steps within a test build on the files and settings left by earlier
 * ones, so their order matters.
 */
#include "index_lots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cp1252.h"
#include "fichier_atomique.h"
#include "oracle_python_test.h"
#include "racine_lots_test.h"
#include "reglages_brouilles.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
namespace fse = thelvane::fse;

// A lot number overwrites the end of "File0000", so "7" gives File0007 and "ABC" gives File0ABC.
// An element that is empty or contains a separator gives an empty name, which callers have to
// check before building a path. The done form replaces the last two characters whatever the length
// of the extension, hence ".__" for ".b2".
TEST(IndexLots, names_of_invoice_lot_and_b2_files) {
  struct Cas {
    std::string obtenu, attendu;
  };
  const Cas cas[] = {
      {fse::nom_lot("007", ".lot"), "File0007.lot"},
      {fse::nom_lot("007", ".hil"), "File0007.hil"},
      {fse::nom_lot("ABC", ".lot"), "File0ABC.lot"},
      {fse::nom_lot("7", ".lot"), "File0007.lot"},
      {fse::nom_b2("CT", "012", ".b2"), "CTER012.b2"},
      {fse::nom_b2("CT", "012", ".hib"), "CTER012.hib"},
      {fse::section_b2("CTER012"), "012"},
      {fse::section_b2(fse::nom_b2("01", "012", "")), "012"},
      {fse::nom_facture("000000012", ".hif"), "File000000012.hif"},
      // Numbers read from shared index files never lead out of their folder.
      {fse::nom_lot("../x", ".lot"), ""},
      {fse::nom_facture("a\\b", ".hif"), ""},
      {fse::nom_b2("C/", "012", ".b2"), ""},
      {fse::nom_lot("", ".lot"), ""},
      {fse::extension_en_cours(".fse"), ".fs_"},
      {fse::extension_faite(".fse"), ".f__"},
      {fse::extension_en_cours(".dre"), ".dr_"},
      {fse::extension_faite(".dre"), ".d__"},
      {fse::extension_en_cours(".lot"), ".lo_"},
      {fse::extension_faite(".lot"), ".l__"},
      {fse::extension_en_cours(".b2"), ".b_"},
      {fse::extension_faite(".b2"), ".__"},
  };
  for (const Cas& c : cas) EXPECT_EQ(c.obtenu, c.attendu);
  EXPECT_TRUE(fse::lot_de_dre("ABC"));
  EXPECT_FALSE(fse::lot_de_dre("007"));
  // Only a capital first letter means DRE; a lower-case one does not.
  EXPECT_FALSE(fse::lot_de_dre("aBC"));
}

// Both separators are accepted and empty items are dropped, so a trailing "++" adds nothing and an
// empty list gives no items.
TEST(IndexLots, lists_split_at_plus_and_comma) {
  EXPECT_EQ(fse::elements_de_liste("000000012+000000013+000000015"),
            (std::vector<std::string>{"000000012", "000000013", "000000015"}));
  EXPECT_EQ(fse::elements_de_liste("000000012,000000013++"),
            (std::vector<std::string>{"000000012", "000000013"}));
  EXPECT_TRUE(fse::elements_de_liste("").empty());
}

TEST(IndexLots, stored_values_of_lot_and_b2_indexes) {
  // Scheme 01, fund 751 with blanks for zeros: the destination centre 075 takes the fund's
  // place, the fund moves to the end.
  EXPECT_EQ(fse::numdest_stocke("123456 1751   ", "075"), "12345601075751");
  // With fewer than 11 characters there is no complete fund to move, so the centre 075 is ignored
  // and only the blank becomes '0'.
  EXPECT_EQ(fse::numdest_stocke("123 56", "075"), "123056");
  struct CasEmet {
    const char* numemet;
    const char* numps;
  };
  // The last character is dropped and up to 8 before it are kept: ABCDEFGHIJ loses J, then A falls
  // outside the 8. The 14-character number gives 01234567, and ABCDE, too short for 8, gives ABCD.
  // An empty number stays empty.
  for (const CasEmet& c : {CasEmet{"ABCDEFGHIJ", "BCDEFGHI"}, CasEmet{"00000012345678", "01234567"},
                           CasEmet{"ABCDE", "ABCD"}, CasEmet{"", ""}})
    EXPECT_EQ(fse::numps_de_numemet(c.numemet), c.numps) << c.numemet;
  // 64 characters are enough to reach both positions tested: index 23 is the 24th character, read
  // for FSE lots, and index 57 the 58th, read for DRE lots.
  std::string regroup(64, 'x');
  EXPECT_EQ(fse::type_b2_defaut(false, regroup, false), "FSE/B2");
  regroup[23] = 'D';
  EXPECT_EQ(fse::type_b2_defaut(false, regroup, false), "FSEDEMO/B2");
  regroup[23] = 'T';
  EXPECT_EQ(fse::type_b2_defaut(false, regroup, false), "FSETEST/B2");
  // The key still holds 'T' at index 23, so this shows that bit 2 of the OCT type takes precedence
  // over the test marker.
  EXPECT_EQ(fse::type_b2_defaut(false, regroup, true), "FACTURE/KW");
  // Index 23 is still 'T' while index 57 is 'x': a DRE lot must ignore the FSE position.
  EXPECT_EQ(fse::type_b2_defaut(true, regroup, false), "DRE/DR");
  regroup[57] = 'T';
  EXPECT_EQ(fse::type_b2_defaut(true, regroup, false), "DRETEST/DR");
  regroup[57] = 'D';
  EXPECT_EQ(fse::type_b2_defaut(true, regroup, false), "DREDEMO/DR");
  // A key too short to have a 24th character gets the plain type.
  EXPECT_EQ(fse::type_b2_defaut(false, "court", false), "FSE/B2");
  // The emitter is padded to 14 digits, then 202401160800 is followed by "00" and 00012 with no
  // separator between them, and the invoice count closes the subject as 00003.
  EXPECT_EQ(fse::sujet_smtp("FSE", "12345678", "202401160800", 12, 3),
            "FSE/00000012345678/2024011608000000012/00003");
}

using IndexFichiers = thelvane::test::RacineLots;

// The lot in progress is read by other stations as a profile section: its bytes are fixed.
TEST_F(IndexFichiers, lot_in_progress_is_exactly_its_section_bytes) {
  ASSERT_TRUE(fse::lot_en_cours_ecrire(lots(), "007", "000000012+000000013"));
  const std::string chemin = lots() + "/En_cours.hix";
  const std::string octets = lire_fichier(chemin);
  // 5 bytes of header, 2 of CR LF, 6 for "Liste=" and 19 for two 9-digit numbers joined by '+'
  // make 32; a line end after the list would make 34.
  EXPECT_EQ(octets.size(), 32u);
  EXPECT_EQ(octets, "[007]\r\nListe=000000012+000000013");
  struct stat s {};
  ASSERT_EQ(::stat(chemin.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, thelvane::plateforme::mode_sous_masque(0644));
  // The write goes through a temporary file in the same folder; no name beginning with ".En_cours"
  // may remain once it has been renamed. The leading dot keeps En_cours.hix itself from matching.
  for (const auto& e : std::filesystem::directory_iterator(lots()))
    EXPECT_EQ(e.path().filename().string().rfind(".En_cours", 0), std::string::npos);
  // Read back by our reader, the profile engine and python's configparser.
  const auto lu = fse::lot_en_cours_lire(lots());
  ASSERT_TRUE(lu.has_value());
  EXPECT_EQ(lu->lot, "007");
  EXPECT_EQ(lu->liste, "000000012+000000013");
  EXPECT_EQ(Ini_LireCle("007", "Liste", "", chemin.c_str()), "000000012+000000013");
  // The path is passed on standard input, and the newline expected in the result is the one added
  // by print.
  const auto python = thelvane::test::executer_python(
      "import configparser,sys\nc=configparser.ConfigParser()\nc.read(sys.stdin.read())\n"
      "print(c.sections()[0], c[c.sections()[0]]['Liste'])",
      chemin);
  ASSERT_TRUE(python.has_value());
  EXPECT_EQ(*python, "007 000000012+000000013\n");
  // Rewritten whole, then removed.
  ASSERT_TRUE(fse::lot_en_cours_ecrire(lots(), "ABC", "000000061"));
  // The new text is shorter than the first one, so any remainder of the old content would show
  // here.
  EXPECT_EQ(lire_fichier(chemin), "[ABC]\r\nListe=000000061");
  EXPECT_TRUE(fse::lot_en_cours_supprimer(lots()));
  EXPECT_FALSE(fse::lot_en_cours_lire(lots()).has_value());
  // False here means that there was nothing to remove.
  EXPECT_FALSE(fse::lot_en_cours_supprimer(lots()));
}

TEST_F(IndexFichiers, the_generated_lot_in_progress_reads_back) {
  construire("facture 000000012\nfacture 000000013\nen_cours_lot 007 000000012 000000013\n");
  EXPECT_EQ(lire_fichier(lots() + "/En_cours.hix").size(), 32u);
  const auto lu = fse::lot_en_cours_lire(lots());
  ASSERT_TRUE(lu.has_value());
  EXPECT_EQ(fse::elements_de_liste(lu->liste),
            (std::vector<std::string>{"000000012", "000000013"}));
}

TEST_F(IndexFichiers, b2_in_progress_holds_the_lots_end_to_end) {
  // The second lot contains a NUL and a CR LF to show that bytes are appended untranslated and
  // that a zero does not end the data.
  const std::vector<uint8_t> a = {1, 2, 3}, b = {0, 'x', '\r', '\n'};
  ASSERT_TRUE(fse::b2_en_cours_creer(b2()));
  ASSERT_TRUE(fse::b2_en_cours_ajouter(b2(), a));
  ASSERT_TRUE(fse::b2_en_cours_ajouter(b2(), b));
  // The explicit length of 7 is needed because the literal contains a NUL, where a plain C string
  // would stop.
  EXPECT_EQ(lire_fichier(b2() + "/En_cours.bx"), std::string("\1\2\3\0x\r\n", 7));
  ASSERT_TRUE(fse::b2_en_cours_creer(b2()));  // a new preparation truncates it
  EXPECT_EQ(lire_fichier(b2() + "/En_cours.bx"), "");
  EXPECT_TRUE(fse::b2_en_cours_supprimer(b2()));
  EXPECT_FALSE(existe(b2() + "/En_cours.bx"));
  EXPECT_FALSE(fse::b2_en_cours_ajouter(b2(), a));  // not created again by an append
}

TEST_F(IndexFichiers, state_moves_replace_the_target_only_when_the_source_exists) {
  // The target exists before the source does, so the first move must fail without losing "ancien".
  ecrire_fichier(fse() + "/File000000012.fs_", "ancien");
  EXPECT_FALSE(fse::renommer_etat(fse(), "File000000012.fse", "File000000012.fs_"));
  EXPECT_EQ(lire_fichier(fse() + "/File000000012.fs_"), "ancien");
  ecrire_fichier(fse() + "/File000000012.fse", "nouveau");
  EXPECT_TRUE(fse::renommer_etat(fse(), "File000000012.fse", "File000000012.fs_"));
  EXPECT_EQ(lire_fichier(fse() + "/File000000012.fs_"), "nouveau");
  EXPECT_FALSE(existe(fse() + "/File000000012.fse"));
}

TEST_F(IndexFichiers, global_descriptors_are_named_by_the_mode_and_what_exists) {
  // The naming functions rewrite the path in place, so each call works on its own buffer;
  // `existant` selects which of the two is tested.
  const auto nommer = [](std::string chemin, const char* extension, bool existant) {
    char tampon[kTailleCheminDescripteur];
    std::snprintf(tampon, sizeof tampon, "%s", chemin.c_str());
    (existant ? NommerDescripteurGlobalExistant : NommerDescripteurGlobal)(tampon, sizeof tampon,
                                                                           extension);
    return std::string(tampon);
  };
  // Off: always the per-item file, the extension replaced or appended.
  EXPECT_EQ(nommer(lots() + "/File0007.lot", ".hil", false), lots() + "/File0007.hil");
  EXPECT_EQ(nommer(b2() + "/CTER012.b2", "hib", true), b2() + "/CTER012.hib");
  EXPECT_EQ(nommer(b2() + "/CTER012", ".hib", false), b2() + "/CTER012.hib");
  // The dot belongs to the folder name. Only the last four characters, "0007", are searched for an
  // extension, so the new one is appended instead of cutting the path at "a.".
  EXPECT_EQ(nommer("a.dossier/File0007", ".hil", false), "a.dossier/File0007.hil");
  // A result that does not fit leaves the path as it was.
  char petit[8] = "x.lot";
  EXPECT_EQ(NommerDescripteurGlobal(petit, sizeof petit, ".hil"), 1);
  EXPECT_STREQ(petit, "x.hil");
  char trop_petit[6] = "x.lot";
  // The stated size is 5 although the array has 6 bytes: "x.hil" needs 6 with its terminator, so
  // the call must refuse and leave the path alone.
  EXPECT_EQ(NommerDescripteurGlobal(trop_petit, 5, ".hil"), 0);
  EXPECT_STREQ(trop_petit, "x.lot");
  parametre("Descripteur_global", "O");
  // On, no File.gib yet: B2 preparation writes the per-file index; once File.gib exists, it.
  EXPECT_EQ(nommer(b2() + "/CTER012.b2", ".hib", true), b2() + "/CTER012.hib");
  ecrire_fichier(b2() + "/File.gib", "[011]\r\nListe=007");
  EXPECT_EQ(nommer(b2() + "/CTER012.b2", ".hib", true), b2() + "/File.gib");
  // The readers' naming takes the global file while the per-item file does not exist.
  EXPECT_EQ(nommer(lots() + "/File0007.lot", ".hil", false), lots() + "/File.gil");
  ecrire_fichier(lots() + "/File0007.hil", "[007]");
  EXPECT_EQ(nommer(lots() + "/File0007.lot", ".hil", false), lots() + "/File0007.hil");
}

TEST_F(IndexFichiers, global_descriptor_walkers_list_the_generated_sections) {
  construire("descripteur_global\nfacture 000000011\nfacture 000000061 FSE DRE\n"
             "lot 007\n  factures 000000011\nlot ABC\n  factures 000000061\n"
             "b2 01ER012\n  lots 007\n");
  // Every section counts, the descriptor's own [Type] as well (no file of that name exists).
  char tableau[4][kTailleCheminDescripteur] = {};
  ASSERT_EQ(DescripteurGlobal_Parcourir(tableau, lots().c_str(), 4, ".lot"), 3);
  EXPECT_EQ(std::string(tableau[0]), lots() + "/File0Type.lot");
  EXPECT_EQ(std::string(tableau[1]), lots() + "/File0007.lot");
  EXPECT_EQ(std::string(tableau[2]), lots() + "/File0ABC.lot");
  char deux[2][kTailleCheminDescripteur] = {};
  // The count returned is 3 although only 2 paths are stored, so a caller must limit its loop to
  // the smaller of the count and its maximum.
  EXPECT_EQ(DescripteurGlobal_Parcourir(deux, lots().c_str(), 2, ".hil"), 3);
  EXPECT_EQ(std::string(deux[1]), lots() + "/File0007.hil");

  // The B2 section's `Régime` gives the destination type: no setting, no table: "XX".
  ASSERT_EQ(DescripteurGlobalB2_Parcourir(tableau, b2().c_str(), 4, ".b_"), 2);
  // [Type] has no `Régime` line, so its entry keeps the initial CT.
  EXPECT_EQ(std::string(tableau[0]), b2() + "/CTERType.b_");
  EXPECT_EQ(std::string(tableau[1]), b2() + "/XXER012.b_");
  // From table Typedest for the scheme number.
  thelvane::test::creer_dossiers(racine / "Tables");
  ecrire_fichier(racine / "Tables/Typedest.tab",
                 "Types de destinataires\r\nVersion: 1\r\n#DEBUT\r\n01,01\r\n02,M2\r\n#FIN\r\n");
  RepertoireCharge_Definir("Tables", (racine / "Tables").c_str());
  ASSERT_EQ(DescripteurGlobalB2_Parcourir(tableau, b2().c_str(), 4, ".b_"), 2);
  EXPECT_EQ(std::string(tableau[1]), b2() + "/01ER012.b_");
  // The setting wins, upper-cased.
  WritePrivateProfileString("Fichiers", "Type_destinataire", "ab", Chemin_ProfilPrincipal());
  ASSERT_EQ(DescripteurGlobalB2_Parcourir(tableau, b2().c_str(), 4, ".b_"), 2);
  EXPECT_EQ(std::string(tableau[1]), b2() + "/ABER012.b_");
  EXPECT_EQ(DescripteurGlobal_Parcourir(tableau, (racine / "absent").c_str(), 4, ".lot"), 0);
}

TEST_F(IndexFichiers, a_section_that_would_name_a_file_elsewhere_is_not_listed) {
  ecrire_fichier(lots() + "/File.gil", "[007]\r\n[/../../x]\r\n[a\\b]\r\n[008]\r\nListe=1\r\n[]");
  char tableau[4][kTailleCheminDescripteur] = {};
  // Of the five headers only 007 and 008 count. A rejected section takes no slot either, which
  // puts 008 at index 1.
  ASSERT_EQ(DescripteurGlobal_Parcourir(tableau, lots().c_str(), 4, ".lot"), 2);
  EXPECT_EQ(std::string(tableau[1]), lots() + "/File0008.lot");
}

TEST_F(IndexFichiers, index_writes_reach_the_disk_as_profile_text) {
  const std::string index = hil("007");
  ASSERT_TRUE(fse::index_ecrire("007", "Liste", "000000012+000000013", index));
  ASSERT_TRUE(fse::index_ecrire("007", "Dans", "01ER012", index));
  // On the disk at once, without any flush of the engine.
  EXPECT_EQ(lire_fichier(index), "[007]\r\nListe=000000012+000000013\r\nDans=01ER012");
  // A null value deletes the key. The line end before it goes too, so the file again ends right
  // after the list.
  ASSERT_TRUE(fse::index_ecrire("007", "Dans", nullptr, index));
  EXPECT_EQ(lire_fichier(index), "[007]\r\nListe=000000012+000000013");
}

TEST_F(IndexFichiers, neutralisation_texts_are_appended_to_the_scrambled_info) {
  construire("facture 000000012\nlot 007\n  factures 000000012\n");
  ASSERT_TRUE(fse::info_neutraliser("000000012", hif("000000012"), fse::Neutralisation::facture));
  ASSERT_TRUE(fse::info_neutraliser("007", hil("007"), fse::Neutralisation::lot));
  // Resets the profile engine between the writes and the reads, so that the checks do not rest on
  // state left by the writes.
  Ini_ReinitialiserPourTests();
  char info[1024];
  Ini_LireBrouille("000000012", "Info", "", info, sizeof info, hif("000000012").c_str());
  // Only the end is compared, since the text is added after whatever `Info` already held. The
  // three opening bytes stay in a separate literal: the 'E' of "Erreur" is a hexadecimal digit and
  // would be absorbed into the \x60 escape.
  EXPECT_TRUE(std::string(info).ends_with(std::string("\xFF\x81\x60") +
                                          "Erreur récurrente - facture neutralisée"_w1252.c_str()))
      << info;
  Ini_LireBrouille("007", "Info", "", info, sizeof info, hil("007").c_str());
  EXPECT_TRUE(std::string(info).ends_with(std::string("\xFF\x81\x60") +
                                          "Erreur persistante - lot neutralisé"_w1252.c_str()))
      << info;
  EXPECT_EQ(fse::texte_neutralisation(fse::Neutralisation::facture_de_lot),
            std::string("\xFF\x81\x60") +
                "Erreur persistante de lot - facture neutralisée"_w1252.c_str());
}

}  // namespace
