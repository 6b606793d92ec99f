// The native histories over generated invoice folders and a practitioner base, each window run
// on a worker thread while the test serves the headless shell's main queue; the user's actions
// are the headless responder's. Posted commands are recorded by the posted-message handler.
#include "historiques_natifs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base_praticiens.h"
#include "commande.h"
#include "coquille_sans_ecran.h"
#include "dialogues_lots.h"
#include "dates_nombres.h"
#include "messages_postes.h"
#include "fenetres_texte.h"
#include "historique_liste.h"
#include "historique_liste_test.h"
#include "table_historique.h"
#include "tables_natives_essai_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::coquille::CoquilleSansEcran;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// A command as it ran from the queue: its code, the mode and parameter it found.
struct Poste {
  // Copied from the number the queue hands to the handler, so a test can tell which command was
  // posted.
  int32_t commande;
  uint64_t mode;
  std::string parametre;
};
// A function-local static, because the handler is a plain function and cannot reach the fixture.
// It outlives each test, so SetUp empties it.
std::vector<Poste>& postes() {
  static std::vector<Poste> p;
  return p;
}
// Reads the two globals when the command leaves the queue, not when it was posted: what is
// recorded is what the real command would find at that moment. The parameter is copied into a
// string, so later writes to the global buffer do not alter the record.
void noter(int64_t, int32_t commande) { postes().push_back({commande, Mode_KOB, szParam_KOB}); }

// Five invoices of practitioner 12345678; 3 and 5 have a date of the wrong length, which the link
// check reports.
constexpr const char* kCinqFactures =
    "ps 12345678\ndate 202401150930\n"
    "facture 000000001\n  Info=ALBERT Jean\n"
    "facture 000000002\n  Info=DUBOIS Marie\n"
    "facture 000000003\n  Info=DUPONT Paul\n  Date=2024011509\n"
    "facture 000000004\n  Info=MARTIN Luc\n"
    "facture 000000005\n  Info=DURAND Lea\\xFF\\x80M25,00E\n  Date=2024011509\n";

// Set up from the outside in and torn down in reverse: the history root first, then the shell,
// then the message queue. The shell is a member, so it is built afresh for each test and its
// recorded windows start empty.
struct HistoriquesNatifs : thelvane::test::RacineHistorique {
  CoquilleSansEcran coquille;

  void SetUp() override {
    RacineHistorique::SetUp();
    // The shell is installed by address, so it must be uninstalled in TearDown, before this member
    // is destroyed.
    thelvane::coquille::installer(&coquille);
    coquille.definir_delai_dialogue(std::chrono::seconds(20));
    Messages_ReinitialiserPourTests();
    Messages_DefinirGestionnaire(noter);
    postes().clear();
    // Both globals survive from one test to the next. Cleared here, a mode or parameter seen in a
    // recorded command was set during this test.
    Mode_KOB = 0;
    szParam_KOB[0] = 0;
  }
  void TearDown() override {
    Messages_ReinitialiserPourTests();
    thelvane::coquille::installer(nullptr);
    RacineHistorique::TearDown();
  }

  // One opening with these actions; the queued commands run once the window has returned.
  void ouvrir(int32_t (*fenetre)(int64_t), const char* titre, std::vector<std::string> actions) {
    // The actions go in under the window's title before the worker starts, since the window is
    // already consuming them while the call below is still running. A title that differs from the
    // window's would leave it without its actions.
    coquille.ajouter_actions_natives(titre, std::move(actions));
    essai_table_native::sur_travailleur(coquille, [&] { EXPECT_EQ(fenetre(0), 1); });
    // Posted commands must wait until the window has returned, so nothing may be recorded before
    // the queue is served on the next line. The records are not cleared here: a test that opens
    // another window after a command has run must empty them first, or this check fails.
    EXPECT_TRUE(postes().empty()) << "a command ran inside the history";
    TraiterMessagesPostes();
  }
  void factures(std::vector<std::string> actions) {
    ouvrir(KOBDlgBoxEx_hist_fse, "Historique des factures", std::move(actions));
  }
  // A copy of the last window recorded. It takes the back of the list, so at least one window must
  // have been opened before.
  CoquilleSansEcran::TableNative derniere() const { return coquille.tables_natives().back(); }
  // The maintenance code depends on the date: the first eight characters of the compact time are
  // turned into a number, and the code is computed from it, so the tests hold no fixed code.
  static std::string code_du_jour() {
    return CodeMaintenance(
        static_cast<uint32_t>(std::stoul(thelvane::runtime::maintenant_compact().substr(0, 8))));
  }
};

