/*
 * Checks on real temporary folders that purged invoices and batches are gathered into dated tar
 * files, that tar.gz and zip archives are packed and extracted, and that the filter dialog turns a
 * choice into a date range. Tests lay down small files or build archives in memory, call the
 * archive functions, then compare entry names, folder contents and file bytes. The code under test
 * keeps state for the whole process (extraction cap, application folder, profile, memory files,
 * dialog executor): the fixture resets all but the executor around each test, and the dialog test
 * puts that one back itself. Refusal tests place a good entry ahead of the bad one, so anything
 * written too early shows in the destination.
 */
#include "archives.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zip.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cp1252.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "heure_fixe_test.h"
#include "profils.h"
#include "support_test.h"
#include "tar_test.h"
#include "tar.h"

using namespace thelvane::cp1252;
using thelvane::test::creer_dossiers;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::test::blocs_tar;
using thelvane::test::entete_tar;
using thelvane::test::entree_tar;
using thelvane::test::tar_systeme;

namespace {

using Noms = std::vector<std::string>;

// The names of a tar's entries, in order.
Noms entrees_tar(const std::string& archive) {
  Noms noms;
  const int32_t slot = Fichier_Ouvrir(archive.c_str(), 1, 0);
  // An archive that cannot be opened gives the same empty list as one without entries, so a test
  // expecting names fails on the comparison rather than here.
  if (slot < 0) return noms;
  std::array<char, kTailleNomTar> nom{};
  while (Tar_EntreeSuivante(slot, nom.data()) == 1) noms.emplace_back(nom.data());
  // The slot is given back before returning, as callers open the same archive again, some of them
  // to append to it.
  Fichier_Fermer(slot);
  return noms;
}

// Names of the folder's entries, sorted.
Noms contenu(const std::string& dossier) {
  // Room for 64 names. Tests compare whole listings, so a folder holding more than that would need
  // a larger buffer here and a larger limit in the call below.
  std::vector<std::array<char, kTailleLigneListe>> lignes(64);
  Noms noms;
  // Nothing is sorted here: the order is the one ListerRepertoire gives, and the expected lists
  // are written in that order.
  const uint16_t nombre = ListerRepertoire(
      reinterpret_cast<char(*)[kTailleLigneListe]>(lignes.data()), dossier.c_str(), 64, "*");
  // The second bound keeps the loop inside the buffer even if the count answered were larger than
  // the 64 lines asked for.
  for (uint16_t i = 0; i < nombre && i < 64; ++i) {
    const std::string ligne(lignes[i].data());
    // Keeps what follows the last slash. Without a slash, rfind answers npos, and npos + 1 wraps
    // to 0, so the whole line is kept.
    noms.push_back(ligne.substr(ligne.rfind('/') + 1));
  }
  return noms;
}




// Common ground of the tests: application_ stands for the application's folder, dossier_ holds the
// files to pack or compact, and cible_ receives what is extracted. They are separate folders, so a
// listing of cible_ shows only what an extraction or the test itself put there.
class Archives : public ::testing::Test {
 protected:
  void SetUp() override {
    // State left by an earlier test is dropped before the application folder is pointed at this
    // test's own one, and the profile is reset after that, so no profile read earlier from another
    // folder is used.
    FichiersMemoire_ReinitialiserPourTests();
    Chemin_DefinirDossierApplicationPourTests(application_.chemin().c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override {
    // A test can end with a small cap still set (10 bytes after the last hostile zip case); 0 is
    // what the tests pass where the cap is not the subject, so the next test is not held to this
    // one's limit.
    Archives_DefinirPlafondPourTests(0);
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
  }

  DossierTemporaire application_;
  DossierTemporaire dossier_;
  DossierTemporaire cible_;
};

// ---------------------------------------------------------------------------------------------
// Compaction.

class Compactage : public Archives {
 protected:
  // A purged invoice: its index with the date, and the given files.
  void facture(const std::string& id, const std::string& date, const Noms& extensions) {
    // An empty date leaves the Date line out of the index, which is how tests get an undated
    // invoice. Each other file contains its id and extension, so File000000001.kob holds
    // "000000001.kob" and an extracted file can be told from its neighbours.
    const std::string radical = dossier_ / ("File" + id);
    ecrire_fichier(radical + ".hif",
                   "[" + id + "]\r\n" + (date.empty() ? "" : "Date=" + date + "\r\n"));
    for (const std::string& e : extensions) ecrire_fichier(radical + e, id + e);
  }
};

TEST_F(Compactage, gathers_purged_invoices_into_one_archive_per_date_and_empties_the_folder) {
  // The date of invoice 1 carries a time, 20240105093000, and that of invoice 3 does not, yet both
  // belong in Fact20240105.tar: only the first eight digits name the archive. Invoice 4 has no
  // date and goes to Fact.tar.
  facture("000000001", "20240105093000", {".fse", ".kob", ".kob.bak"});
  facture("000000002", "20240212", {".dre", ".inf"});
  facture("000000003", "20240105", {".fs_", ".f__"});
  facture("000000004", "", {".fse"});
  EXPECT_EQ(ArchiverFactures(0, dossier_.chemin().c_str()), 1);

  // Within an invoice the index comes first, ahead of its other files. The .kob.bak is not among
  // the entries, yet the folder listing below shows it gone: a backup is deleted, not archived,
  // once its invoice is stored.
  EXPECT_EQ(entrees_tar(dossier_ / "Fact20240105.tar"),
            (Noms{"File000000001.hif", "File000000001.fse", "File000000001.kob",
                  "File000000003.hif", "File000000003.fs_", "File000000003.f__"}));
  EXPECT_EQ(entrees_tar(dossier_ / "Fact20240212.tar"),
            (Noms{"File000000002.hif", "File000000002.dre", "File000000002.inf"}));
  EXPECT_EQ(entrees_tar(dossier_ / "Fact.tar"), (Noms{"File000000004.hif", "File000000004.fse"}));
  EXPECT_EQ(contenu(dossier_.chemin()), (Noms{"Fact.tar", "Fact20240105.tar", "Fact20240212.tar"}));

  // A second run adds the new files to the existing archives.
  facture("000000005", "20240105", {".fse"});
  ArchiverFactures(0, dossier_.chemin().c_str());
  // Six entries from the first run plus the index and .fse of invoice 5 make 8; a run that rewrote
  // the archive instead of adding to it would leave 2.
  EXPECT_EQ(entrees_tar(dossier_ / "Fact20240105.tar").size(), 8u);
  EXPECT_EQ(contenu(dossier_.chemin()).size(), 3u);

  // What was archived reads back whole.
  const int32_t slot = Fichier_Ouvrir((dossier_ / "Fact20240105.tar").c_str(), 1, 1);
  EXPECT_EQ(Tar_ExtraireFichier(cible_.chemin().c_str(), slot, "File000000001.kob"), 1);
  Fichier_Fermer(slot);
  // The content matches what facture wrote, so data as well as names survive the second run's
  // append.
  EXPECT_EQ(lire_fichier(cible_ / "File000000001.kob"), "000000001.kob");
}

TEST_F(Compactage, keeps_every_file_that_was_not_archived) {
  // A file that cannot be appended (a folder in its place) stays, with the backup it would need.
  facture("000000001", "20240105", {".fse", ".kob", ".kob.bak"});
  creer_dossiers(dossier_ / "File000000001.dre");
  // An archive that cannot be opened keeps the whole invoice.
  facture("000000002", "20240301", {".fse", ".kob.bak"});
  creer_dossiers(dossier_ / "Fact20240301.tar");
  ArchiverFactures(0, dossier_.chemin().c_str());

  // One file that fails does not hold back the others: the index, .fse and .kob of invoice 1 are
  // stored and deleted, while the .dre folder and the .kob.bak stay. For invoice 2 the archive
  // itself cannot be opened, so nothing of it is deleted, not even its backup.
  EXPECT_EQ(entrees_tar(dossier_ / "Fact20240105.tar"),
            (Noms{"File000000001.hif", "File000000001.fse", "File000000001.kob"}));
  EXPECT_EQ(contenu(dossier_.chemin()),
            (Noms{"Fact20240105.tar", "Fact20240301.tar", "File000000001.dre",
                  "File000000001.kob.bak", "File000000002.fse", "File000000002.hif",
                  "File000000002.kob.bak"}));
}

// A compaction stopped between two of its writes, at each of them in turn, is simulated by the
// state each stop leaves: some files appended (the archive on disk), some of them already
// deleted (the index always last). The next run ends with the archive and folder of a run never
// stopped: no entry twice, no file left behind.
TEST_F(Compactage, a_run_after_a_stop_at_any_write_gives_the_files_of_an_unstopped_run) {
  const Noms fichiers = {".fse", ".inf", ".kob"};
  facture("000000001", "20240105", fichiers);
  facture("000000002", "20240105", {".dre"});
  // This uninterrupted run provides the reference for names, archive size and folder content that
  // each interrupted run below must reach.
  ArchiverFactures(0, dossier_.chemin().c_str());
  // Entries in order and the archive's size: the same bytes but for the files' times.
  const Noms entrees_attendues = entrees_tar(dossier_ / "Fact20240105.tar");
  const std::size_t taille_attendue = lire_fichier(dossier_ / "Fact20240105.tar").size();
  const Noms dossier_attendu = contenu(dossier_.chemin());
  const Noms ordre = {"File000000001.hif", "File000000001.fse", "File000000001.inf",
                      "File000000001.kob"};
  // k files of invoice 1 appended, then d of them deleted (the index, first appended, last gone).
  for (std::size_t k = 1; k <= ordre.size(); ++k) {
    // Deletions start only once the whole invoice is appended, so d stays 0 for k = 1 to 3 and
    // goes from 0 to 3 for k = 4: seven states in all. d = 4 is left out, as the index would be
    // gone too and nothing of invoice 1 would remain to take up again.
    for (std::size_t d = 0; d < (k == ordre.size() ? k : 1); ++d) {
      SCOPED_TRACE("appended " + std::to_string(k) + ", deleted " + std::to_string(d));
      // The archive of the previous round has to go first, or the appends below would add to a
      // finished one. The two invoices are then written again, since the last run deleted them.
      std::filesystem::remove(dossier_ / "Fact20240105.tar");
      facture("000000001", "20240105", fichiers);
      facture("000000002", "20240105", {".dre"});
      const int32_t tar = Fichier_Ouvrir((dossier_ / "Fact20240105.tar").c_str(), 0, 1);
      for (std::size_t i = 0; i < k; ++i)
        ASSERT_EQ(Tar_AjouterFichier(tar, (dossier_ / ordre[i]).c_str()), 1);
      Fichier_Fermer(tar);
      // Deletes from the end of the list: with d = 2, .kob then .inf go, while .fse and the index
      // remain. Invoice 2 is untouched at the time of the stop, so the next run has to finish one
      // invoice and start another.
      for (std::size_t i = 0; i < d; ++i)
        std::filesystem::remove(dossier_ / ordre[ordre.size() - 1 - i]);
      ArchiverFactures(0, dossier_.chemin().c_str());
      EXPECT_EQ(entrees_tar(dossier_ / "Fact20240105.tar"), entrees_attendues);
      // Equal names alone would not show stray bytes left between or after entries; the size does.
      EXPECT_EQ(lire_fichier(dossier_ / "Fact20240105.tar").size(), taille_attendue);
      EXPECT_EQ(contenu(dossier_.chemin()), dossier_attendu);
    }
  }
}

// The folder compacted and the dated archive are never reached through a link: a back-up folder
// replaced by a link to another folder compacts nothing there, and an archive name that is a
// link to a file elsewhere is not appended to (the invoice stays).
TEST_F(Compactage, a_link_in_place_of_the_folder_or_of_an_archive_is_not_followed) {
  DossierTemporaire ailleurs;
  ecrire_fichier(ailleurs / "File000000001.hif", "[000000001]\r\nDate=20240105\r\n");
  ecrire_fichier(ailleurs / "File000000001.fse", "garde");
  const std::string lien = application_ / "FSEbak";
  std::filesystem::create_directory_symlink(ailleurs.chemin(), lien);
  // The folder is passed by the link's own name. The files behind it form a complete dated
  // invoice, so they would be compacted if the link were followed; the listing shows neither a new
  // archive nor a missing file.
  ArchiverFactures(0, lien.c_str());
  EXPECT_EQ(contenu(ailleurs.chemin()), (Noms{"File000000001.fse", "File000000001.hif"}));

  ecrire_fichier(cible_ / "victime", "intacte");
  // The link bears exactly the name that invoice 3's date leads to, so the compaction has to meet
  // it when it opens the archive.
  std::filesystem::create_symlink(cible_ / "victime", dossier_ / "Fact20240105.tar");
  facture("000000003", "20240105", {".fse"});
  ArchiverFactures(0, dossier_.chemin().c_str());
  EXPECT_EQ(lire_fichier(cible_ / "victime"), "intacte");
  EXPECT_TRUE(std::filesystem::exists(dossier_ / "File000000003.hif"));
  EXPECT_TRUE(std::filesystem::exists(dossier_ / "File000000003.fse"));
}

TEST_F(Compactage, appends_after_the_last_whole_entry_of_an_archive_cut_short) {
  // A compaction stopped in the middle of an append leaves a torn entry at the archive's end
  // (its file was kept); the next one must append where the whole entries end, or every entry
  // after the torn one would be read from the wrong place. A header whose checksum does not hold
  // is not known to be a tar writer's, and is kept.
  const std::string ancienne = entree_tar("File000000009.hif", "ancienne");
  ecrire_fichier(cible_ / "File000000010.fse", std::string(2000, 'x'));
  // A complete entry is made by the real append function, so the pieces cut from it below carry a
  // header whose checksum holds. The file has 2000 bytes, which leaves room to cut inside the
  // data.
  const int32_t tar = Fichier_Ouvrir((cible_ / "entier.tar").c_str(), 0, 1);
  ASSERT_EQ(Tar_AjouterFichier(tar, (cible_ / "File000000010.fse").c_str()), 1);
  Fichier_Fermer(tar);
  const std::string entiere = lire_fichier(cible_ / "entier.tar");
  // In the first case the header block is whole but only 600 of the 2000 data bytes follow; in the
  // second the 200 bytes do not even fill a header block. The zero blocks of the third mark the
  // end of a tar, so entries added behind them would be hidden from a reader that stops there. The
  // last ends in a header that is kept, as coupee is false.
  const struct {
    const char* cas;
    std::string fin;
    bool coupee;
  } cas[] = {
      {"data cut short", entiere.substr(0, kTailleBlocTar + 600), true},
      {"header cut short", entiere.substr(0, 200), true},
      {"end-of-archive blocks", std::string(2 * kTailleBlocTar, '\0'), true},
      {"a header no writer summed", entete_tar("File000000010.fse", 2000) + "xx", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    ecrire_fichier(dossier_ / "Fact20240105.tar", ancienne + c.fin);
    facture("000000001", "20240105", {".fse"});
    ArchiverFactures(0, dossier_.chemin().c_str());
    const std::string archive = lire_fichier(dossier_ / "Fact20240105.tar");
    if (!c.coupee) {
      // Only the old bytes are checked here: they must still stand, unchanged, at the start of the
      // file, whatever happens to the new invoice.
      EXPECT_EQ(archive.substr(0, ancienne.size() + c.fin.size()), ancienne + c.fin);
      continue;
    }
    // The torn File000000010.fse is no longer listed and the new entries follow the old whole one
    // directly. The extraction below also checks that the data lies where the new header says.
    EXPECT_EQ(entrees_tar(dossier_ / "Fact20240105.tar"),
              (Noms{"File000000009.hif", "File000000001.hif", "File000000001.fse"}));
    const int32_t slot = Fichier_Ouvrir((dossier_ / "Fact20240105.tar").c_str(), 1, 0);
    EXPECT_EQ(Tar_ExtraireFichier(cible_.chemin().c_str(), slot, "File000000001.fse"), 1);
    Fichier_Fermer(slot);
    EXPECT_EQ(lire_fichier(cible_ / "File000000001.fse"), "000000001.fse");
  }
}

// Batches follow the same rules as invoices, with a .hil index and a Lot prefix: the index is the
// first entry, and the .l__.bak is deleted without being archived.
TEST_F(Compactage, gathers_purged_batches_by_date) {
  ecrire_fichier(dossier_ / "File0123.hil", "[123]\r\nDate=20240611\r\n");
  ecrire_fichier(dossier_ / "File0123.lot", "lot");
  ecrire_fichier(dossier_ / "File0123.l__", "l");
  ecrire_fichier(dossier_ / "File0123.l__.bak", "b");
  EXPECT_EQ(ArchiverLots(0, dossier_.chemin().c_str()), 1);
  EXPECT_EQ(entrees_tar(dossier_ / "Lot20240611.tar"),
            (Noms{"File0123.hil", "File0123.lot", "File0123.l__"}));
  EXPECT_EQ(contenu(dossier_.chemin()), (Noms{"Lot20240611.tar"}));
}

TEST_F(Compactage, dated_archives_are_named_after_the_index_date_whatever_the_clock) {
  // The clock stands on another day, and another year, than every index.
  thelvane::test::HeureFixeUtc heure(1710165845);  // 2024-03-11 14:04:05
  // The time 23:59:59 on the last day of 2023 must still give Fact20231231.tar, with no shift to
  // the next day or year. The undated invoice goes to Fact.tar and does not borrow the clock's
  // date, 11 March 2024.
  facture("000000001", "20231231235959", {".fse"});
  facture("000000002", "", {".fse"});
  ecrire_fichier(dossier_ / "File0007.hil", "[007]\r\nDate=20240310\r\n");
  ArchiverFactures(0, dossier_.chemin().c_str());
  ArchiverLots(0, dossier_.chemin().c_str());
  EXPECT_EQ(contenu(dossier_.chemin()), (Noms{"Fact.tar", "Fact20231231.tar", "Lot20240310.tar"}));
}

// ---------------------------------------------------------------------------------------------
// tar.gz.

class ArchiveTgz : public Archives {
 protected:
  // Packs the files of dossier_ and answers the compressed bytes.
  std::string emballer(const Noms& noms) {
    // The calls must come in this order: open, add, compress, then read. Compresser answers the
    // size in bytes, which sizes the buffer Lire fills, and after the read the working file
    // targz.tmp must be gone. EXPECT is used because ASSERT can only stand in a function returning
    // void.
    EXPECT_EQ(ArchiveTgz_Ouvrir(dossier_.chemin().c_str()), 1);
    for (const std::string& nom : noms) EXPECT_EQ(ArchiveTgz_AjouterFichier(nom.c_str()), 1);
    const int64_t taille = ArchiveTgz_Compresser();
    EXPECT_GT(taille, 0);
    std::string octets(static_cast<std::size_t>(taille), '\0');
    EXPECT_EQ(ArchiveTgz_Lire(octets.data(), taille), 1);
    EXPECT_FALSE(existe(dossier_ / "targz.tmp"));
    return octets;
  }
};

TEST_F(ArchiveTgz, round_trip_including_a_content_far_larger_than_50_times_its_compressed_size) {
  // 4 MiB of the seven letters a to g repeated, which deflate shrinks enormously. The ASSERT below
  // makes sure the ratio really passes 50, without which the test would prove nothing about very
  // compressible contents.
  std::string grand(4 << 20, '\0');
  for (std::size_t i = 0; i < grand.size(); ++i) grand[i] = static_cast<char>('a' + i % 7);
  ecrire_fichier(dossier_ / "grand.bin", grand);
  ecrire_fichier(dossier_ / "petit.txt", "petit\n");
  const std::string octets = emballer({"petit.txt", "grand.bin"});
  ASSERT_GT(grand.size(), 50 * octets.size());

  ASSERT_EQ(ArchiveTgz_Extraire(cible_.chemin().c_str(), nullptr, octets.data(),
                                static_cast<int64_t>(octets.size())),
            1);
  EXPECT_EQ(lire_fichier(cible_ / "petit.txt"), "petit\n");
  EXPECT_EQ(lire_fichier(cible_ / "grand.bin"), grand);
  EXPECT_EQ(contenu(cible_.chemin()), (Noms{"grand.bin", "petit.txt"}));

  // The system's tar reads the packed bytes too.
  ecrire_fichier(dossier_ / "paquet.tgz", octets);
  // Made only after cible_ has been listed, as this subfolder would otherwise appear in that
  // comparison.
  const std::string systeme = cible_ / "systeme";
  creer_dossiers(systeme);
  ASSERT_EQ(tar_systeme({"-x", "-z", "-f", dossier_ / "paquet.tgz", "-C", systeme}), 0);
  EXPECT_EQ(lire_fichier(systeme + "/grand.bin"), grand);
}

TEST_F(ArchiveTgz, packs_nothing_without_an_open_archive_or_outside_its_folder) {
  // No archive has been opened yet, so there is nothing to add to.
  EXPECT_EQ(ArchiveTgz_AjouterFichier("x"), 0);
  ASSERT_EQ(ArchiveTgz_Ouvrir(dossier_.chemin().c_str()), 1);
  EXPECT_EQ(ArchiveTgz_AjouterFichier("absent"), 0);
  creer_dossiers(dossier_ / "sous");
  ecrire_fichier(dossier_ / "dehors.txt", "secret");
  // This path leads to a file that exists in dossier_ itself, so the refusal comes from the form
  // of the name and not from a missing file; the absolute path on the next line names the same
  // file.
  EXPECT_EQ(ArchiveTgz_AjouterFichier("sous/../dehors.txt"), 0);
  EXPECT_EQ(ArchiveTgz_AjouterFichier((dossier_ / "dehors.txt").c_str()), 0);
  EXPECT_EQ(ArchiveTgz_AjouterFichierSansRetour("absent"), 0);
  // The archive is open but all additions were refused, so there is nothing to compress and the
  // answer is 0, not the size of an empty archive.
  EXPECT_EQ(ArchiveTgz_Compresser(), 0);
}

TEST_F(ArchiveTgz, a_damaged_or_oversized_stream_extracts_nothing) {
  ecrire_fichier(dossier_ / "a.txt", std::string(3000, 'a'));
  ecrire_fichier(dossier_ / "b.txt", "b");
  // The small b.txt is packed ahead of the 3000-byte a.txt, so an extraction that wrote files as
  // it read them would leave b.txt behind when it failed later on.
  const std::string octets = emballer({"b.txt", "a.txt"});
  std::string abime = octets;
  // Flips four bits of the byte in the middle, which changes it whatever its value, while the
  // length stays the same.
  abime[abime.size() / 2] ^= 0x55;
  // Cutting 12 bytes takes away the 8-byte gzip trailer and the last 4 bytes of compressed data.
  // The cap of 2000 is below the 3000 bytes of a.txt alone. In the last case the stream itself is
  // good and only the name given for it, which holds a path, is refused.
  struct Cas {
    const char* quoi;
    std::string octets;
    const char* nom;
    uint64_t plafond;
  } cas[] = {
      {"truncated", octets.substr(0, octets.size() - 12), nullptr, 0},
      {"corrupted", abime, "paquet", 0},
      {"over the cap", octets, nullptr, 2000},
      {"name not bare", octets, "../paquet", 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    Archives_DefinirPlafondPourTests(c.plafond);
    EXPECT_EQ(ArchiveTgz_Extraire(cible_.chemin().c_str(), c.nom, c.octets.data(),
                                  static_cast<int64_t>(c.octets.size())),
              0);
    EXPECT_EQ(contenu(cible_.chemin()), Noms{});
  }
}

TEST_F(ArchiveTgz, a_hostile_archive_is_refused_whole) {
  const std::string bon = entree_tar("bon.txt", "ok");
  struct Cas {
    const char* quoi;
    std::string hostile;
  } cas[] = {
      {"absolute path", entree_tar("/tmp/dehors.txt", "mal")},
      {"parent folder", entree_tar("../dehors.txt", "mal")},
      {"symbolic link", entete_tar("lien", 0, '2', "/etc/passwd")},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    // The 1024 zero bytes are the two 512-byte blocks that end a tar, so the hostile entry is the
    // only reason left for a refusal.
    const std::string octets = thelvane::test::gzip(bon + c.hostile + std::string(1024, '\0'));
    EXPECT_EQ(ArchiveTgz_Extraire(cible_.chemin().c_str(), nullptr, octets.data(),
                                  static_cast<int64_t>(octets.size())),
              0);
    // bon.txt comes first in the archive, so an empty destination means the later entry was
    // examined before the first was written.
    EXPECT_EQ(contenu(cible_.chemin()), Noms{});
    EXPECT_FALSE(existe(application_ / "dehors.txt"));
  }
  // The same archive without the hostile entry goes through.
  const std::string octets = thelvane::test::gzip(bon + std::string(1024, '\0'));
  EXPECT_EQ(ArchiveTgz_Extraire(cible_.chemin().c_str(), "recu", octets.data(),
                                static_cast<int64_t>(octets.size())),
            1);
  EXPECT_EQ(contenu(cible_.chemin()), (Noms{"bon.txt"}));
}

// Refuses no name, so that the refusals in the pattern test come from the extraction's own check
// and not from the caller's function.
bool aucun_refus(const std::string&) { return false; }

// Every entry below the folder (folders included), by its relative path, sorted.
Noms arbre(const std::string& dossier) {
  // The order of a recursive directory iterator is unspecified, hence the sort: without it,
  // comparisons with a written list could fail by chance.
  Noms noms;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dossier))
    noms.push_back(std::filesystem::relative(e.path(), dossier).string());
  std::sort(noms.begin(), noms.end());
  return noms;
}

// A peer's archive lays files under the names it chose: a name holding a pattern character, in
// the file or in a folder of its path, refuses the whole archive before anything is written.
TEST_F(ArchiveTgz, a_peers_archive_with_a_pattern_in_a_name_is_refused_whole) {
  const std::string bon = entree_tar("bon.txt", "ok");
  // The folder exists beforehand so that "d/F[1].hif" is not refused for want of its parent; it is
  // also why the expected tree is "d" and not empty.
  std::filesystem::create_directory(cible_ / "d");
  for (const std::string& hostile :
       {entree_tar("File*.hif", "x"), entree_tar("[ab].par", "x"), entree_tar("a?.par", "x"),
        entree_tar("b].par", "x"), entree_tar("d/F[1].hif", "x"),
        entete_tar("e[1]/", 0, '5') + entree_tar("e[1]/a.par", "x")}) {
    // A tar entry starts with its name, so its first 16 bytes are enough to label the case.
    SCOPED_TRACE(hostile.substr(0, 16));
    const std::string octets = thelvane::test::gzip(bon + hostile + std::string(1024, '\0'));
    EXPECT_EQ(ArchiveTgz_ExtraireSauf(cible_.chemin().c_str(), "tmp", octets.data(),
                                      static_cast<int64_t>(octets.size()), aucun_refus),
              0);
    EXPECT_EQ(arbre(cible_.chemin()), Noms{"d"});
  }
  // The counterpart without a pattern, in the same folder d, must pass; otherwise the refusals
  // above might be due to the subfolder.
  const std::string octets = thelvane::test::gzip(bon + entree_tar("d/F1.hif", "x") +
                                                  std::string(1024, '\0'));
  EXPECT_EQ(ArchiveTgz_ExtraireSauf(cible_.chemin().c_str(), "tmp", octets.data(),
                                    static_cast<int64_t>(octets.size()), aucun_refus),
            1);
  EXPECT_EQ(lire_fichier(cible_ / "d/F1.hif"), "x");
}

// The function given to the walk captures nothing, so it reaches the list of names through this
// static. The list outlives a test and has to be cleared before use.
std::vector<std::string>& noms_vus() {
  static std::vector<std::string> noms;
  return noms;
}

TEST_F(ArchiveTgz, walks_entries_until_the_function_answers_non_zero) {
  const std::string octets = thelvane::test::gzip(entree_tar("un", "1") + entree_tar("deux", "2") + entree_tar("trois", "3"));
  noms_vus().clear();
  EXPECT_EQ(ArchiveTgz_Parcourir(cible_.chemin().c_str(), nullptr, octets.data(),
                                 static_cast<int64_t>(octets.size()),
                                 [](const char* nom) {
                                   noms_vus().emplace_back(nom);
                                   // Answers 0 for "un" and 1 for "deux", which ends the walk. The
                                   // entry that stopped it is already on disk, as the listing
                                   // below shows, while "trois" is neither announced nor written.
                                   return noms_vus().size() == 2 ? 1 : 0;
                                 }),
            1);
  EXPECT_EQ(noms_vus(), (Noms{"un", "deux"}));
  EXPECT_EQ(contenu(cible_.chemin()), (Noms{"deux", "un"}));
}

// ---------------------------------------------------------------------------------------------
// Zip.

// Writes a zip with the given entries through minizip; `lien` makes an entry a symbolic link
// made on Unix.
void zip_de(const std::string& chemin,
            const std::vector<std::pair<std::string, std::string>>& entrees,
            const std::string& lien = "") {
  zipFile zip = zipOpen64(chemin.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const auto& [nom, donnees] : entrees) {
    zip_fileinfo infos{};
    // The fields run from seconds to year and months count from 0, so this is 1 January 2024 at
    // 12:00.
    infos.tmz_date = {0, 0, 12, 1, 0, 2024};
    uLong fabrique = 0;
    if (nom == lien) {
      // Zip keeps Unix mode bits in the upper 16 bits of the external attributes. They mean that
      // only if the upper byte of the "made by" field says Unix, which is 3; both are needed for
      // the entry to count as a symbolic link, its data being the target.
      infos.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
      fabrique = 3 << 8;
    }
    // The negative window size asks zlib for raw deflate data without a zlib header, the form zip
    // entries hold.
    ASSERT_EQ(zipOpenNewFileInZip4_64(zip, nom.c_str(), &infos, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, fabrique, 0,
                                      0),
              ZIP_OK);
    zipWriteInFileInZip(zip, donnees.data(), static_cast<unsigned>(donnees.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

TEST_F(Archives, zip_round_trip_with_names_dates_and_additions_to_an_existing_zip) {
  creer_dossiers(dossier_ / "sous");
  ecrire_fichier(dossier_ / "a.txt", "alpha");
  ecrire_fichier(dossier_ / "sous/b.bin", std::string(40000, 'b'));
  // Zip dates advance in steps of two seconds. 1700000000 is 22:13:20 UTC on 14 November 2023, an
  // even second, so it can come back exactly in the st_mtime check below.
  utimbuf temps{1700000000, 1700000000};
  utime((dossier_ / "a.txt").c_str(), &temps);
  char lignes[3][kTailleLigneArchive] = {};
  std::snprintf(lignes[0], kTailleLigneArchive, "%s", (dossier_ / "a.txt").c_str());
  // A line holding only "-" adds no entry and is not an error: the archive is still created with
  // answer 0.
  std::snprintf(lignes[1], kTailleLigneArchive, "-");
  std::snprintf(lignes[2], kTailleLigneArchive, "%s", (dossier_ / "sous/b.bin").c_str());
  const std::string zip = dossier_ / "ordonnances.zip";
  ASSERT_EQ(Zip_CreerArchive(zip.c_str(), lignes, 3), 0);

  // The missing file now comes before c.txt, so the answer is that of c.txt, 0. The same list cut
  // to its first line, further down, ends on the missing file and answers -1.
  std::snprintf(lignes[0], kTailleLigneArchive, "%s", (dossier_ / "absent").c_str());
  ecrire_fichier(dossier_ / "c.txt", "gamma");
  std::snprintf(lignes[1], kTailleLigneArchive, "%s", (dossier_ / "c.txt").c_str());
  // A zip kept from others' eyes stays so once added to.
  ASSERT_EQ(chmod(zip.c_str(), 0600), 0);
  EXPECT_EQ(Zip_CreerArchive(zip.c_str(), lignes, 2), 0);  // the last entry decides
  struct stat droits {};
  ASSERT_EQ(stat(zip.c_str(), &droits), 0);
  EXPECT_EQ(droits.st_mode & 07777, 0600u);
  EXPECT_EQ(Zip_CreerArchive(zip.c_str(), lignes, 1), -1);

  const std::string prefixe = cible_.chemin() + "/";
  char liste[4][kTailleLigneArchive] = {};
  // Three entries: two from the first call and c.txt from the addition, the refused one leaving no
  // trace. b.bin was packed from the folder sous but comes out directly behind the prefix, so the
  // folder is not stored in its name.
  ASSERT_EQ(Zip_ExtraireListe(zip.c_str(), prefixe.c_str(), liste, 4), 3);
  EXPECT_EQ(Noms(std::begin(liste), std::begin(liste) + 3),
            (Noms{prefixe + "a.txt", prefixe + "b.bin", prefixe + "c.txt"}));
  EXPECT_EQ(lire_fichier(cible_ / "a.txt"), "alpha");
  EXPECT_EQ(lire_fichier(cible_ / "b.bin"), std::string(40000, 'b'));
  EXPECT_EQ(lire_fichier(cible_ / "c.txt"), "gamma");
  struct stat infos {};
  ASSERT_EQ(stat((cible_ / "a.txt").c_str(), &infos), 0);
  EXPECT_EQ(infos.st_mtime, 1700000000);
  // No working file remains beside the zip after three calls, one of them a failure.
  EXPECT_EQ(contenu(dossier_.chemin()), (Noms{"a.txt", "c.txt", "ordonnances.zip", "sous"}));
}

TEST_F(Archives, zip_entries_two_folders_deep_are_extracted_with_their_folders) {
  const std::string zip = dossier_ / "paquet.zip";
  // The zip has an entry for "un/" but none for "un/deux/", so the extraction has to create the
  // missing folder by itself.
  zip_de(zip, {{"un/", ""}, {"un/deux/trois.txt", "3"}});
  const std::string prefixe = cible_.chemin() + "/";
  EXPECT_EQ(Zip_ExtraireTout(zip.c_str(), prefixe.c_str()), 0);
  EXPECT_EQ(lire_fichier(cible_ / "un/deux/trois.txt"), "3");
  // Zip_ExtraireTout answers 0 on success and 1 on failure, here for a zip that does not exist.
  EXPECT_EQ(Zip_ExtraireTout((dossier_ / "absent.zip").c_str(), prefixe.c_str()), 1);
  EXPECT_EQ(Zip_ExtraireListe((dossier_ / "absent.zip").c_str(), prefixe.c_str(), nullptr, 0), 1);
}

TEST_F(Archives, a_hostile_zip_is_refused_whole) {
  struct Cas {
    const char* quoi;
    std::string nom;
    bool lien;
    uint64_t plafond;
  } cas[] = {
      {"absolute path", "/tmp/dehors.txt", false, 0},
      {"parent folder", "../dehors.txt", false, 0},
      {"parent folder inside", "a/../../dehors.txt", false, 0},
      {"symbolic link", "lien", true, 0},
      {"over the cap", "gros.txt", false, 10},
  };
  const std::string prefixe = cible_.chemin() + "/";
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    const std::string zip = dossier_ / "hostile.zip";
    // The same 11 bytes serve as file data and, in the link case, as the link's target. They
    // exceed the cap of 10 used in the last case, where the name is harmless and only the size is
    // at fault.
    zip_de(zip, {{"bon.txt", "ok"}, {c.nom, "/etc/passwd"}}, c.lien ? c.nom : "");
    Archives_DefinirPlafondPourTests(c.plafond);
    EXPECT_EQ(Zip_ExtraireTout(zip.c_str(), prefixe.c_str()), 1);
    EXPECT_EQ(contenu(cible_.chemin()), Noms{});
    EXPECT_FALSE(existe(dossier_ / "dehors.txt"));
  }
}

TEST_F(Archives, a_link_already_in_the_destination_never_carries_a_zip_entry_out_of_it) {
  const DossierTemporaire dehors;
  // The link is laid inside the destination before extraction, so the entry names themselves are
  // harmless: only the state of the disk could lead a write outside.
  ASSERT_EQ(symlink(dehors.chemin().c_str(), (cible_ / "sous").c_str()), 0);
  const std::string zip = dossier_ / "paquet.zip";
  const std::string prefixe = cible_.chemin() + "/";
  for (const auto& entrees : {std::vector<std::pair<std::string, std::string>>{{"sous/x.txt", "x"}},
                              {{"sous/d/", ""}, {"sous/d/x.txt", "x"}}}) {
    SCOPED_TRACE(entrees.front().first);
    zip_de(zip, entrees);
    // The answer is not checked, as the test only requires that nothing appears behind the link.
    // The second archive also has a folder entry, so creating folders is covered as well as
    // writing files.
    Zip_ExtraireTout(zip.c_str(), prefixe.c_str());
    EXPECT_EQ(contenu(dehors.chemin()), Noms{});
  }
}

TEST_F(Archives, an_extracted_entry_keeps_the_permission_bits_of_the_file_it_replaces) {
  // An entry takes the place of a truncated file: a file kept from others' eyes stays so, and
  // a new one is 0644 under the mask.
  const std::string zip = dossier_ / "paquet.zip";
  zip_de(zip, {{"z.txt", "zip"}, {"nz.txt", "zip"}});
  // This tar is passed without gzip: ArchiveTgz_Extraire takes plain tar bytes too.
  const std::string tar = entree_tar("t.txt", "tar") + entree_tar("nt.txt", "tar");
  ecrire_fichier(cible_ / "z.txt", "ancien");
  ecrire_fichier(cible_ / "t.txt", "ancien");
  ASSERT_EQ(chmod((cible_ / "z.txt").c_str(), 0600), 0);
  ASSERT_EQ(chmod((cible_ / "t.txt").c_str(), 0600), 0);
  EXPECT_EQ(Zip_ExtraireTout(zip.c_str(), (cible_.chemin() + "/").c_str()), 0);
  EXPECT_EQ(ArchiveTgz_Extraire(cible_.chemin().c_str(), nullptr, tar.data(),
                                static_cast<int64_t>(tar.size())),
            1);
  // The expected mode follows the mask of the process running the tests: 0644 under a mask of 022,
  // 0600 under 077.
  const mode_t nouveau = 0644 & ~thelvane::plateforme::masque_creation();
  const struct {
    const char* nom;
    mode_t droits;
  } cas[] = {{"z.txt", 0600}, {"t.txt", 0600}, {"nz.txt", nouveau}, {"nt.txt", nouveau}};
  for (const auto& c : cas) {
    struct stat s {};
    ASSERT_EQ(stat((cible_ / c.nom).c_str(), &s), 0) << c.nom;
    EXPECT_EQ(s.st_mode & 07777, c.droits) << c.nom;
  }
}

TEST_F(Archives, a_zip_entry_not_written_whole_leaves_the_file_it_replaces_as_it_was) {
  // A downloaded package replaces files of the application's folders: a full disk must not
  // leave one of them cut short.
  ecrire_fichier(cible_ / "a.txt", "ancien");
  const std::string zip = dossier_ / "paquet.zip";
  zip_de(zip, {{"a.txt", std::string(5000, 'n')}});
  const std::string prefixe = cible_.chemin() + "/";
  {
    // Files cannot grow beyond 1024 bytes while this object lives, so the 5000-byte entry fails
    // part way. The block ends the limit before the second extraction, which must succeed.
    const thelvane::test::TailleFichierLimitee disque_plein(1024);
    // 0 counts the files extracted: the failed entry is not reported, and the listing below shows
    // that no partial file was left next to the old one.
    EXPECT_EQ(Zip_ExtraireListe(zip.c_str(), prefixe.c_str(), nullptr, 0), 0);
  }
  EXPECT_EQ(lire_fichier(cible_ / "a.txt"), "ancien");
  EXPECT_EQ(contenu(cible_.chemin()), (Noms{"a.txt"}));

  char liste[1][kTailleLigneArchive] = {};
  EXPECT_EQ(Zip_ExtraireListe(zip.c_str(), prefixe.c_str(), liste, 1), 1);
  // Compared through EXPECT_TRUE, so that a failure does not print thousands of characters.
  EXPECT_TRUE(lire_fichier(cible_ / "a.txt") == std::string(5000, 'n'));
}

// ---------------------------------------------------------------------------------------------
// Archive filter dialog.

struct Scenario {
  // What the simulated user does: the boxes ticked, the dates typed (left alone if the first is
  // 0), the period chosen (null keeps the one offered) and the dialog's answer, 1 to confirm or 0
  // to cancel.
  int cases[2];
  uint32_t dates[2];
  const char* periode;
  int reponse;
};

// The executor receives only the dialog and its two other arguments, so the case being played is
// handed to it through this static.
Scenario& scenario() {
  static Scenario s;
  return s;
}

// Stands in for the real dialog: it checks the title and the period offered at opening, then plays
// the scenario on the dialog's fields and returns the user's answer.
int executer(int64_t, const char* titre, DialogueFiltre* dialogue) {
  EXPECT_STREQ(titre, "Critères de filtrage de l'archivage"_w1252.c_str());
  EXPECT_STREQ(dialogue->periode, "Deux semaines");
  const Scenario& s = scenario();
  for (int i = 0; i < 2; ++i) {
    if (s.cases[i] == 0) continue;
    dialogue->case_cochee[i] = 1;
    // Called after each tick, as a change of box would be, so that the dialog updates its other
    // fields.
    DialogueFiltre_SurChangement(dialogue, i);
  }
  // The dates are set after the ticks, because handling a change can put today's date in both of
  // them and would overwrite those of the scenario.
  if (s.dates[0] != 0) std::copy(std::begin(s.dates), std::end(s.dates), dialogue->dates);
  if (s.periode != nullptr) std::snprintf(dialogue->periode, sizeof dialogue->periode, "%s", s.periode);
  return s.reponse;
}

TEST_F(Archives, the_filter_dialog_answers_the_chosen_range) {
  thelvane::test::HeureFixeUtc heure(1710165845);  // 2024-03-11
  const auto precedent = DialogueFiltre_DefinirExecuteur(executer);
  // With the clock on 11 March 2024 the periods start 7, 14, 30, 61 and 91 days earlier; two
  // weeks, the one offered, gives 26 February because 2024 is a leap year. An unknown period or no
  // box ticked still answers 1, with a range of 0 to 0. A cancelled dialog answers 0 and its typed
  // dates are not kept.
  struct Cas {
    Scenario scenario;
    int resultat;
    uint32_t debut;
    uint32_t fin;
  } cas[] = {
      {{{1, 0}, {20240101, 20240131}, nullptr, 1}, 1, 20240101, 20240131},
      {{{0, 1}, {0, 0}, "Une semaine", 1}, 1, 20240304, 20240311},
      {{{0, 1}, {0, 0}, nullptr, 1}, 1, 20240226, 20240311},
      {{{0, 1}, {0, 0}, "Le mois dernier", 1}, 1, 20240210, 20240311},
      {{{0, 1}, {0, 0}, "Les deux derniers mois", 1}, 1, 20240110, 20240311},
      {{{0, 1}, {0, 0}, "Les trois derniers mois", 1}, 1, 20231211, 20240311},
      {{{0, 1}, {0, 0}, "Un siècle", 1}, 1, 0, 0},
      {{{0, 0}, {0, 0}, nullptr, 1}, 1, 0, 0},
      {{{1, 0}, {20240101, 20240131}, nullptr, 0}, 0, 0, 0},
  };
  for (const Cas& c : cas) {
    scenario() = c.scenario;
    // Both ends start at 1, so an expected 0 shows that the function wrote it and did not merely
    // leave the field alone.
    FiltreArchivage filtre{1, 1};
    EXPECT_EQ(DialogueFiltreArchivage(0, &filtre), c.resultat);
    EXPECT_EQ(filtre.debut, c.debut) << c.scenario.periode;
    EXPECT_EQ(filtre.fin, c.fin) << c.scenario.periode;
  }
  // The executor belongs to the whole process and is put back for the tests that follow. With it
  // back in place, the dialog answers 0.
  DialogueFiltre_DefinirExecuteur(precedent);
  FiltreArchivage filtre{1, 1};
  EXPECT_EQ(DialogueFiltreArchivage(0, &filtre), 0);
}

TEST_F(Archives, ticking_one_filter_box_unticks_the_other_and_dates_today_from_the_profile) {
  ecrire_fichier(application_ / "ThelvaneOSX.ini",
                 std::string("[") + "Paramètres"_w1252.c_str() + "]\r\nDate_du_jour=02/05/23\r\n");
  // The profile is reset again now that the file exists, so that the date is looked up in the new
  // content.
  Ini_ReinitialiserPourTests();
  DialogueFiltre d{};
  // Both boxes are ticked at first; the index passed names the one that has just changed, and that
  // one stays ticked while the other is cleared. The required fields follow it: the period for box
  // 1, the dates for box 0.
  d.case_cochee[0] = d.case_cochee[1] = 1;
  DialogueFiltre_SurChangement(&d, 1);
  EXPECT_EQ(d.case_cochee[0], 0);
  EXPECT_EQ(d.periode_obligatoire, 1);
  EXPECT_EQ(d.dates_obligatoires, 0);
  // The profile's 02/05/23 reads as day, month and two-digit year, so 2 May 2023. It replaces the
  // clock's date in both ends of the range.
  EXPECT_EQ(d.dates[0], 20230502u);
  EXPECT_EQ(d.dates[1], 20230502u);
  // Ticks box 0 again while box 1 is still on, to check the same exchange in the other direction.
  d.case_cochee[0] = 1;
  DialogueFiltre_SurChangement(&d, 0);
  EXPECT_EQ(d.case_cochee[1], 0);
  EXPECT_EQ(d.dates_obligatoires, 1);
  EXPECT_EQ(d.periode_obligatoire, 0);
}

}  // namespace
