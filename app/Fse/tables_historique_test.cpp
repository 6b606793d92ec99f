// The history tables: the same rows from the cache as from the index files, the lot tables and
// their contents, the error rows, the payment rows and the detailed row of an invoice.
#include "tables_historique.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cache_historique.h"
#include "configuration_api.h"
#include "etats.h"
#include "espace_facture.h"
#include "historique_liste.h"
#include "historique_liste_test.h"
#include "table_historique.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::profil;

// Copies the current history table out cell by cell, since the next loader renews it and a
// comparison needs the rows of two loads side by side. A null table gives no rows, just as an
// empty one does, and the cell count is asked for each row because rows may differ in width.
std::vector<std::vector<std::string>> table() {
  std::vector<std::vector<std::string>> t;
  const Tableau* h = TableHistorique_Lire();
  for (int32_t i = 0; h != nullptr && i < h->nombre; ++i) {
    std::vector<std::string> l;
    for (int32_t c = 0; c < Tableau_NombreCellules(h, i); ++c)
      l.emplace_back(Tableau_Cellule(h, i, c));
    t.push_back(l);
  }
  return t;
}

struct TablesHistorique : thelvane::test::RacineHistorique {
};

TEST_F(TablesHistorique, rows_from_the_cache_equal_rows_from_the_index_files) {
  installer_etats();
  // The literals are cut after \x40 because a hex escape takes in each hex digit that follows, and
  // the 31 of the amount would join it.
  ecrire_fichier(hif("000000777"),
                 profil({"[000000777]", "Date=202402030405", "RegroupFSE=01",
                         "Info=MARTIN Paul\xFF\x81\x40" "31.50E", "[Remboursement]",
                         "Tiers_payant_partie_obligatoire=O"}));
  ecrire_fichier(hif("000000778"), profil({"[000000778]", "Date=202402030405"}));
  for (const bool iso : {false, true}) {
    SCOPED_TRACE(iso ? "Iso_date O" : "Iso_date N");
    parametre("Iso_date", iso ? "O" : "N");
    // Without this removal the second pass would start with the cache the first pass built, and
    // the check that the load leaves a cache would prove nothing.
    CacheHistorique_Supprimer(fse().c_str());
    Cache_Activer(0);
    ASSERT_EQ(HistoriqueFactures_Charger(fse().c_str()), 1);
    const auto fichiers = table();
    Cache_Activer(1);
    ASSERT_EQ(HistoriqueFactures_Charger(fse().c_str()), 1);
    ASSERT_TRUE(Cache_Existe(fse().c_str()));
    auto cache = table();
    ASSERT_EQ(cache.size(), fichiers.size());
    // Guards against two empty tables comparing equal.
    ASSERT_GT(fichiers.size(), 3u);
    for (std::size_t i = 0; i < cache.size(); ++i) {
      ASSERT_EQ(cache[i].size(), 10u);
      cache[i].resize(9);
      EXPECT_EQ(cache[i], fichiers[i]) << "row " << i;
    }
  }
  // The invoice without Info keeps its state numbers in cells 4 and 5.
  const auto t = table();
  // The last load of the loop used the cache, so the checks from here on read rows made from
  // cached lines.
  const auto sans_info = std::find_if(t.begin(), t.end(), [](auto& l) { return l[0] == "000000778"; });
  ASSERT_NE(sans_info, t.end());
  EXPECT_EQ((*sans_info)[2], "");
  EXPECT_EQ((*sans_info)[4], std::to_string(Etat_NumeroFacture(kEtatAucun)));
  const auto martin = std::find_if(t.begin(), t.end(), [](auto& l) { return l[0] == "000000777"; });
  EXPECT_EQ((*martin)[2], "MARTIN Paul");
  // The amount text drops both the three mark bytes FF 81 40 and the closing E: "31.50E" gives
  // "31.50".
  EXPECT_EQ((*martin)[3], "31.50");
  EXPECT_EQ((*martin)[6], "O");
}

TEST_F(TablesHistorique, the_filtered_rows_keep_the_names_the_mask_matches) {
  // The digit before the colon ends the identifier and c + 2 skips both: "2:DURAND Luc" writes
  // invoice 000000002 with the Info text "DURAND Luc".
  for (const char* c : {"1:DUPONT Jean", "2:DURAND Luc", "3:MARTIN Paul"}) {
    const std::string id = std::string("00000000") + c[0];
    ecrire_fichier(hif(id), profil({"[" + id + "]", std::string("Info=") + (c + 2)}));
  }
  Cache_Activer(0);
  HistoriqueFactures_Filtrer(fse().c_str(), "DU*", 3);
  auto t = table();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1][2], "DURAND Luc");
  EXPECT_EQ(t[0].size(), 6u);
  // A mask of length 0 filters nothing, so all three invoices come back.
  HistoriqueFactures_Filtrer(fse().c_str(), "", 0);
  EXPECT_EQ(table().size(), 3u);
}