TEST(EtatsFacture, tooltips_and_deletion_follow_the_state_codes) {
  struct Cas {
    const char* code;
    const char* infobulle_fse;
    bool supprimable;  // with a DRE "0"
  };
  // The accented letters are Windows-1252 bytes. A literal is split after "\xE9" when the next
  // letter is also a hexadecimal digit, such as "e" or "c": a hexadecimal escape takes every digit
  // that follows, so "\xE9e" would be read as one oversized character.
  const Cas cas[] = {
      {"0", "Pas de FSE", true},
      {"1", "FSE en pr\xE9paration mode non s\xE9" "curis\xE9 ou TLA (\xE0 reprendre en d\xE9grad\xE9"
            " avant envoi ou \xE0 charger dans le TLA) - destruction autoris\xE9" "e", true},
      {"10", "FSE finalis\xE9" "e en mode s\xE9" "curis\xE9 - destruction autoris\xE9" "e", true},
      {"18", "FSE acquitt\xE9" "e en mode d\xE9grad\xE9  - ARL positif - RSP temporaire (paiement "
             "partiel, anomalie en cours, en attente \xE9ventuelle d'un compl\xE9ment)", false},
      {"19", "FSE en pr\xE9paration avec le TLA (\xE0 charger dans le TLA) - destruction "
             "autoris\xE9" "e", false},
      {"2", "FSE finalis\xE9" "e en mode d\xE9grad\xE9 - destruction autoris\xE9" "e", true},
      {"5", "FSE acquitt\xE9" "e en mode s\xE9" "curis\xE9 - ARL positif", false},
      {"57", "FSE acquitt\xE9" "e en mode s\xE9" "curis\xE9 - ARL positif", false},
      {"9", "FSE en mode d\xE9synchronis\xE9 (\xE0 s\xE9" "curiser avant envoi) - destruction "
            "autoris\xE9" "e", true},
      {"1x", "FSE repfe1x.png", false},
      {"", "FSE repfe.png", false},
  };
  // Each code is tried on both sides with "0" on the other. As "0" permits deletion, the answer
  // depends on the tested code alone, and the rule is shown to be the same for both parts. "57"
  // reads as "5" by its first character, while "1x" is neither "1" nor "10" to "19" and falls to
  // the picture name.
  for (const Cas& c : cas) {
    EXPECT_EQ(Historique_InfobulleEtatFacture(c.code, false), c.infobulle_fse) << c.code;
    EXPECT_EQ(Historique_FactureSupprimable(c.code, "0"), c.supprimable) << c.code;
    EXPECT_EQ(Historique_FactureSupprimable("0", c.code), c.supprimable) << c.code;
  }
  EXPECT_EQ(Historique_InfobulleEtatFacture("3", true),
            "DRE mise en lot en mode non s\xE9" "curis\xE9 - voir Historique des lots");
  EXPECT_EQ(Historique_InfobulleEtatFacture("1x", true), "DRE repfe1x.png");
  EXPECT_EQ(Historique_InfobulleEtatLot("5"), "Lot acquitt\xE9 - ARL positif");
  EXPECT_EQ(Historique_InfobulleEtatLot(""), "Lot repfe.png");
  // Three lengths: nine digits pass unchanged, "42" gains seven zeros on the left, and ten digits
  // do not fit and give the all-zero number rather than a cut one, which would name another
  // invoice.
  EXPECT_EQ(Historique_ParametreOuverture("000000005"), "L000000005");
  EXPECT_EQ(Historique_ParametreOuverture("42"), "L000000042");
  EXPECT_EQ(Historique_ParametreOuverture("1234567890"), "L000000000");
}

