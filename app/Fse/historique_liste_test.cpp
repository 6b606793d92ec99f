// The history listing: each entry's bytes, the lot lists, the error listing, the archives, and
// a 20 000-invoice folder served from its cache.
#include "historique_liste.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "cache_historique.h"
#include "fenetres_texte.h"
#include "historique_liste_test.h"
#include "tar.h"
#include "fichiers_memoire.h"

namespace {

using thelvane::test::ecrire_fichier;

using thelvane::test::profil;

std::vector<std::string> lignes(int64_t fenetre) { return thelvane::test::lignes_fenetre(fenetre); }

// The window's content as one string for comparing two listings whole. Every line gets a line
// feed, so a last line left unfinished gives the same text as a finished one.
std::string texte(int64_t fenetre) {
  std::string t;
  for (const auto& l : lignes(fenetre)) t += l + "\n";
  return t;
}

const std::string kBlancs8(8, ' ');
// One missing attachment item: two sequences of 2 bytes, each followed by 8 blanks, so 20 bytes.
// Three of them fill the 60-byte block.
const std::string kPJVide = "\xFF\x8F" + kBlancs8 + "\xFF\x8F" + kBlancs8;

// Window 7 is opened anew for each test and takes single entries. Tests that list a folder or load
// a cache open window -1 themselves and close it again.
struct HistoriqueListe : thelvane::test::RacineHistorique {
  void SetUp() override {
    RacineHistorique::SetUp();
    Fen_Ouvrir(7);
  }
  // Window 7 is emptied first, so the result holds this entry alone, and whatever an earlier call
  // left there is lost.
  std::vector<std::string> ecrire_ligne(const std::string& cle, const std::string& index) {
    Fen_Vider(7);
    HistoriqueLigne_Ecrire(7, cle.c_str(), index.c_str());
    return lignes(7);
  }
};

TEST_F(HistoriqueListe, an_invoice_line_has_its_states_date_lot_attachments_and_info_in_exact_bytes) {
  // The literals are cut after some escapes because a hexadecimal escape takes in every
  // hexadecimal digit that follows: the 2 of "25.00E" or the e of "e le" would otherwise become
  // part of the byte before it.
  const std::string info = "DUPONT Jean\xFF\x81\x40" "25.00E\xFF\x81\x60" "envoy\xE9" "e le 01/02/2024"
                           "\xFF\x81\x60" "envoy\xE9" "e le 02/03/2024";
  ecrire_fichier(hif("000000042"),
                 profil({"[000000042]", "Date=202403071015", "RegroupFSE=0112", "DansFSE=007",
                         "Date_lotFSE=202403080000", "Info=" + info, "[Remboursement]",
                         "Tiers_payant_partie_obligatoire=Oui",
                         "Tiers_payant_partie_complementaire=Non", "[SCOR]",
                         "TypePJ=ORDO+PRES", "NumPJ=123456789+987654321"}));
  // The key is followed by the two states. "Oui" begins with "O" and puts 0xB0 after the first,
  // "Non" leaves a blank after the second. Each number is split after its first digit: "ORDO", 3
  // blanks and "1" make 8 characters, then "23456789" makes the next 8. Only two items are given,
  // so the third is blank. In Info, 0x40 becomes 0x84, both 0x60 become 0x2F, and the words before
  // each date disappear.
  const std::string attendu =
      "000000042  \xFF\x9D\xB0\xFF\x80\x36\xFF\x84 "
      "\xFF\x80\x3C" "07/03/2024"
      "\xFF\x8F" "20240308" "\xFF\x8E" "007 "
      "\xFF\x8F" "ORDO   1" "\xFF\x8F" "23456789"
      "\xFF\x8F" "PRES   9" "\xFF\x8F" "87654321" + kPJVide +
      "\xFF\x80\x4E" "DUPONT Jean\xFF\x81\x84" "25.00E\xFF\x81\x2F" "01/02/2024"
      "\xFF\x81\x2F" "02/03/2024";
  EXPECT_EQ(ecrire_ligne("000000042", hif("000000042")), std::vector<std::string>{attendu});
}

// Each case gives Info as stored, then as the ordinary line and the error line must show it. The
// two differ only in the third case, where the sequence before the sending words ends in 0x2F or
// 0x34. The first sequence becomes 0x84 in both.
TEST_F(HistoriqueListe, info_rewriting_keeps_a_text_without_sequences_and_marks_errors_with_4) {
  struct Cas {
    std::string info, ecrite, erreur;
  } cas[] = {
      {"Sans sequence", "Sans sequence", "Sans sequence"},
      {"A\xFF\x81\x40" "1.00E", "A\xFF\x81\x84" "1.00E", "A\xFF\x81\x84" "1.00E"},
      {"A\xFF\x81\x40" "1E\xFF\x81\x60" "envoy\xE9" "e le X",
       "A\xFF\x81\x84" "1E\xFF\x81\x2F" "X", "A\xFF\x81\x84" "1E\xFF\x81\x34" "X"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.info);
    ecrire_fichier(hif("000000001"), profil({"[000000001]", "Info=" + c.info, "ErreurFSE=2",
                                             "[Tarification]", "Libelle_refus=Refus"}));
    // The three cases reuse one path with new content, so the profile state is reset between
    // writing the file and reading it.
    Ini_ReinitialiserPourTests();
    const auto l = ecrire_ligne("000000001", hif("000000001"));
    ASSERT_EQ(l.size(), 1u);
    // Just the tail is compared: the 3 bytes of the column sequence and the rewritten Info, which
    // shows that nothing follows Info on an ordinary line.
    EXPECT_EQ(l[0].substr(l[0].size() - c.ecrite.size() - 3), "\xFF\x80\x4E" + c.ecrite);
    Fen_Vider(7);
    HistoriqueLigne_EcrireErreur(7, "000000001", hif("000000001").c_str());
    const auto e = lignes(7);
    ASSERT_EQ(e.size(), 1u);
    // Info starts at byte 20 because no Date is set: 9 for the key, 2 blanks, 3 for the first
    // state and its mark, 3 for the column sequence, 3 for the second state and its mark. The
    // refusal label closes the line.
    EXPECT_EQ(e[0].substr(20), "\xFF\x80\x4E" + c.erreur + " - Refus");
  }
}

TEST_F(HistoriqueListe, a_lot_of_23_invoices_has_continuation_lines_of_10_10_and_3) {
  std::string liste;
  for (int i = 1; i <= 23; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%09d", i);
    // The separator goes before each identifier but the first, so the list has no empty item at
    // either end.
    liste += (i > 1 ? "+" : "") + std::string(id);
  }
  ecrire_fichier(hil("007"), profil({"[007]", "Date=202403080000", "Liste=" + liste, "Info=Lot"}));
  std::vector<char> tampon(65535);
  // 23 identifiers at ten per line give 10, 10 and 3, hence 3 lines. The window was empty before
  // the call, so the lines read back are the continuation lines alone.
  EXPECT_EQ(HistoriqueLigne_EcrireListe(7, "007", hil("007").c_str(), tampon.data(),
                                        static_cast<int32_t>(tampon.size())),
            3);
  const auto l = lignes(7);
  ASSERT_EQ(l.size(), 3u);
  // 21 bytes: 5 for the two opening sequences, 4 for the label with its blanks, 3 for the column
  // sequence and 9 for the identifier. The label stands on the first line only, so the next line
  // begins with its column sequence and identifier, 12 bytes.
  EXPECT_EQ(l[0].substr(0, 21), "\xFF\x80\x3B\xFF\xA8 n\xB0 \xFF\x80\x42" "000000001");
  EXPECT_EQ(l[1].substr(0, 12), "\xFF\x80\x42" "000000011");
  EXPECT_EQ(l[2], "\xFF\x80\x42" "000000021 - 000000022 - 000000023");
  for (std::size_t i = 0; i < 2; ++i) {
    std::size_t tirets = 0;
    for (std::size_t p = l[i].find(" - "); p != std::string::npos; p = l[i].find(" - ", p + 1))
      ++tirets;
    // Ten identifiers need nine separators. A separator left at the end of a full line would make
    // ten.
    EXPECT_EQ(tirets, 9u) << "line " << i;
  }
  // The lot's first line: lot state, fixed colour 0x84, its date and Info.
  EXPECT_EQ(ecrire_ligne("007", hil("007"))[0],
            "007  \xFF\x84 \xFF\x80\x36\xFF\x84 \xFF\x80\x3C" "08/03/2024\xFF\x80\x4E" "Lot");
}

TEST_F(HistoriqueListe, the_error_listing_keeps_only_invoices_in_error_or_refused) {
  struct Cas {
    const char* id;
    const char* cle;
    bool listee;
  } cas[] = {{"000000001", "ErreurFSE=0", false}, {"000000002", "ErreurFSE=3", true},
             {"000000003", "RetourDRE=D", true},  {"000000004", "RetourFSE=O", false},
             {"000000005", "ErreurDRE=0", false}, {"000000006", "Info=rien", false}};
  // Each index file holds a single key beside its section name, so that key alone decides whether
  // the invoice is listed.
  for (const auto& c : cas)
    ecrire_fichier(hif(c.id), profil({std::string("[") + c.id + "]", c.cle}));
  Fen_Ouvrir(-1);
  EXPECT_EQ(Historique_ListerErreurs(-1, fse().c_str(), "hif"), 0);
  std::string cles;
  for (const auto& l : lignes(-1)) cles += l.substr(0, 9) + " ";
  Fen_Fermer(-1);
  // The joined keys check the order of the entries as well as the choice: a missing, extra or
  // misplaced invoice changes the string.
  EXPECT_EQ(cles, "000000002 000000003 ");
  EXPECT_FALSE(Cache_Existe(fse().c_str())) << "the error listing never writes the cache";
}

TEST_F(HistoriqueListe, a_lot_folder_without_lot_indexes_is_listed_from_the_global_index) {
  ecrire_fichier(lots() + "/File.gil",
                 profil({"[001]", "Date=202401150000", "Liste=000000001", "[002]",
                         "Date=202401160000", "Liste=000000002+000000003"}));
  parametre("Descripteur_global", "O");
  Fen_Ouvrir(-1);
  EXPECT_EQ(Historique_Lister(-1, lots().c_str(), "hil"), 0);
  const auto l = lignes(-1);
  Fen_Fermer(-1);
  // Each of the two lots gives its first line and one continuation line, as both lists hold fewer
  // than ten identifiers.
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].substr(0, 5), "001  ");
  EXPECT_EQ(l[1], "\xFF\x80\x3B\xFF\xA8 n\xB0 \xFF\x80\x42" "000000001");
  EXPECT_EQ(l[2].substr(0, 5), "002  ");
  EXPECT_EQ(l[3], "\xFF\x80\x3B\xFF\xA8 n\xB0 \xFF\x80\x42" "000000002 - 000000003");
}