TEST_F(TablesHistorique, lot_tables_from_cache_and_files_agree_and_a_lot_row_always_has_its_info) {
  // 23 invoices in lots of 10 make three lots, 001 to 003 (10, 10 and 3 invoices); lot 004,
  // written by hand below, is the fourth.
  construire("date 202401150930\nmasse 23 000000001 lots 10 001\n");
  ecrire_fichier(hil("004"), profil({"[004]", "Date=202401160000", "Liste=", "Type=TLA"}));
  Cache_Activer(0);
  HistoriqueLots_Charger(lots().c_str(), 0, 1);
  const auto fichiers = table();
  Cache_Activer(1);
  // Removed so that the cached load cannot rest on a listing made before lot 004 was written.
  CacheHistorique_Supprimer(lots().c_str());
  HistoriqueLots_Charger(lots().c_str(), 0, 1);
  const auto cache = table();
  // Every lot row (cell 0 set) alike; lot 004 has no list: one list row from the files, none
  // from the cache.
  const auto rangs_lots = [](const auto& t) {
    std::vector<std::vector<std::string>> r;
    for (const auto& l : t)
      if (!l[0].empty()) r.push_back(l);
    return r;
  };
  // Four lot rows and four list rows from the files, against four lot rows and three list rows
  // from the cache. A list row follows its lot row, which is why row 1 holds the list of lot 001.
  ASSERT_EQ(fichiers.size(), 8u);
  ASSERT_EQ(cache.size(), 7u);
  const auto lf = rangs_lots(fichiers), lc = rangs_lots(cache);
  ASSERT_EQ(lf.size(), 4u);
  ASSERT_EQ(lc.size(), 4u);
  for (std::size_t i = 0; i < lc.size(); ++i) {
    ASSERT_EQ(lc[i].size(), 4u) << i;
    EXPECT_EQ(lc[i][0], lf[i][0]);
    EXPECT_EQ(lc[i][1], lf[i][1]);
    EXPECT_EQ(lc[i][3], lf[i][3]) << "state of lot " << lc[i][0];
  }
  // Lot 001's list: ten identifiers separated by " - " from the cache, by blanks from the files.
  EXPECT_EQ(cache[1][2].substr(0, 21), "000000001 - 000000002");
  EXPECT_EQ(fichiers[1][2].substr(0, 19), "000000001 000000002");

  // The lot contents page: n = the number of lots gives the last, 0 the number table.
  EXPECT_EQ(HistoriqueLots_ChargerFactures(lots().c_str(), 0), 0);
  EXPECT_EQ(table().size(), 4u);
  EXPECT_EQ(HistoriqueLots_ChargerFactures(lots().c_str(), 4), 1);
  auto t = table();
  ASSERT_EQ(t.size(), 1u);
  // Cell 3 is compared with itself, so the state text is not tested here. The empty cells must
  // still be present, or the cells after them would change number.
  EXPECT_EQ(t[0], (std::vector<std::string>{"004", "16/01/2024", "", t[0][3], "T", ""}));
  // Both 0 and -1 leave four rows, so only the answer tells them apart: 0 for the first, 1 for the
  // second.
  EXPECT_EQ(HistoriqueLots_ChargerFactures(lots().c_str(), -1), 1);
  EXPECT_EQ(table().size(), 4u);
}

TEST_F(TablesHistorique, error_rows_list_errors_and_refusals_with_their_reason) {
  // An error value of 0 counts as no error: this invoice must be missing from the table, leaving
  // two rows for three files.
  ecrire_fichier(hif("000000001"), profil({"[000000001]", "ErreurFSE=0"}));
  ecrire_fichier(hif("000000002"),
                 profil({"[000000002]", "ErreurDRE=5", "EnvoiDRE=202401020304", "[Tarification]",
                         "Code_refus=12", "Libelle_refus=Droits"}));
  ecrire_fichier(hif("000000003"), profil({"[000000003]", "RetourFSE=R", "[Tarification]",
                                           "Libelle_refus=Inconnu"}));
  HistoriqueFactures_ChargerEtats(fse().c_str());
  const auto t = table();
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t[0].size(), 9u);
  EXPECT_EQ(t[0][0], "000000002");
  EXPECT_EQ(t[0][7], "02/01/2024");
  // The code goes in brackets before the label; the next invoice has a label but no code, and its
  // reason is the label alone.
  EXPECT_EQ(t[0][8], "[12] - Droits");
  EXPECT_EQ(t[1][8], "Inconnu");
}

