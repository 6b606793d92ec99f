// The attachments' history: state codes and digits, the listing line byte for byte, the cache
// entry appended and replaced among other entries' continuation lines, and the history table
// from the cache, from the files, and with the cache made on the way.
#include "historique_pj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conteneurs.h"
#include "fenetres_texte_essai_test.h"
#include "historique_liste.h"
#include "racine_lots_test.h"
#include "table_historique.h"

namespace {

using thelvane::test::ecrire_fichier;

struct HistoriquePJ : thelvane::test::RacineLots {
  void SetUp() override {
    RacineLots::SetUp();
    thelvane::test::creer_dossiers(pj());
    ligne_avant_ = HistoriqueListe_DefinirLignePJ(HistoriquePJ_EcrireLigne);
  }
  void TearDown() override {
    HistoriqueListe_DefinirLignePJ(ligne_avant_);
    TableHistorique_Liberer();
    RacineLots::TearDown();
  }
  std::string pj() const { return racine / "PJ"; }
  std::string his(const std::string& n) const { return pj() + "/P-" + n + ".his"; }
  void historique(const std::string& n, const std::string& cles) {
    ecrire_fichier(his(n), "[" + n + "]\r\n" + cles);
  }
  // The cache's text as the cache layer gives it back.
  std::string cache() const {
    Fen_Ouvrir(-1);
    Cache_Charger(-1, pj().c_str());
    std::string t = thelvane::test::lignes_fenetre(-1);
    Fen_Fermer(-1);
    return t;
  }
  static std::vector<std::vector<std::string>> table() {
    std::vector<std::vector<std::string>> r;
    const Tableau* t = TableHistorique_Lire();
    for (int32_t i = 0; t != nullptr && i < Tableau_Nombre(t); ++i) {
      std::vector<std::string> ligne;
      for (int32_t c = 0; c < Tableau_NombreCellules(t, i); ++c)
        ligne.emplace_back(Tableau_Cellule(t, i, c));
      r.push_back(ligne);
    }
    return r;
  }
  EcrivainLignePJ ligne_avant_ = nullptr;
};

TEST_F(HistoriquePJ, state_code_and_digit_follow_the_first_matching_key) {
  struct Cas {
    const char* cles;  // null: no history file
    uint8_t code;
    char chiffre;
  };
  const Cas cas[] = {
      {"Erreur=A\r\nEnvoi=202512150000\r\n", 148, '5'},
      {"Erreur=AB\r\nEnvoi=202512150000\r\n", 150, '6'},
      {"Erreur=sans ARL\r\n", 150, '6'},
      {"Envoi=202512150000\r\nDans=X\r\nIdentification=I\r\n", 152, '4'},
      {"Dans=X\r\nIdentification=I\r\n", 156, '3'},
      {"Identification=I\r\n", 160, '1'},
      {"Facture=000000001\r\n", 132, '0'},
      {nullptr, 132, '0'},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.cles != nullptr ? c.cles : "(no file)");
    std::remove(his("000000001").c_str());
    Ini_ReinitialiserPourTests();
    if (c.cles != nullptr) historique("000000001", c.cles);
    const uint8_t code = HistoriquePJ_CodeEtat("000000001", his("000000001").c_str());
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(HistoriquePJ_EtatVersChiffre(code), c.chiffre);
  }
  for (int code : {0, 1, 149, 151, 255}) EXPECT_EQ(HistoriquePJ_EtatVersChiffre(code), '0');
}

TEST_F(HistoriquePJ, listing_line_places_each_field_at_its_column) {
  historique("000000042",
             "Date=20251216123045\r\nFacture=000000123\r\nInfo=Ordonnance\r\n"
             "Identification=x.000000042\r\nEnvoi=202512170930\r\nMention=Collecte papier\r\n");
  const std::string ligne = HistoriquePJ_Ligne("000000042", his("000000042").c_str());
  EXPECT_EQ(ligne, std::string("000000042  \xFF\x98"
                               "\xFF\x80\x3B" "16/12/2025"
                               "\xFF\x80\x4E" "000000123"
                               "\xFF\x80\x64" "Ordonnance"
                               "\xFF\x80\x98" "17/12/25"
                               "\xFF\x80\xAC" "Collecte papier"));
  EXPECT_EQ(ligne.substr(16, 10), "16/12/2025");
  EXPECT_EQ(ligne.substr(29, 9), "000000123");
  EXPECT_EQ(static_cast<uint8_t>(ligne[12]), 152);
  // Without a history file: the number and the no-data state only.
  EXPECT_EQ(HistoriquePJ_Ligne("000000099", his("000000099").c_str()),
            std::string("000000099  \xFF\x84"));
}

