// The web history pages' loaders that the history listing installs: a lot's invoices and one
// invoice's detailed row over the batch road's folders, and numbers that are no bare names
// refused before any path is made of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "historique_liste_test.h"
#include "pages_resultats.h"
#include "table_historique.h"

namespace {

// Cell `n` of every row of the history table.
std::vector<std::string> colonne(int32_t n) {
  std::vector<std::string> c;
  const Tableau* t = TableHistorique_Lire();
  for (int32_t i = 0; t != nullptr && i < t->nombre; ++i) c.emplace_back(Tableau_Cellule(t, i, n));
  return c;
}

struct PagesHistorique : thelvane::test::RacineHistorique {
  ServicesPagesResultats pages{};

  void SetUp() override {
    RacineHistorique::SetUp();
    installer_etats();
    // The loaders in place, put back as they are.
    pages = PagesResultats_Installer(ServicesPagesResultats{});
    PagesResultats_Installer(pages);
  }
};

TEST_F(PagesHistorique, a_lots_page_lists_the_invoices_of_its_list) {
  ASSERT_EQ(pages.HistoriqueLots_ChargerFactures(0, "009"), 0);
  EXPECT_EQ(colonne(0), (std::vector<std::string>{"000000031", "000000032", "000000033"}));
  // The invoice rows as the invoice page lists them: the name text of their Info.
  EXPECT_EQ(colonne(2), (std::vector<std::string>{"Patient 000000031", "Patient 000000032",
                                                  "Patient 000000033"}));
}

TEST_F(PagesHistorique, an_invoices_page_holds_its_detailed_row) {
  ASSERT_EQ(pages.HistoriqueFactures_ChargerLignes(0, "000000011"), 0);
  ASSERT_EQ(colonne(0), std::vector<std::string>{"000000011"});
  // The lot cells after the 17 cells of the invoice: in lot 007.
  EXPECT_GT(Tableau_NombreCellules(TableHistorique_Lire(), 0), 17);
  EXPECT_EQ(Tableau_Cellule(TableHistorique_Lire(), 0, 17), "007");
}

TEST_F(PagesHistorique, a_number_that_is_no_bare_name_or_no_lot_loads_nothing) {
  for (const char* numero : {"", "../FSE", "009/..", "0000000011234567890", "999"}) {
    EXPECT_EQ(pages.HistoriqueLots_ChargerFactures(0, numero), 1) << numero;
    if (std::string(numero) != "999") {
      EXPECT_EQ(pages.HistoriqueFactures_ChargerLignes(0, numero), 1) << numero;
    }
  }
  EXPECT_EQ(pages.HistoriqueLots_ChargerFactures(0, nullptr), 1);
}

TEST_F(PagesHistorique, the_lists_and_their_export_are_those_of_the_working_directories) {
  ASSERT_EQ(pages.HistoriqueLots_Charger(0), 0);
  const std::vector<std::string> lots = colonne(0);
  ASSERT_GE(lots.size(), 2u);
  EXPECT_EQ(lots[0], "007");
  // The list row after each lot: its invoice numbers.
  EXPECT_NE(colonne(2)[1].find("000000011"), std::string::npos) << colonne(2)[1];
  EXPECT_NE(colonne(2)[1].find("000000012"), std::string::npos) << colonne(2)[1];
  ASSERT_EQ(pages.HistoriqueFactures_Charger(0), 0);
  EXPECT_EQ(colonne(0).front(), "000000001");
  EXPECT_EQ(pages.Tableau_ExporterCSV(0), 0);
}

}  // namespace