TEST_F(TablesHistorique, payment_rows_and_the_export_mark) {
  const std::string arl = racine / "ARL";
  thelvane::test::creer_dossiers(arl);
  // Entries of Liste and Identification are separated by + and matched by position: the first
  // identification, d=050324, dates the first invoice 05/03/24, while the second has only four
  // digits in d. The third invoice has no identification and an amount that is not a number.
  ecrire_fichier(arl + "/File0042.hip",
                 profil({"[0042]", "Date=20240305", "Virement=V1", "Info=CPAM\xFF\x81\x40" "x",
                         "Payeur_AMC=MUT",
                         "Liste=000000001  12.50+000000002  3,00+000000003  abc",
                         "Identification=d=050324/n=DUPONT/p=JEAN/a=X1234567890/i=2/c=C+d=0503"}));
  HistoriquePaiements_Charger(arl.c_str(), 1);
  auto t = table();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], (std::vector<std::string>{"@", "0042", "05/03/24", "V1", "CPAM//MUT"}));
  // The eleven characters of a= come out as the first ten, a dash and the last five, so the two
  // parts overlap: X1234567890 gives X123456789-67890.
  EXPECT_EQ(t[1], (std::vector<std::string>{"1", "000000001", "05/03/24",
                                            "DUPONT JEAN X123456789-67890 2 C", "", "12.50"}));
  EXPECT_EQ(t[2][0], "2");
  EXPECT_EQ(t[2][2], "") << "a first field of another length gives no date";
  EXPECT_EQ(t[3][0], "0");
  // With the mark on, a load still returns its four rows and marks the statement as it goes; the
  // effect shows only at the following load, hence two more calls.
  parametre("Export_marque", "O");
  HistoriquePaiements_Charger(arl.c_str(), 1);
  EXPECT_EQ(table().size(), 4u);
  EXPECT_TRUE(existe(arl + "/File0042.hi_"));
  HistoriquePaiements_Charger(arl.c_str(), 1);
  EXPECT_TRUE(table().empty()) << "a marked statement is not listed again";
}

TEST_F(TablesHistorique, an_unreadable_image_gives_the_identifier_and_empty_cells_not_the_last_invoice) {
  // A readable image first, so that the secondary workspace holds another patient.
  ZonesFacture_SelectionnerSecondaires();
  // Fetched after the selection, because the zones returned are those of the workspace selected at
  // that moment.
  ZonesFacture& z = ZonesFacture_Courantes();
  ZonesFacture_Vider(z);
  ZonesFacture_Definir(z.fse.fact_num, "000000001");
  ZonesFacture_Definir(z.fse.fact_date, "20240305");
  ZonesFacture_Definir(z.benef.nom, "DUPONT");
  ZonesFacture_Definir(z.benef.adressage, "01-999");
  ASSERT_EQ(FichierInf_Ecrire(fse().c_str()), 1);
  ZonesFacture_SelectionnerPrincipales();
  ecrire_fichier(hif("000000001"),
                 profil({"[000000001]", "Dossier=D1", "Type=TLA", "[Tarification]",
                         "Total_honoraires=12.50", "Total_AMO=8.75", "Paiement=1.50+2.00",
                         "[Remboursement]", "Tiers_payant_partie_obligatoire=N"}));
  ecrire_fichier(fse() + "/File000000002.inf", std::string(100, '\x42'));
  // Turns the point of amounts read from the index into a comma, also inside a sum such as
  // 1.50+2.00. The 0.00 that stands in for the unpaid compulsory part keeps its point.
  parametre("Dec_virgule", "O");
  // Renewed once by the test itself: AjouterLigne only appends, so both invoices end up in the
  // same table.
  Tableau* t = TableHistorique_Renouveler();
  HistoriqueFactures_AjouterLigne(t, fse().c_str(), "000000001");
  HistoriqueFactures_AjouterLigne(t, fse().c_str(), "000000002");
  const auto l = table();
  ASSERT_EQ(l.size(), 2u);
  ASSERT_EQ(l[0].size(), 17u);
  EXPECT_EQ(l[0][1], "D1");
  EXPECT_EQ(l[0][2], "05/03/2024");
  EXPECT_EQ(l[0][3], "DUPONT");
  EXPECT_EQ(l[0][8], "RO-01");
  EXPECT_EQ(l[0][9], "T");
  EXPECT_EQ(l[0][11], "12,50");
  EXPECT_EQ(l[0][12], "0.00") << "compulsory part not paid by the insurer";
  EXPECT_EQ(l[0][15], "1,50+2,00");
  // Cut after \xE9 because the a that follows is a hex digit and would be taken into the escape.
  EXPECT_EQ(l[0][16], "N\xE9" "ant");
  ASSERT_EQ(l[1].size(), 17u);
  EXPECT_EQ(l[1][0], "000000002");
  for (int c : {2, 3, 4, 5, 6, 8}) EXPECT_EQ(l[1][c], "") << "cell " << c;
}