TEST_F(HistoriqueListe, payment_statement_lines_show_dates_names_and_amounts_by_column) {
  const std::string arl = racine / "ARL";
  thelvane::test::creer_dossiers(arl);
  // The key 1234 is the file name without its first 4 characters and its extension, and it is also
  // the section name.
  ecrire_fichier(arl + "/File1234.hip",
                 profil({"[1234]", "Date=20240305", "Virement=VIR 12",
                         "Liste=000000001  12.50+000000002  3,00",
                         "Identification=d=050324/n=DUPONT/p=JEAN+d=0503/n=X/p=Y"}));
  Fen_Vider(7);
  HistoriqueLigne_EcrirePaiement(7, "1234", (arl + "/File1234.hip").c_str());
  std::vector<char> tampon(65535);
  // The statement's first line is written without a final line feed, so one is added here. Without
  // it the first detail line would run on from that line.
  Fen_AjouterChaine(7, "\n");
  // Without a filter no item is taken out, so both items of the list are written and counted.
  EXPECT_EQ(HistoriqueLigne_EcrireDetailsPaiement(7, "1234", (arl + "/File1234.hip").c_str(),
                                                  tampon.data(), 65535, nullptr),
            2);
  const auto l = lignes(7);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "1234  \xFF\x80\x42" "05/03/24\xFF\x80\x5C" "VIR 12");
  // The first item of Liste gives the identifier and the amount, and the item of Identification at
  // the same position gives the date, name and first name: "d=050324" is shown as 05/03/24. The
  // amount comes last although it stands beside the identifier in the list.
  EXPECT_EQ(l[1], "\xFF\x80\x26\xFF\xA8\xFF\x80\x2C" "000000001\xFF\x80\x42" "05/03/24"
                  "\xFF\x80\x6A" "DUPONT\xFF\x80\x92" "JEAN\xFF\x80\xD4" "12.50");
  // A first field of 6 characters is shown from its third character, not as a date.
  EXPECT_EQ(l[2].substr(0, 27),
            "\xFF\x80\x26\xFF\xA8\xFF\x80\x2C" "000000002\xFF\x80\x42" "0503\xFF\x80\x6A");
}