TEST_F(HistoriquePJ, cache_entry_is_replaced_whole_and_other_entries_keep_their_lines) {
  historique("000000002", "Identification=x\r\nFacture=000000222\r\n");
  const std::string avant =
      "000000001  \xFF\x84\n\xFF suite de 1\n"
      "000000002  \xFF\x84 ancienne\n\xFF suite de 2\n\xFF encore 2\n"
      "000000003  \xFF\x84\n\xFF suite de 3\n";
  ecrire_fichier(pj() + "/cache", avant);
  ASSERT_EQ(CacheHistoriquePJ_Remplacer(pj().c_str(), his("000000002").c_str(),
                                              "000000002"),
            0);
  const std::string nouvelle = HistoriquePJ_Ligne("000000002", his("000000002").c_str());
  EXPECT_EQ(cache(), "000000001  \xFF\x84\n\xFF suite de 1\n" + nouvelle + "\n" +
                         "000000003  \xFF\x84\n\xFF suite de 3\n");

  // A number without an entry, and the cache switched off, change nothing.
  const std::string remplace = cache();
  EXPECT_EQ(CacheHistoriquePJ_Remplacer(pj().c_str(), his("000000009").c_str(),
                                              "000000009"),
            0);
  Cache_Activer(0);
  EXPECT_EQ(CacheHistoriquePJ_Remplacer(pj().c_str(), his("000000001").c_str(),
                                              "000000001"),
            0);
  EXPECT_EQ(CacheHistoriquePJ_AjouterEntree(pj().c_str(), his("000000004").c_str(), "000000004"),
            0);
  Cache_Activer(1);
  EXPECT_EQ(cache(), remplace);

  // Appended at the end.
  historique("000000004", "Dans=lot\r\n");
  ASSERT_EQ(CacheHistoriquePJ_AjouterEntree(pj().c_str(), his("000000004").c_str(), "000000004"),
            0);
  EXPECT_EQ(cache(), remplace + HistoriquePJ_Ligne("000000004", his("000000004").c_str()) + "\n");
  // A directory without a cache is told so, and gets none.
  const std::string autre = racine / "autre";
  thelvane::test::creer_dossiers(autre);
  EXPECT_EQ(CacheHistoriquePJ_AjouterEntree(autre.c_str(), his("000000004").c_str(), "000000004"),
            2);
  EXPECT_EQ(CacheHistoriquePJ_Remplacer(autre.c_str(), his("000000004").c_str(),
                                              "000000004"),
            0);
  EXPECT_FALSE(existe(autre + "/cache"));
}

TEST_F(HistoriquePJ, table_rows_come_from_the_cache_or_the_files_with_five_cells) {
  historique("000000002", "Date=20251216123045\r\nFacture=000000222\r\nInfo=Ordonnance\r\n"
                          "Identification=x\r\n");
  historique("000000001", "Date=20251201080000\r\nInfo=Sans facture\r\nErreur=A\r\n");
  const std::vector<std::vector<std::string>> attendu = {
      {"000000001", "01/12/2025", "", "Sans facture", "5"},
      {"000000002", "16/12/2025", "000000222", "Ordonnance", "1"},
  };
  // Caching off: from the history files, in byte order.
  Cache_Activer(0);
  ASSERT_EQ(HistoriquePJ_Charger(pj().c_str()), 0);
  EXPECT_EQ(table(), attendu);
  EXPECT_FALSE(existe(pj() + "/cache"));
  // Caching on: the listing is made and kept as the cache, then read back from it. A cached line
  // without an invoice has its label where the invoice would be: the row still has five cells.
  Cache_Activer(1);
  ASSERT_EQ(HistoriquePJ_Charger(pj().c_str()), 0);
  EXPECT_TRUE(existe(pj() + "/cache"));
  EXPECT_EQ(table().size(), 2u);
  EXPECT_EQ(table()[1], attendu[1]);
  EXPECT_EQ(table()[0].size(), 5u);
  EXPECT_EQ(table()[0][0], "000000001");
  EXPECT_EQ(table()[0][4], "5");
  // A cache of its own is read as it stands: a short line and a label cut at its FF.
  ecrire_fichier(pj() + "/cache", std::string("123\n") + "000000007  \xFF\xA0" +
                                      "\xFF\x80\x3B" "01/02/2025" "\xFF\x80\x4E" "000000777" +
                                      "\xFF\x80\x64" "Lien\xFF\x80\x98" "03/02/25\n");
  ASSERT_EQ(HistoriquePJ_Charger(pj().c_str()), 0);
  EXPECT_EQ(table(), (std::vector<std::vector<std::string>>{
                         {"123", "", "", "", "0"},
                         {"000000007", "01/02/2025", "000000777", "Lien", "1"}}));
}

}  // namespace