TEST_F(TablesHistorique, line_ranges_of_the_cache_give_summary_or_detailed_rows) {
  for (const char* id : {"000000001", "000000002", "000000003"})
    ecrire_fichier(hif(id), profil({std::string("[") + id + "]", "Info=X", "DansFSE=001",
                                    "Date_lotFSE=202401150000", "NbFact_lotFSE=3"}));
  // The listing comes first because the ranges below count lines of the history cache, from 1.
  Fen_Ouvrir(-1);
  ASSERT_EQ(Historique_Lister(-1, fse().c_str(), "hif"), 0);
  Fen_Fermer(-1);
  struct Cas {
    int32_t premiere, derniere;
    std::size_t lignes, cellules;
    const char* premier;
  } cas[] = {{0, 0, 3, 11, "000000001"},  {2, 0, 1, 11, "000000002"}, {4, 0, 0, 0, ""},
             {2, 3, 2, 23, "000000002"},  {-5, 1, 1, 23, "000000001"}, {0, -1, 3, 23, "000000001"},
             {3, 2, 0, 0, ""},            {1, 4, 0, 0, ""},            {1, -1, 0, 0, ""}};
  for (const auto& c : cas) {
    SCOPED_TRACE(std::to_string(c.premiere) + ", " + std::to_string(c.derniere));
    EXPECT_EQ(HistoriqueFactures_ChargerLignes(fse().c_str(), c.premiere, c.derniere), 1);
    const auto t = table();
    ASSERT_EQ(t.size(), c.lignes);
    if (t.empty()) continue;
    EXPECT_EQ(t[0].size(), c.cellules);
    EXPECT_EQ(t[0][0], c.premier);
    if (c.cellules == 23) {
      EXPECT_EQ(t[0][17], "001");
      EXPECT_EQ(t[0][18], "15/01/2024");
      EXPECT_EQ(t[0][19], "3");
    }
  }
  // A cache that cannot be loaded: the detailed row of the invoice of row 2 of the table before.
  HistoriqueFactures_ChargerLignes(fse().c_str(), 0, 0);
  // The length is given because the text holds zero bytes, which would otherwise end it at once: 3
  // + 13 = 16. The literal is cut so that the digits after \0 do not join the octal escape.
  ecrire_fichier(fse() + "/cache", std::string("\0a\0" "000000001000\0", 16));
  EXPECT_EQ(HistoriqueFactures_ChargerLignes(fse().c_str(), 2, 3), 1);
  const auto t = table();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].size(), 17u);
  EXPECT_EQ(t[0][0], "000000002");
}

TEST_F(TablesHistorique, the_cached_line_reader_takes_attachments_and_stops_at_the_line_end) {
  // Byte B0 at position 13 gives "O" and the blank at 19 gives "N". Each attachment cell is FF 8F
  // and eight characters; the first two cells, "ORDO   1" and "23456789", form one attachment,
  // expected without its inner blanks as ORDO123456789.
  std::string l = "000000042  \xFF\x9D\xB0\xFF\x80\x36\xFF\x84 \xFF\x80\x3C" "07/03/2024"
                  "\xFF\x8F" "20240308\xFF\x8E" "007 "
                  "\xFF\x8F" "ORDO   1\xFF\x8F" "23456789"
                  "\xFF\x8F" "        \xFF\x8F" "        "
                  "\xFF\x8F" "        \xFF\x8F" "        "
                  "\xFF\x80\x4E" "DUPONT\xFF\x81\x84" "12.00E";
  // Iso reorders the invoice date only: the lot date stays 20240308, directly followed by 007.
  const auto c = LigneHistorique_CellulesFacture(l, true);
  EXPECT_EQ(c, (std::vector<std::string>{"000000042", "2024-03-07", "DUPONT", "12.00",
                                         std::to_string(Etat_NumeroFacture(0x9D)),
                                         std::to_string(Etat_NumeroFacture(0x84)), "O", "N",
                                         "20240308007", "ORDO123456789"}));
  // Cuts the line at every length from 0 up, so the end falls once inside each field and each
  // mark; even an empty line must give ten cells.
  for (std::size_t n = 0; n < l.size(); ++n)
    EXPECT_EQ(LigneHistorique_CellulesFacture(std::string_view(l).substr(0, n), false).size(), 10u);
}

}  // namespace