TEST_F(HistoriqueListe, the_backup_history_takes_the_archived_invoices_and_replaces_no_index) {
  // The rebuild is given the invoice folder and adds "bak" to its path itself, so the files and
  // the archive must be placed under that name.
  const std::string bak = fse() + "bak";
  thelvane::test::creer_dossiers(bak);
  // An archived invoice whose index also stands in the folder, with other keys.
  const std::string source = racine / "source";
  thelvane::test::creer_dossiers(source);
  ecrire_fichier(source + "/File000000009.hif", profil({"[000000009]", "Info=Archive"}));
  ecrire_fichier(source + "/File000000008.hif", profil({"[000000008]", "Info=Archivee"}));
  const int32_t archive = Fichier_Ouvrir((bak + "/Fact20240101.tar").c_str(), 0, 1);
  ASSERT_GE(archive, 0);
  ASSERT_EQ(Tar_AjouterFichier(archive, (source + "/File000000008.hif").c_str()), 1);
  ASSERT_EQ(Tar_AjouterFichier(archive, (source + "/File000000009.hif").c_str()), 1);
  // The archive is closed before the rebuild has to open and read it.
  Fichier_Fermer(archive);
  ecrire_fichier(bak + "/File000000009.hif", profil({"[000000009]", "Info=Dossier"}));
  EXPECT_EQ(Historique_Reconstruire(0, fse().c_str()), 0);
  // The archive holds another File000000009.hif. The one in the folder must keep its own content,
  // and the archived 000000008 must leave no index file behind.
  EXPECT_EQ(thelvane::test::lire_fichier(bak + "/File000000009.hif"),
            profil({"[000000009]", "Info=Dossier"}));
  EXPECT_FALSE(thelvane::test::existe(bak + "/File000000008.hif"));
  Fen_Ouvrir(-1);
  ASSERT_EQ(Cache_Charger(-1, bak.c_str()), 0);
  std::string infos;
  for (const auto& l : lignes(-1))
    infos += l.substr(0, 9) + "=" + l.substr(l.rfind("\xFF\x80\x4E") + 3) + " ";
  Fen_Fermer(-1);
  // The archived invoices come first, then the folder's own. 000000009 appears twice, once from
  // each source, as the listing does not merge equal keys.
  EXPECT_EQ(infos, "000000008=Archivee 000000009=Archive 000000009=Dossier ");
  for (const auto& e : std::filesystem::directory_iterator(bak))
    EXPECT_NE(e.path().filename().string().rfind(".archives", 0), 0u) << "private folder left";
}

