/*
 * Follows an acknowledgement from its decoded zone to what it leaves behind: keys in the batch and
 * invoice index files, renamed state files, export lines, the journal and the result text. A test
 * lays out batches and invoices with construire, sets the parameters that steer the code, then
 * passes group 31 occurrences to ARL_MettreAJourLots or calls Lot_RecupererEnErreur directly, and
 * reads the traces back. Parameters have to be set before the call, because they are consulted
 * while it runs. Accented text is expected as Windows-1252 bytes.
 */
#include "arl_lots.h"

#include <gtest/gtest.h>

#include "lots_en_erreur.h"
#include "retours_test.h"

namespace thelvane::test {
namespace {

using ARLLots = RacineRetours;

// Joins the result lines, each closed by a newline, so that a whole multi-line result is compared
// as one string and a missing or extra line shows up.
std::string lignes(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

// Applies the occurrences with no window, as one zone of group 31. The zone is kept in a local
// because the call receives only its address and length.
int32_t appliquer(const std::vector<OccurrenceARL>& occ) {
  const std::vector<uint8_t> z = zone_groupes(31, occ);
  return ARL_MettreAJourLots(0, z.data(), z.size());
}

TEST(NumeroLotARL, only_three_characters_of_digits_and_capitals_name_a_batch) {
  // "12" is padded to "012", while "1234" is too long. "../" has a valid length but fails on its
  // characters, and "a1" becomes "0a1" and fails on its small letter.
  const std::pair<const char*, const char*> cas[] = {
      {"12", "012"}, {"7", "007"}, {"ABC", "ABC"}, {"012", "012"}, {"", ""},   {"1234", ""},
      {"../", ""},   {"a1", ""},   {"?", ""},      {"1/2", ""},   {"1 2", ""}};
  for (const auto& [champ, numero] : cas)
    EXPECT_EQ(retours::numero_lot_arl(champ), numero) << champ;
}

TEST_F(ARLLots, a_positive_acknowledgement_sets_the_batch_and_its_invoices_and_exports_A) {
  parametre("Export_Lots", "O");
  parametre("Export_FSE", "O");
  parametre("Marque_acquitte", "O");
  parametre("Type_log", "E");
  construire(std::string(kTeteLots) + "facture 000000011\nfacture 000000012\n" +
             lot_envoye("012", "000000011 000000012"));
  ASSERT_EQ(appliquer({arl_lot("12", "", "LOT ACCEPTE")}), 0);
  EXPECT_EQ(cle(hil("012"), "012", "Erreur"), "0");
  EXPECT_EQ(cle(hil("012"), "012", "Info").find("LOT ACCEPTE") != std::string::npos, true);
  // Marque_acquitte together with an accepted batch closes the invoices as well as the batch,
  // hence the ".f__" names here and ".l__" below.
  for (const char* id : {"000000011", "000000012"}) {
    EXPECT_EQ(cle(hif(id), id, "ErreurFSE"), "0") << id;
    EXPECT_TRUE(existe(fse() + "/File" + id + ".f__")) << id;
  }
  EXPECT_TRUE(existe(lots() + "/File0012.l__"));
  const std::string exports = lire_fichier(racine / "Lots.par");
  EXPECT_NE(exports.find(",012,A,LOT ACCEPTE\r\n"), std::string::npos) << exports;
  const std::string factures = lire_fichier(racine / "FSE.par");
  EXPECT_NE(factures.find(",000000011,A"), std::string::npos) << factures;
  // The result repeats field 6 as received, "12", whereas the index, the exports and the journal
  // use the padded "012".
  EXPECT_EQ(Resultat_Lignes(), (std::vector<std::string>{"LOT: 12   LOT ACCEPTE"}));
  const std::string journal = lire_fichier(racine / "Thelvane.log");
  EXPECT_NE(journal.find(" ARL lot 012 LOT ACCEPTE\n"), std::string::npos) << journal;
}

TEST_F(ARLLots, a_dre_batch_takes_its_dre_keys_and_letters) {
  parametre("Export_Lots", "O");
  parametre("Export_FSE", "O");
  construire(std::string(kTeteLots) + "facture 000000061 DRE\nfacture 000000062 DRE\n" +
             lot_envoye("ABC", "000000061") + lot_envoye("ABD", "000000062"));
  // Two occurrences in one zone, one accepted and one refused. Code 9999 is in neither rejection
  // list, so it is written to the keys but starts no recovery.
  ASSERT_EQ(appliquer({arl_lot("ABC", "", "LOT ACCEPTE"), arl_lot("ABD", "9999", "AUTRE")}), 0);
  EXPECT_EQ(cle(hil("ABC"), "ABC", "Erreur"), "0");
  EXPECT_EQ(cle(hil("ABD"), "ABD", "Erreur"), "9999") << "any other code is only recorded";
  EXPECT_EQ(cle(hif("000000061"), "000000061", "ErreurDRE"), "0");
  EXPECT_EQ(cle(hif("000000062"), "000000062", "ErreurDRE"), "9999");
  EXPECT_EQ(cle(hif("000000061"), "000000061", "ErreurFSE"), "");
  const std::string exports = lire_fichier(racine / "Lots.par");
  EXPECT_NE(exports.find(",ABC,B,LOT ACCEPTE\r\n"), std::string::npos) << exports;
  // The batch letter combines two facts: A or B when accepted, X or Y when refused, the second of
  // each pair being for DRE.
  EXPECT_NE(exports.find(",ABD,Y,AUTRE\r\n"), std::string::npos) << exports;
  EXPECT_NE(lire_fichier(racine / "FSE.par").find(",000000061,B"), std::string::npos);
}

TEST_F(ARLLots, an_acknowledgement_that_matches_no_batch_is_logged_and_the_file_ends_nrp) {
  construire(std::string(kTeteLots) + "facture 000000011\n" +
             lot_envoye("012", "000000011", "  acquittement 0\n"));
  // Three ways to match no batch: `Erreur` already set, a field 6 that gives no batch number, and
  // a valid number without an index file. The second is logged with the raw field, as there is no
  // number to show.
  struct Cas {
    OccurrenceARL occurrence;
    const char* log;
  };
  const Cas cas[] = {
      {arl_lot("12", "", "LOT ACCEPTE"), "Lot 012 non trouv\xE9 pour l'ARL :"},   // already set
      {arl_lot("../x", "", "LOT ACCEPTE"), "Lot ../x non trouv\xE9 pour l'ARL :"},  // no name
      {arl_lot("99", "2001", "LOT REJETE"), " Erreur = 2001 Texte = LOT REJETE"},    // no file
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.log);
    ecrire_fichier(arl() + "/r.arl", "000");
    prendre();
    ASSERT_EQ(appliquer({k.occurrence}), 0);
    // Set aside once applied, as the command does.
    EXPECT_TRUE(existe(arl() + "/r.arl"));
    // The rename happens only here. The application merely marked the file as unmatched, which is
    // why it ends as ".nrp" and not ".ar_".
    ASSERT_EQ(Retour_MarquerPris(), 0);
    EXPECT_TRUE(existe(arl() + "/r.nrp"));
    EXPECT_FALSE(existe(arl() + "/r.ar_"));
    EXPECT_NE(lire_fichier(racine / "ARL_nrap.log").find(k.log), std::string::npos);
    ASSERT_EQ(Resultat_Lignes().size(), 1u);
    EXPECT_NE(Resultat_Lignes()[0].find(" (ARL non rapproch\xE9)"), std::string::npos);
    // Removed so that the next case cannot pass on the file left by this one.
    std::filesystem::remove(arl() + "/r.nrp");
  }
  EXPECT_EQ(cle(hil("012"), "012", "Erreur"), "0");
}

TEST_F(ARLLots, an_invoice_rejection_reopens_the_other_invoices_of_the_batch) {
  parametre("Recyclage", "O");
  construire(std::string(kTeteLots) +
             "facture 000000011\nfacture 000000012\nfacture 000000013\n" +
             lot_envoye("012", "000000011 000000012 000000013"));
  // Code 2004 rejects a single invoice, named by the text up to its first blank: 000000012.
  // Recyclage at "O" accepts the recovery without a question.
  ASSERT_EQ(appliquer({arl_lot("012", "2004", "000000012 FACTURE REJETEE")}), 0);
  EXPECT_EQ(cle(hil("012"), "012", "Erreur"), "2004");
  for (const char* id : {"000000011", "000000013"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(existe(fse() + "/File" + id + ".fse"));
    EXPECT_EQ(cle(hif(id), id, "R\xE9\xE9missionFSE"), "O");
    EXPECT_EQ(cle(hif(id), id, "DansFSE"), "");
    // The code 2004 was first written to all the invoices of the batch; the recovery then clears
    // it on those it puts back.
    EXPECT_EQ(cle(hif(id), id, "ErreurFSE"), "");
    // The literal is split after the last \xE9 because a hex escape takes in every hex digit that
    // follows, and "e" is one.
    EXPECT_NE(cle(hif(id), id, "Info").find("FSE/DRE dans un lot contenant des FSE/DRE en erreur "
                                            "d\xE9verrouill\xE9" "e"),
              std::string::npos);
    EXPECT_NE(cle(hif(id), id, "RegroupFSE").find("/012"), std::string::npos);
  }
  EXPECT_TRUE(existe(fse() + "/File000000012.fs_"));
  EXPECT_NE(cle(hif("000000012"), "000000012", "Info").find("\xFF\x81\x30<< FSE/DRE en erreur et rejet\xE9" "e"),
            std::string::npos);
  // The elimination message adds two separators of its own to the usual one, so a single
  // acknowledgement gives three lines.
  EXPECT_EQ(lignes(Resultat_Lignes()),
            "LOT: 012   (ARL code 2004)   000000012 FACTURE REJETEE (lot d\xE9verrouill\xE9, FSE/DRE "
            "000000012 \xE9limin\xE9" "e)\n"
            ">> Cette FSE/DRE doit \xEAtre refaite en la relisant et en utilisant\n"
            "   le circuit papier traditionnel\n");
}

TEST_F(ARLLots, a_refused_recovery_marks_every_invoice_in_error) {
  parametre("Recyclage", "N");
  parametre("Export_FSE", "O");
  construire(std::string(kTeteLots) +
             "facture 000000011\nfacture 000000012\nfacture 000000013\n" +
             lot_envoye("012", "000000011 000000012 000000013"));
  // Code 2001 rejects the whole batch and Recyclage at "N" refuses the recovery, so all three
  // invoices are condemned and none is put back.
  ASSERT_EQ(appliquer({arl_lot("012", "2001", "LOT REJETE")}), 0);
  for (const char* id : {"000000011", "000000012", "000000013"}) {
    EXPECT_TRUE(existe(fse() + "/File" + id + ".fs_")) << id;
    const std::string info = cle(hif(id), id, "Info");
    EXPECT_TRUE(info.ends_with("\xFF\x81\x30<< FSE/DRE en erreur")) << id << ": " << info;
  }
  const std::string factures = lire_fichier(racine / "FSE.par");
  std::size_t x = 0;
  // Counts the ",X" endings, moving one character past each match. These lines come from the
  // recovery: for a refused batch the acknowledgement itself exports no invoice.
  for (std::size_t p = 0; (p = factures.find(",X\r\n", p)) != std::string::npos; ++p) ++x;
  EXPECT_EQ(x, 3u) << factures;
  EXPECT_EQ(lignes(Resultat_Lignes()),
            "LOT: 012   (ARL code 2001)   LOT REJETE (lot enti\xE8rement rejet\xE9)\n");
  char sortie[kTailleSortieRecuperation];
  ASSERT_EQ(Lot_RecupererEnErreur(0, "012", "0", sortie, 1, "r"), 0);
  // A refused recovery reports "****" instead of an invoice number, which the caller turns into
  // "entièrement rejeté".
  EXPECT_STREQ(sortie, "****");
}

TEST_F(ARLLots, a_dre_batch_pads_its_regroup_key_to_71_and_reopens_dre_parts) {
  parametre("Recyclage", "O");
  construire(std::string(kTeteLots) + "facture 000000061 DRE\nfacture 000000062 DRE\n" +
             lot_envoye("ABC", "000000061 000000062") + "  RegroupDRE=\n");
  WritePrivateProfileString("000000061", "RegroupDRE", "R61", hif("000000061").c_str());
  Ini_ViderSiModifie(hif("000000061").c_str());
  // The null output buffer is deliberate: a caller that does not want the eliminated invoice may
  // omit it.
  ASSERT_EQ(Lot_RecupererEnErreur(0, "ABC", "000000062", nullptr, 1, "r"), 0);
  const std::string regroup = cle(hif("000000061"), "000000061", "RegroupDRE");
  // "R61" is 3 characters, padded with 68 blanks to 71; "/ABC" then brings the key to 75, exactly
  // the longest length accepted.
  EXPECT_EQ(regroup, "R61" + std::string(68, ' ') + "/ABC");
  EXPECT_TRUE(existe(fse() + "/File000000061.dre"));
  EXPECT_EQ(cle(hif("000000061"), "000000061", "R\xE9\xE9missionDRE"), "O");
  EXPECT_TRUE(existe(fse() + "/File000000062.dr_"));
}

TEST_F(ARLLots, an_invoice_already_sent_again_stays_in_persistent_error) {
  parametre("Recyclage", "O");
  // Invoice 000000011 starts with its resend key already at "O", so the recovery must not put it
  // back a second time.
  construire(std::string(kTeteLots) + "facture 000000011\n  R\xC3\xA9\xC3\xA9missionFSE=O\n"
             "facture 000000012\n" + lot_envoye("012", "000000011 000000012"));
  char sortie[kTailleSortieRecuperation];
  ASSERT_EQ(Lot_RecupererEnErreur(0, "012", "000000012", sortie, 1, "r"), 0);
  EXPECT_NE(cle(hif("000000011"), "000000011", "Info").find(" - Erreur persistante"),
            std::string::npos);
  EXPECT_TRUE(existe(fse() + "/File000000011.fs_"));
  // Both invoices write their number to the output and the later one replaces the earlier, so
  // 000000012 remains.
  EXPECT_STREQ(sortie, "000000012");
}

TEST_F(ARLLots, an_empty_acknowledgement_is_reported_and_not_applied) {
  // Field 1 of group 30 is present but has no content, which is what marks an empty
  // acknowledgement. The second zone holds "000" there and must show no box.
  const std::vector<uint8_t> vide = zone_groupes(30, {{""}});
  EXPECT_EQ(ARL_EstVide(0, vide.data(), vide.size()), 1);
  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].texte, "R\xE9" "ception d'un ARL vide (\xE9limin\xE9 automatiquement)");
  const std::vector<uint8_t> plein = zone_groupes(30, {{"000"}});
  EXPECT_EQ(ARL_EstVide(0, plein.data(), plein.size()), 0);
}

}  // namespace
}  // namespace thelvane::test