TEST_F(HistoriquesNatifs, invoices_open_last_first_and_return_opens_the_last_one_after_the_command) {
  construire(kCinqFactures);
  factures({"Echap"});
  const auto t = derniere();
  EXPECT_EQ(t.cadre, (CadreNatif{0, -5, 800, 600}));
  EXPECT_EQ(t.colonnes, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  // An ASSERT, not an EXPECT: the lines below take the front and back of the list, which an empty
  // list does not have.
  ASSERT_EQ(t.lignes.size(), 5u);
  EXPECT_EQ(t.lignes.front().at(0), "000000005");
  EXPECT_EQ(t.lignes.back().at(0), "000000001");
  // The button names the order a click would give, not the one shown: rows running from 5 down to
  // 1 go with "Ordre direct", and after the click rows from 1 go with "Ordre inverse".
  EXPECT_EQ(t.controles.at(3), "Ordre direct");
  factures({"bouton=2", "Echap"});
  EXPECT_EQ(derniere().lignes.front().at(0), "000000001");
  EXPECT_EQ(derniere().controles.at(3), "Ordre inverse");
  // Opening, reordering and closing with Escape post nothing, so the single command counted below
  // comes from the Return key.
  EXPECT_TRUE(postes().empty());

  // This is a new opening, and row 0 is invoice 5 again: the direct order chosen in the previous
  // window does not carry over.
  factures({"ligne=0", "Entree"});
  ASSERT_EQ(postes().size(), 1u);
  EXPECT_EQ(postes()[0].commande, 122);
  EXPECT_EQ(postes()[0].mode, 0x40000000u);
  EXPECT_EQ(postes()[0].parametre, "L000000005");
}

TEST_F(HistoriquesNatifs, the_name_filter_keeps_the_matching_patients) {
  construire(kCinqFactures);
  // "DU" keeps DUBOIS (2), DUPONT (3) and DURAND (5) and drops ALBERT and MARTIN. The filtered
  // rows keep the last-first order, hence 5, 3, 2.
  factures({"3=DU", "Echap"});
  std::vector<std::string> numeros;
  for (const auto& l : derniere().lignes) numeros.push_back(l.at(0));
  EXPECT_EQ(numeros, (std::vector<std::string>{"000000005", "000000003", "000000002"}));
}

TEST_F(HistoriquesNatifs, the_delete_button_removes_the_invoice_and_its_cache_entry) {
  construire(kCinqFactures);
  // The folder's history cache, made as the history's refresh makes it.
  Fen_Ouvrir(-1);
  // Listing the folder between opening and closing window -1 leaves a cache behind, which the
  // assertion below confirms. Without a cache the test would show only that the files go, not that
  // the cache entry goes with them.
  ASSERT_EQ(Historique_Lister(-1, fse().c_str(), "hif"), 0);
  Fen_Fermer(-1);
  ASSERT_EQ(Cache_Existe(fse().c_str()), 1);
  // Cancelled: nothing changes; confirmed: the invoice goes from the folder, the cache and the
  // table.
  factures({"bouton_ligne=0", "alerte=2", "bouton_ligne=0", "Echap"});
  // The first press is cancelled by "alerte=2"; the second has no such action after it and is
  // confirmed. Each press asks its question, hence two alerts, and the second one still finds
  // invoice 5 on row 0 because the first changed nothing.
  const auto t = derniere();
  ASSERT_EQ(t.alertes.size(), 2u);
  EXPECT_EQ(t.alertes[0].first, "Attention : action irr\xE9versible !");
  // Name and amount both come from the invoice's Info field: "DURAND Lea", then "25,00" between
  // "M" and "E". Invoice 5 is the one invoice of the sample with an amount there.
  EXPECT_EQ(t.alertes[0].second, "Supression de la facture 000000005 de 25,00 euros pour DURAND Lea");
  // Deleting removes both files of the invoice, the history entry and the invoice itself.
  EXPECT_FALSE(fs::exists(hif("000000005")));
  EXPECT_FALSE(fs::exists(fse() + "/File000000005.fse"));
  // The rows come from the cache while it exists: the invoice is no longer in it.
  EXPECT_EQ(Cache_Existe(fse().c_str()), 1);
  // Five rows less one, counted in the window that stayed open: the table is refreshed in place,
  // and invoice 4 moves up to row 0.
  ASSERT_EQ(t.lignes.size(), 4u);
  EXPECT_EQ(t.lignes.front().at(0), "000000004");
}

TEST_F(HistoriquesNatifs, maintenance_moves_the_selected_invoice_and_analysis_lists_the_errors) {
  construire(kCinqFactures);
  fs::create_directories(racine / "FSEbak");
  // A wrong code changes nothing; the accepted one moves the invoice shown first (the last).
  factures({"F1", "ligne=0", "F11=0000", "F11=" + code_du_jour(), "Echap"});
  // F1 comes before a row is selected, so it analyses the whole folder. "ligne=0" then picks
  // invoice 5 for the two F11 actions.
  const auto t = derniere();
  // A minimum rather than an exact count: only the alert of F1, the first, matters here, and those
  // the later actions may raise are left open.
  ASSERT_GE(t.alertes.size(), 1u);
  EXPECT_EQ(t.alertes[0].first, "Analyse de toutes les factures");
  // Invoices 3 and 5 carry "2024011509", ten characters where the others have the twelve of
  // "202401150930". They are listed in ascending order, although the window shows the last invoice
  // first.
  EXPECT_EQ(t.alertes[0].second, "Liste des factures en erreur : 000000003 000000005 ");
  EXPECT_FALSE(fs::exists(hif("000000005")));
  EXPECT_TRUE(fs::exists(racine / "FSEbak/File000000005.hif"));
  // After the move invoice 4 takes row 0. Its file still being there shows that one accepted code
  // moved one invoice and that the refused code moved none.
  EXPECT_TRUE(fs::exists(hif("000000004")));
  EXPECT_EQ(t.lignes.size(), 4u);
}

// Three practitioners in the base, not yet indexed.
std::string base_de_trois_praticiens(const std::string& racine) {
  const std::string base = racine + "/PS";
  fs::create_directories(base);
  const char* noms_base[] = {"DUPONT", "MARTIN", "DURAND"};
  // The name serves as the file's identifier too, as in "PS_DUPONT.par". The index i makes the
  // numbers distinct: 10000000 to 10000002, and 123456780 to 123456782 for ADELI.
  for (int i = 0; i < 3; ++i)
    ecrire_fichier(base + "/PS_" + noms_base[i] + ".par",
                   std::string("[PS]\r\nNom=") + noms_base[i] + "\r\nNumero=1000000" +
                       std::to_string(i) + "\r\nCle=1\r\nADELI=12345678" + std::to_string(i));
  return base;
}

TEST_F(HistoriquesNatifs, the_practitioners_command_shows_the_rows_of_the_index_it_rebuilt) {
  base_de_trois_praticiens(racine.chemin());
  HistoriquesNatifs_Installer();
  // "0" asks for the native windows; web histories are the default, and the actions queued below
  // are meant for the native one.
  parametre("VersionDialog", "0");
  coquille.ajouter_actions_natives("Historique des praticiens", {"Echap"});
  // The handler is fetched by its number and called as the application would call it. Nothing was
  // indexed or listed beforehand, so the three rows and the index file checked below can only come
  // from the command itself.
  essai_table_native::sur_travailleur(coquille, [] { Commande_Gestionnaire(9177)(0, 9177); });
  ASSERT_EQ(coquille.tables_natives().size(), 1u);
  EXPECT_EQ(coquille.tables_natives()[0].lignes.size(), 3u);
  EXPECT_TRUE(fs::exists(BasePraticiens_CheminIndex()));
}

TEST_F(HistoriquesNatifs, a_practitioner_is_copied_for_reading_then_read_once_the_window_is_gone) {
  const std::string base = base_de_trois_praticiens(racine.chemin());
  const std::string index = BasePraticiens_CheminIndex();
  // The window function shows what the history table already holds, so the test does the command's
  // part first: build the index, then list it into the table.
  BasePraticiens_ConstruireIndex(index.c_str());
  BasePraticiens_Lister(index.c_str());
  ouvrir(KOBDlgBoxEx_hist_ps, "Historique des praticiens", {"2=DU", "Echap"});
  std::vector<std::string> noms;
  for (const auto& l : derniere().lignes) noms.push_back(l.at(1));
  EXPECT_EQ(noms, (std::vector<std::string>{"DUPONT", "DURAND"}));

  // No "Echap" follows: a double click whose copy succeeds closes the window by itself. The
  // failing case further down needs one, because there the window stays open.
  ouvrir(KOBDlgBoxEx_hist_ps, "Historique des praticiens", {"double=0"});
  ASSERT_EQ(postes().size(), 1u);
  EXPECT_EQ(postes()[0].commande, 43);
  EXPECT_EQ(postes()[0].mode, 2u);
  EXPECT_EQ(postes()[0].parametre, "M");
  // This opening had no filter, so row 0 of the window is row 0 of the history table, and its cell
  // 0 gives the name of the source file.
  const std::string source =
      base + "/PS_" + std::string(Tableau_Cellule(TableHistorique_Lire(), 0, 0)) + ".par";
  // cmp answers 0 only for files identical byte for byte, so a shortened copy would be caught.
  EXPECT_EQ(std::system(("cmp -s '" + source + "' '" +
                         Chemin_FichierInterfaceTexte("PS.par") + "'").c_str()),
            0);
  EXPECT_EQ(fs::status(Chemin_FichierInterfaceTexte("PS.par")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write)
      << "a person's record is private";

  // A record that cannot be written is reported and read by no command.
  postes().clear();
  // The target is replaced by a directory that is not empty. Neither opening it for writing nor
  // renaming a file over it can succeed, whatever the rights of the user running the tests.
  const std::string ps = Chemin_FichierInterfaceTexte("PS.par");
  fs::remove(ps);
  fs::create_directories(ps + "/occupe");
  ouvrir(KOBDlgBoxEx_hist_ps, "Historique des praticiens", {"double=1", "Echap"});
  EXPECT_TRUE(postes().empty());
}

}  // namespace

namespace {

TEST_F(HistoriquesNatifs, batches_show_two_rows_and_guard_only_batch_rows) {
  installer_etats();
  fs::create_directories(racine / "Lotsbak");
  // A list row takes no guarded action and no analysis, even with the code given.
  ouvrir(KOBDlgBoxEx_hist_lot, "Historique des lots",
         {"ligne=1", "F11=" + code_du_jour(), "F1", "ligne=-1", "F1", "Echap"});
  // The first F11 and F1 act on row 1, a list row, and do nothing. "ligne=-1" then clears the
  // selection, so the second F1 analyses every batch and raises the single alert counted below.
  const auto t = derniere();
  EXPECT_EQ(t.cadre, (CadreNatif{0, -5, 800, 600}));
  // Six batches at two rows each.
  ASSERT_EQ(t.lignes.size(), 12u);
  // Cells 2 and 3 are compared with themselves: only the number, the picture and the count of four
  // cells are really checked.
  EXPECT_EQ(t.lignes[0], (std::vector<std::string>{"007", "repfe2.png", t.lignes[0][2],
                                                   t.lignes[0][3]}));
  EXPECT_EQ(t.lignes[1].at(0), "");
  // A list row: no picture, the batch's invoices under its information.
  EXPECT_EQ(t.lignes[1], (std::vector<std::string>{"", "", "", "000000011 - 000000012"}));
  ASSERT_EQ(t.alertes.size(), 1u);
  EXPECT_EQ(t.alertes[0].first, "Analyse de tous les lots");
  EXPECT_TRUE(fs::is_empty(racine / "Lotsbak"));
  // Batch row 007 moved with the code asked again at this opening.
  ouvrir(KOBDlgBoxEx_hist_lot, "Historique des lots",
         {"ligne=0", "F11=" + code_du_jour(), "Echap"});
  // The batch shown as "007" has its file named on four digits, "File0007".
  EXPECT_TRUE(fs::exists(racine / "Lotsbak/File0007.hil"));
  // Twelve rows less two: a batch leaves the table together with its list row.
  EXPECT_EQ(derniere().lignes.size(), 10u);
}

TEST_F(HistoriquesNatifs, a_payment_line_is_followed_by_its_invoices) {
  const std::string arl = racine / "ARL";
  thelvane::test::creer_dossiers(arl);
  ecrire_fichier(arl + "/File0042.hip",
                 thelvane::test::profil(
                     {"[0042]", "Date=20240305", "Virement=V1", "Info=CPAM\xFF\x81\x40" "x",
                      "Payeur_AMC=MUT", "Liste=000000001  12.50",
                      "Identification=d=050324/n=DUPONT/p=JEAN/a=X1234567890/i=2/c=C"}));
  // Return on a payment posts no command and leaves the window open, which is why "Echap" still
  // has to close it.
  ouvrir(KOBDlgBoxEx_hist_paiement, "Historique des paiements", {"ligne=0", "Entree", "Echap"});
  const auto t = derniere();
  ASSERT_EQ(t.lignes.size(), 2u);
  // The date 20240305 is shown as 05/03/24, and the information stops before the byte \xFF: "CPAM"
  // without what follows it.
  EXPECT_EQ(t.lignes[0], (std::vector<std::string>{"0042", "05/03/24", "V1", "CPAM"}));
  // The invoice row takes its date from "d=050324" in the Identification line and its amount from
  // the Liste line, where 12.50 follows the invoice number.
  EXPECT_EQ(t.lignes[1].at(1), "05/03/24");
  EXPECT_EQ(t.lignes[1].at(3), "\t\t12.50");
  // The number column is right-aligned, the date centred, on payment and invoice rows alike.
  EXPECT_EQ(t.alignements, (std::vector<std::string>{"dcgg", "dcgg"}));
  EXPECT_TRUE(postes().empty());
}

TEST_F(HistoriquesNatifs, invoices_in_error_and_attachments_open_through_their_commands) {
  construire(kCinqFactures);
  HistoriquesNatifs_Installer();
  // Web histories (the default): the invoices in error, which have no web page, still open
  // their native window.
  coquille.ajouter_actions_natives("Historique des factures en erreur", {"Echap"});
  essai_table_native::sur_travailleur(coquille, [] { Commande_Gestionnaire(8100)(0, 8100); });
  ASSERT_EQ(coquille.tables_natives().size(), 1u);
  EXPECT_EQ(coquille.tables_natives()[0].titre, "Historique des factures en erreur");
  parametre("VersionDialog", "0");
  coquille.ajouter_actions_natives("Historique des factures en erreur", {"Echap"});
  coquille.ajouter_actions_natives("Historique des PJ", {"Echap"});
  // Both commands run one after the other on the same worker. Each window finds its own actions by
  // its title, so the order of the two queueing calls above does not matter.
  essai_table_native::sur_travailleur(coquille, [] {
    Commande_Gestionnaire(8100)(0, 8100);
    Commande_Gestionnaire(606)(0, 606);
  });
  // The shell's record covers the whole test: entry 0 is the window opened under the web setting,
  // entries 1 and 2 those of the two commands just run.
  const auto tables = coquille.tables_natives();
  ASSERT_EQ(tables.size(), 3u);
  for (std::size_t i : {0u, 1u}) {
    EXPECT_EQ(tables[i].titre, "Historique des factures en erreur");
    EXPECT_EQ(tables[i].colonnes,
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(tables[i].controles.at(3), "Ordre direct");
  }
  EXPECT_EQ(tables[2].titre, "Historique des PJ");
  EXPECT_EQ(tables[2].controles.at(3), "Ordre direct");
}

}  // namespace