// 20 000 invoices: the cache's lines are the golden bytes, the cache is private, and
// a second listing reads the cache alone (the index files are gone by then).
TEST_F(HistoriqueListe, twenty_thousand_invoices_are_listed_once_then_served_from_the_cache) {
  // The index files as batching leaves them: every 999 invoices in one lot from 001.
  for (int n = 1; n <= 20000; ++n) {
    char id[16], lot[8];
    std::snprintf(id, sizeof id, "%09d", n);
    // Integer division gives lots of 999: invoice 999 gives 998 / 999 + 1 = 1, invoice 1000 gives
    // 2, and invoice 20000 gives 19999 / 999 + 1 = 21.
    std::snprintf(lot, sizeof lot, "%03d", (n - 1) / 999 + 1);
    ecrire_fichier(hif(id), profil({std::string("[") + id + "]", "Date=202401150930",
                                    "RegroupFSE=011234567800000000000000000000",
                                    std::string("Info=Patient ") + id, std::string("DansFSE=") + lot,
                                    "Date_lotFSE=202401150000"}));
  }
  Fen_Ouvrir(-1);
  ASSERT_EQ(Historique_Lister(-1, fse().c_str(), "hif"), 0);
  const std::string premiere = texte(-1);
  const auto l = lignes(-1);
  Fen_Fermer(-1);
  ASSERT_EQ(l.size(), 20000u);
  // The line expected for invoice n. With no payment keys both marks are blank, and with no
  // attachments the whole 60-byte block is blank items.
  const auto doree = [&](int n, const char* lot) {
    char id[16];
    std::snprintf(id, sizeof id, "%09d", n);
    return std::string(id) + "  \xFF\x9D \xFF\x80\x36\xFF\x84 \xFF\x80\x3C" "15/01/2024"
           "\xFF\x8F" "20240115\xFF\x8E" + lot + " " + kPJVide + kPJVide + kPJVide +
           "\xFF\x80\x4E" "Patient " + id;
  };
  // The first and last invoices, and the pair on either side of the first change of lot.
  EXPECT_EQ(l[0], doree(1, "001"));
  EXPECT_EQ(l[998], doree(999, "001"));
  EXPECT_EQ(l[999], doree(1000, "002"));
  EXPECT_EQ(l[19999], doree(20000, "021"));
  struct stat etat {};
  ASSERT_EQ(::stat((fse() + "/cache").c_str(), &etat), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(etat.st_mode & 0777, 0600u);
  // With the index files gone, a listing made from the folder would find no invoice, so an
  // identical second text can only come from the cache.
  for (const auto& e : std::filesystem::directory_iterator(fse()))
    if (e.path().extension() == ".hif") std::filesystem::remove(e.path());
  Fen_Ouvrir(-1);
  ASSERT_EQ(Historique_Lister(-1, fse().c_str(), "hif"), 0);
  EXPECT_EQ(texte(-1), premiere);
  Fen_Fermer(-1);
}

// Run by the next test in a process of its own under strace: lists the folder it is given.
TEST_F(HistoriqueListe, DISABLED_lists_the_folder_of_the_environment) {
  const char* dossier = std::getenv("HISTORIQUE_LISTE_DOSSIER");
  ASSERT_NE(dossier, nullptr);
  Fen_Ouvrir(-1);
  EXPECT_EQ(Historique_Lister(-1, dossier, "hif"), 0);
  // Must match the number of invoices the parent test writes. An invoice takes one line.
  EXPECT_EQ(lignes(-1).size(), 50u);
  Fen_Fermer(-1);
}

TEST_F(HistoriqueListe, a_second_listing_opens_the_cache_and_no_index_file) {
  for (int n = 1; n <= 50; ++n) {
    char id[16];
    std::snprintf(id, sizeof id, "%09d", n);
    ecrire_fichier(hif(id), profil({std::string("[") + id + "]", "Info=X"}));
  }
  const std::string trace = racine / "strace.txt";
  // Runs the listing in a child process and returns the files it opened, as strace wrote them. The
  // program is reached through this process's own number because /proc/self would name whichever
  // process resolves the path.
  const auto lister = [&] {
    std::string sortie;
    const int statut = thelvane::test::executer_commande(
        // The leak checker does not run under ptrace; the shard of this run is not the child's.
        "env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS -u GTEST_FILTER -u GTEST_OUTPUT"
        " ASAN_OPTIONS=detect_leaks=0 HISTORIQUE_LISTE_DOSSIER=" +
            thelvane::test::entre_apostrophes(fse()) +
            " strace -f -e trace=open,openat -o " + thelvane::test::entre_apostrophes(trace) +
            " /proc/" + std::to_string(::getpid()) + "/exe --gtest_also_run_disabled_tests" +
            " --gtest_filter=HistoriqueListe.DISABLED_lists_the_folder_of_the_environment 2>&1",
        &sortie);
    EXPECT_EQ(statut, 0) << sortie;
    // The exit status alone is not enough: a filter that matches no test can also end with 0.
    EXPECT_NE(sortie.find("[  PASSED  ] 1 test"), std::string::npos) << sortie;
    return thelvane::test::lire_fichier(trace);
  };
  const std::string premiere = lister();
  EXPECT_NE(premiere.find("File000000050.hif"), std::string::npos);
  const std::string seconde = lister();
  // The closing quote comes from strace, which prints paths in quotes, and it rules out a longer
  // name beginning with "cache".
  EXPECT_NE(seconde.find(fse() + "/cache\""), std::string::npos);
  EXPECT_EQ(seconde.find(".hif"), std::string::npos);
}

TEST_F(HistoriqueListe, a_kind_of_more_than_three_letters_does_nothing) {
  EXPECT_EQ(Historique_Lister(7, fse().c_str(), "hiff"), 1);
  EXPECT_EQ(Historique_ListerErreurs(7, fse().c_str(), "hiff"), 1);
  EXPECT_FALSE(Cache_Existe(fse().c_str()));
}

TEST_F(HistoriqueListe, claim_reports_are_added_to_the_cache_and_replace_their_entry) {
  const std::string dossier = racine / "Reclamations";
  thelvane::test::creer_dossiers(dossier);
  const std::string index = dossier + "/R.hir";
  ecrire_fichier(index, profil({"[00042]", "Date=202403071015", "Facture=000000042", "Info=Motif"}));
  // The folder has no cache yet, so nothing can be appended and the call says so with 2.
  EXPECT_EQ(CacheHistorique_AjouterReclamation(dossier.c_str(), index.c_str(), "00042"), 2);
  Fen_Ouvrir(-1);
  // A small cache made by hand: 00041 with a continuation line, then 00043. The gap shows where a
  // new entry goes.
  Fen_AjouterChaine(-1, "00041  \xFF\x84\n\xFF\x80\x42suite\n00043  \xFF\x84\n");
  ASSERT_EQ(Cache_Enregistrer(-1, dossier.c_str()), 0);
  Fen_Fermer(-1);
  EXPECT_EQ(CacheHistorique_AjouterReclamation(dossier.c_str(), index.c_str(), "00042"), 0);
  // The date puts the claim in state 0xA0. The rewritten report further down has Erreur=0 and no
  // date, and gets 0x94.
  const std::string ligne = "00042  \xFF\xA0\xFF\x80\x3B" "07/03/2024\xFF\x80\x4E" "000000042"
                            "\xFF\x80\x64" "Motif";
  const auto contenu = [&] {
    Fen_Ouvrir(-1);
    Cache_Charger(-1, dossier.c_str());
    const auto l = lignes(-1);
    Fen_Fermer(-1);
    return l;
  };
  // The claim is appended at the end, after 00043, and not sorted in by its key.
  EXPECT_EQ(contenu(), (std::vector<std::string>{"00041  \xFF\x84", "\xFF\x80\x42suite",
                                                 "00043  \xFF\x84", ligne}));
  // The entry of 00041 with its continuation line replaced by the claim line of 00041.
  ecrire_fichier(index, profil({"[00041]", "Erreur=0"}));
  // The index file was rewritten under the same path, so the profile state is reset before it is
  // read again.
  Ini_ReinitialiserPourTests();
  EXPECT_EQ(CacheHistorique_RemplacerEntree(dossier.c_str(), index.c_str(), "00041"), 0);
  // The continuation line goes with the entry it belongs to, and the new line takes the old place,
  // so the order of the others is kept.
  EXPECT_EQ(contenu(), (std::vector<std::string>{"00041  \xFF\x94", "00043  \xFF\x84", ligne}));
  // A key that no entry has is not a failure: the call gives 0 and the cache keeps its three
  // lines.
  EXPECT_EQ(CacheHistorique_RemplacerEntree(dossier.c_str(), index.c_str(), "99999"), 0);
  EXPECT_EQ(contenu().size(), 3u);
}

}  // namespace
