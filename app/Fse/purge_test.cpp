/*
 * Exercises the purge on real files in a temporary application folder, with the working day pinned
 * so that each age is exact to the minute. A case writes small index files with their companion
 * files, sets the period, calls the purge, then looks at which directory holds each name. The
 * cases share the fixture's helpers, and the profile written through them is what carries the
 * settings to the purge. Beyond the age rule they cover refused links, names holding pattern
 * characters, a process killed half-way, the history caches and the hook-up to the batch commands.
 */
#include "purge.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cache_historique.h"
#include "commandes_lots.h"
#include "fenetres_texte.h"
#include "racine_lots_test.h"

namespace {

using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::RacineLots;

// The reference time of every case: Date_du_jour 15/06/26, that is 202606150000.
constexpr const char* kJour = "15/06/26";

struct Purge : RacineLots {
  void SetUp() override {
    // The base comes first: it points the application folder at this test's temporary one and
    // resets the profile engine, so a date written earlier would not reach this test's profile.
    RacineLots::SetUp();
    parametre("Date_du_jour", kJour);
  }
  // Written directly because parametre() targets the section given by Ini_SectionParametres(),
  // while the period is read from a section named here.
  void garder(const char* jours) {
    WritePrivateProfileString("KORUM-Orbile", "Garder_pendant", jours, Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
  // The suffix joins the name without a separator, so the back-up of ".../FSE" is its sibling
  // ".../FSEbak", not a folder inside it.
  std::string bak() const { return fse() + "bak"; }
  // An invoice's index with its section's keys, and its image and data file.
  void facture(const std::string& dossier, const std::string& id, const std::string& cles) {
    // The section name must equal the id in the file name. `cles` follows as raw text, so it may
    // open further sections of its own.
    ecrire_fichier(dossier + "/File" + id + ".hif", "[" + id + "]\r\n" + cles);
    ecrire_fichier(dossier + "/File" + id + ".inf", "image");
    ecrire_fichier(dossier + "/File" + id + ".kob", "donnees");
  }
  // True needs all three files; false says only that at least one is missing.
  bool complete_dans(const std::string& dossier, const std::string& id) {
    for (const char* e : {".hif", ".inf", ".kob"})
      if (!existe(dossier + "/File" + id + e)) return false;
    return true;
  }
};

// Holds no Date, and ends with a line break, so each case can append its own date or further keys
// to the same section.
constexpr const char* kEnvoyeeAcquittee = "RegroupFSE=1\r\nEnvoiFSE=202605010000\r\nErreurFSE=0\r\n";

TEST_F(Purge, moves_finished_invoices_older_than_the_period_and_keeps_the_others) {
  struct Cas {
    const char* nom;
    std::string cles;
    const char* sans_retour;
    bool epuree;
  };
  // Opens a new section, so it has to come after Date: a key appended behind it would land in
  // [Remboursement] instead of the invoice's section.
  const std::string tp = "[Remboursement]\r\nTiers_payant_partie_obligatoire=O\r\n";
  // With 30 days the limit is 30 x 1440 = 43200 minutes before 202606150000. 202605160000 is
  // exactly 43200 old and stays, 202605152359 is 43201 old and goes. The cases that stay for
  // another reason are dated far past the limit, so age cannot be what keeps them.
  const std::vector<Cas> cas = {
      {"sent and acknowledged 31 days ago", std::string(kEnvoyeeAcquittee) + "Date=202605150000\r\n", "O", true},
      {"exactly 30 x 1440 minutes old", std::string(kEnvoyeeAcquittee) + "Date=202605160000\r\n", "O", false},
      {"one minute more", std::string(kEnvoyeeAcquittee) + "Date=202605152359\r\n", "O", true},
      {"no answer", "RegroupFSE=1\r\nEnvoiFSE=1\r\nErreurFSE=\r\nDate=202601010000\r\n", "O", false},
      {"not sent", "RegroupFSE=1\r\nErreurFSE=0\r\nDate=202601010000\r\n", "O", false},
      {"DRE part unanswered", std::string(kEnvoyeeAcquittee) + "RegroupDRE=2\r\nEnvoiDRE=1\r\nDate=202601010000\r\n", "O", false},
      {"without Date", kEnvoyeeAcquittee, "O", false},
      {"third party paid by AO+AC", std::string(kEnvoyeeAcquittee) + "Date=202601010000\r\n" + tp +
                                        "[Tarification]\r\nMode_paiement=AO+AC\r\n", "N", true},
      {"third party unpaid", std::string(kEnvoyeeAcquittee) + "Date=202601010000\r\n" + tp, "N", false},
      {"third party unpaid, purge without return", std::string(kEnvoyeeAcquittee) + "Date=202601010000\r\n" + tp, "O", true},
  };
  garder("30");
  for (std::size_t i = 0; i < cas.size(); ++i) {
    SCOPED_TRACE(cas[i].nom);
    parametre("Epurer_sans_retour", cas[i].sans_retour);
    // Ten cases give 000000100 to 000000109, nine characters each; an eleventh would yield a
    // ten-character id.
    const std::string id = "00000010" + std::to_string(i);
    facture(fse(), id, cas[i].cles);
    // Each call sweeps the whole directory, including invoices kept by earlier cases. The last
    // one, run with "O", thus also takes 000000108, which "N" had held back; only the current id
    // is checked.
    EXPECT_EQ(Historique_Epurer(0, fse().c_str(), "hif", 0), 0);
    EXPECT_EQ(complete_dans(bak(), id), cas[i].epuree);
    EXPECT_EQ(complete_dans(fse(), id), !cas[i].epuree);
  }
  struct stat s{};
  // Asserted, because a failed stat would leave the zeroed mode, which passes the permission check
  // below.
  ASSERT_EQ(::stat(bak().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 077, 0u) << "the back-up directory holds invoices: 0700";
}

// The period is set to 30 so that the 91-day floor is what decides: 40 days exceeds 30 but not 91,
// 93 exceeds both.
TEST_F(Purge, the_clean_up_of_a_backup_directory_keeps_91_days_whatever_the_period) {
  garder("30");
  creer_dossiers(bak());
  facture(bak(), "000000201", std::string(kEnvoyeeAcquittee) + "Date=202605060000\r\n");  // 40 days
  facture(bak(), "000000202", std::string(kEnvoyeeAcquittee) + "Date=202603140000\r\n");  // 93 days
  // Same age as 000000201, but in the working directory, where the 30 days apply as set: it moves.
  facture(fse(), "000000203", std::string(kEnvoyeeAcquittee) + "Date=202605060000\r\n");
  EXPECT_EQ(Historique_Epurer(0, bak().c_str(), "hif", 1), 0);
  EXPECT_TRUE(complete_dans(bak(), "000000201"));
  EXPECT_FALSE(existe(bak() + "/File000000202.hif"));
  EXPECT_FALSE(existe(bak() + "/File000000202.kob"));
  EXPECT_FALSE(existe(bak() + "bak")) << "deleting makes no back-up of the back-up";
  EXPECT_EQ(Historique_Epurer(0, fse().c_str(), "hif", 0), 0);
  EXPECT_TRUE(complete_dans(bak(), "000000203"));
}

TEST_F(Purge, lots_and_attachments_follow_their_own_keys_and_periods) {
  garder("30");
  ecrire_fichier(hil("001"), "[001]\r\nEnvoi=1\r\nErreur=0\r\nDate=202601010000\r\n");
  // No Erreur key, so the lot counts as unanswered and stays although it is well past 30 days.
  ecrire_fichier(hil("002"), "[002]\r\nEnvoi=1\r\nDate=202601010000\r\n");
  EXPECT_EQ(Historique_Epurer(0, lots().c_str(), "hil", 0), 0);
  EXPECT_TRUE(existe(lots() + "bak/File0001.hil"));
  EXPECT_TRUE(existe(hil("002")));

  const std::string pj = racine / "PJ";
  creer_dossiers(pj);
  // Longer than the 30 days set above, so an attachment dated between the two limits shows which
  // period was used.
  WritePrivateProfileString("SCOR", "Garder_pendant", "200", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  ecrire_fichier(pj + "/P-123456789.his", "[123456789]\r\nEnvoi=1\r\nErreur=0\r\nDate=202601010000\r\nDans=LOT1\r\n");
  // 410 days old, past the 200. Its Dans value ties it to E-LOT2.xml and LOT2.zip, which must
  // follow the index although their names do not share its stem.
  ecrire_fichier(pj + "/P-223456789.his", "[223456789]\r\nEnvoi=1\r\nErreur=0\r\nDate=202505010000\r\nDans=LOT2\r\n");
  ecrire_fichier(pj + "/P-223456789.pdf", "%PDF");
  ecrire_fichier(pj + "/E-LOT2.xml", "<x/>");
  ecrire_fichier(pj + "/LOT2.zip", "PK");
  EXPECT_EQ(Historique_Epurer(0, pj.c_str(), "his", 0), 0);
  EXPECT_TRUE(existe(pj + "/P-123456789.his")) << "166 days: kept by the attachments' 200";
  for (const char* f : {"/P-223456789.his", "/P-223456789.pdf", "/E-LOT2.xml", "/LOT2.zip"}) {
    EXPECT_TRUE(existe(pj + "bak" + f)) << f;
    EXPECT_FALSE(existe(pj + f)) << f;
  }
  EXPECT_EQ(Historique_Epurer(0, pj.c_str(), "hifx", 0), 1) << "a kind of more than 3 characters";
  // A missing directory returns 0, unlike a refused one.
  EXPECT_EQ(Historique_Epurer(0, (racine / "absent").c_str(), "hif", 0), 0);
}

// No period is set and the indexes carry no Date: here the extensions of the companion files
// decide, not age.
TEST_F(Purge, acknowledged_invoices_move_once_both_parts_are_finished) {
  facture(fse(), "000000301", kEnvoyeeAcquittee);
  ecrire_fichier(fse() + "/File000000301.f__", "fse");
  // Expected in neither directory afterwards: this copy is deleted, not moved.
  ecrire_fichier(fse() + "/File000000301.kob.bak", "copie");
  facture(fse(), "000000302", kEnvoyeeAcquittee);
  ecrire_fichier(fse() + "/File000000302.f__", "fse");
  // An unfinished second part holds back the whole invoice, even though its .f__ is there.
  ecrire_fichier(fse() + "/File000000302.dr_", "dre en lot");
  facture(fse(), "000000303", kEnvoyeeAcquittee);
  ecrire_fichier(fse() + "/File000000303.d__", "dre");
  ecrire_fichier(fse() + "/File000000303.f__", "fse");
  EXPECT_EQ(Historique_EpurerFacturesAcquittees(), 0);
  EXPECT_TRUE(complete_dans(bak(), "000000301"));
  EXPECT_TRUE(existe(bak() + "/File000000301.f__"));
  EXPECT_FALSE(existe(fse() + "/File000000301.kob.bak"));
  EXPECT_FALSE(existe(bak() + "/File000000301.kob.bak"));
  EXPECT_TRUE(existe(fse() + "/File000000302.f__")) << "its DRE is still in a lot";
  EXPECT_TRUE(complete_dans(fse(), "000000302"));
  for (const char* e : {".d__", ".f__", ".hif"}) EXPECT_TRUE(existe(bak() + "/File000000303" + e)) << e;

  // Both lots have an empty section, so only .l__ against .lo_ separates the one that moves from
  // the one that stays.
  ecrire_fichier(lots() + "/File0007.l__", "lot");
  ecrire_fichier(hil("007"), "[007]\r\n");
  ecrire_fichier(lots() + "/File0008.lo_", "lot");
  ecrire_fichier(hil("008"), "[008]\r\n");
  EXPECT_EQ(Historique_EpurerLotsAcquittes(), 0);
  EXPECT_TRUE(existe(lots() + "bak/File0007.l__"));
  EXPECT_TRUE(existe(lots() + "bak/File0007.hil"));
  EXPECT_TRUE(existe(hil("008")));
}

// An index whose name holds a pattern character (laid in the folder by a peer) is an entry like
// any other, its files taken by their exact names: the old finished "File*.hif" goes alone, and
// the other invoices, unsent or not yet due, stay where they are, moved or cleaned.
TEST_F(Purge, an_index_named_with_a_pattern_takes_no_other_file_with_it) {
  garder("30");
  // Made beforehand because the directory iteration below throws on a missing folder, and it runs
  // before the first purge.
  creer_dossiers(bak());
  // Each index under the section of its key: the 9 characters after "File".
  for (const std::string nom : {"File*.hif", "File?????????.hif", "File[0]*.hif"}) {
    SCOPED_TRACE(nom);
    // Drops the 4 characters of "File" and the 4 of ".hif": "File*.hif" gives section "*",
    // "File[0]*.hif" gives "[0]*". Read as patterns, all three names would match the nine-digit
    // ids below.
    const std::string hostile = "[" + nom.substr(4, nom.size() - 8) + "]\r\n" +
                                kEnvoyeeAcquittee + "Date=199801010000\r\n";
    for (const bool definitif : {false, true}) {
      // Both folders are emptied for each pass; otherwise an index moved by the previous pass
      // would still be in the back-up directory and upset the check after a deletion.
      for (const std::string& d : {fse(), bak()})
        for (const auto& e : std::filesystem::directory_iterator(d)) std::filesystem::remove(e.path());
      const std::string dossier = definitif ? bak() : fse();
      facture(dossier, "000000401", "RegroupFSE=1\r\nDate=199801010000\r\n");  // not sent
      // Sent and acknowledged but only 5 days old, so neither 30 nor 91 days releases it.
      facture(dossier, "000000402", std::string(kEnvoyeeAcquittee) + "Date=202606100000\r\n");
      ecrire_fichier(dossier + "/" + nom, hostile);
      EXPECT_EQ(Historique_Epurer(0, dossier.c_str(), "hif", definitif ? 1 : 0), 0);
      EXPECT_FALSE(existe(dossier + "/" + nom));
      EXPECT_EQ(existe(bak() + "/" + nom), !definitif);
      for (const char* id : {"000000401", "000000402"}) {
        EXPECT_TRUE(complete_dans(dossier, id)) << id;
        // Skipped for the clean-up, where the back-up directory is itself the folder that must
        // keep them.
        if (!definitif) EXPECT_FALSE(existe(bak() + "/File" + std::string(id) + ".hif")) << id;
      }
    }
  }
}

// A back-up directory replaced by a link to another folder is refused: its clean-up deletes
// nothing there, the purge moves nothing there.
TEST_F(Purge, a_backup_directory_that_is_a_link_is_refused) {
  const std::string dehors = racine / "dehors";
  creer_dossiers(dehors);
  // Old and finished, so it would be deleted if the clean-up followed the link.
  facture(dehors, "000000501", std::string(kEnvoyeeAcquittee) + "Date=199801010000\r\n");
  facture(fse(), "000000502", std::string(kEnvoyeeAcquittee) + "Date=199801010000\r\n");
  // The back-up directory must not exist yet, or symlink fails; no purge has run in this test.
  ASSERT_EQ(::symlink(dehors.c_str(), bak().c_str()), 0);
  // The link is met first as the directory to clean, then as the destination of a move; both calls
  // must refuse it.
  EXPECT_EQ(Historique_Epurer(0, bak().c_str(), "hif", 1), 1);
  EXPECT_EQ(Historique_Epurer(0, fse().c_str(), "hif", 0), 1);
  EXPECT_TRUE(complete_dans(dehors, "000000501"));
  EXPECT_TRUE(complete_dans(fse(), "000000502"));
  EXPECT_FALSE(existe(dehors + "/File000000502.hif"));
}

// A station killed at any moment of a purge leaves every file of every invoice in the working
// directory or in the back-up directory.
TEST_F(Purge, a_purge_killed_at_any_moment_loses_no_invoice) {
  garder("30");
  constexpr int kFactures = 120;
  // Pads to nine digits: 7 becomes "000000007".
  auto id_de = [](int i) {
    std::string n = std::to_string(i);
    return std::string(9 - n.size(), '0') + n;
  };
  for (int i = 0; i < kFactures; ++i)
    facture(fse(), id_de(i), std::string(kEnvoyeeAcquittee) + "Date=202601010000\r\n");
  for (int seuil : {1, 40, 90}) {
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    // The child ends with _exit: returning would run the rest of the test and the fixture's
    // teardown in a second process, on the folder the parent is still checking.
    if (enfant == 0) {
      Historique_Epurer(0, fse().c_str(), "hif", 0);
      ::_exit(0);
    }
    // Killed once `seuil` invoices have reached the back-up directory (or when it is done).
    bool fini = false;
    // Until the child creates the back-up directory the list is simply empty, so polling can start
    // at once.
    while (!fini && thelvane::fse::lister_noms(bak(), "*.hif").size() < static_cast<std::size_t>(seuil)) {
      // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended; that
      // call also reaps it, hence the flag.
      fini = ::waitpid(enfant, nullptr, WNOHANG) == enfant;
      ::usleep(200);
    }
    // Only our own child, and only while it is not reaped.
    if (!fini) {
      ::kill(enfant, SIGKILL);
      ::waitpid(enfant, nullptr, 0);
    }
    // On either path the child has been reaped by now, so nothing moves while the files are
    // checked. A file present in both directories is accepted.
    for (int i = 0; i < kFactures; ++i) {
      const std::string id = id_de(i);
      for (const char* e : {".hif", ".inf", ".kob"}) {
        const std::string nom = "/File" + id + e;
        EXPECT_TRUE(existe(fse() + nom) || existe(bak() + nom)) << nom << " after " << seuil;
      }
    }
    // The next purge finishes the work.
    for (int i = 0; i < kFactures; ++i)
      if (existe(bak() + "/File" + id_de(i) + ".hif") && existe(fse() + "/File" + id_de(i) + ".hif"))
        ADD_FAILURE() << id_de(i) << " in both directories";
    // Puts everything back for the next threshold. Cutting the length of the back-up path from the
    // full path leaves "/<name>", ready to append to the working directory.
    for (const std::string& f : thelvane::fse::lister_noms(bak(), "*"))
      std::rename(f.c_str(), (fse() + f.substr(bak().size())).c_str());
  }
}

// The caches follow the move: the purged entry leaves the directory's cache for the back-up
// directory's, the others stay where they were.
TEST_F(Purge, the_history_caches_follow_each_moved_entry) {
  EcrivainsHistorique e;
  e.ligne = [](int64_t f, const char* cle, const char*) {
    Fen_AjouterChaine(f, cle);
    Fen_AjouterChaine(f, " ligne\n");
  };
  e.liste = [](int64_t, const char*, const char*, char*, int32_t) { return int32_t{0}; };
  Cache_DefinirEcrivains(e);
  garder("30");
  creer_dossiers(bak());
  ASSERT_EQ(Cache_Creer(fse().c_str()), 0);
  ASSERT_EQ(Cache_Creer(bak().c_str()), 0);
  // Already in the back-up cache before the purge, to show that moved entries join the existing
  // ones and do not replace them.
  facture(bak(), "000000009", kEnvoyeeAcquittee);
  Cache_AjouterEntree(bak().c_str(), (bak() + "/File000000009.hif").c_str(), "000000009");
  for (const char* id : {"000000401", "000000402", "000000403"}) {
    // The ninth character tells the ids apart: 000000402 is dated 14 days back and stays, the
    // other two are past the 30 days.
    const bool vieille = id[8] != '2';
    facture(fse(), id, std::string(kEnvoyeeAcquittee) + (vieille ? "Date=202601010000\r\n" : "Date=202606010000\r\n"));
    Cache_AjouterEntree(fse().c_str(), (fse() + "/File" + id + ".hif").c_str(), id);
  }
  ASSERT_EQ(Historique_Epurer(0, fse().c_str(), "hif", 0), 0);
  // Loads a directory's cache into a text window and reads it back line by line, closing the
  // window so that the next call starts afresh.
  auto lignes = [](const std::string& dossier) {
    Fen_Ouvrir(55);
    Cache_Charger(55, dossier.c_str());
    std::vector<std::string> l;
    for (int32_t i = 0; i < Fen_NombreLignes(55); ++i) {
      char t[256] = {};
      Fen_LireLigne(55, i, t, sizeof t);
      // Drops empty lines, such as one the final line break may leave.
      if (t[0] != '\0') l.emplace_back(t);
    }
    Fen_Fermer(55);
    return l;
  };
  EXPECT_EQ(lignes(fse()), (std::vector<std::string>{"000000402 ligne"}));
  // The comparison covers order too: the entry already there, then the moved ones by ascending id.
  EXPECT_EQ(lignes(bak()), (std::vector<std::string>{"000000009 ligne", "000000401 ligne",
                                                     "000000403 ligne"}));
}

TEST_F(Purge, is_installed_into_the_batch_commands) {
  // Starts from an empty set of services, so that whatever is found afterwards was put there by
  // Purge_Installer. The second call collects that set and restores the previous one before the
  // checks, so a failure leaves nothing behind.
  const ServicesCommandesLots avant = CommandesLots_DefinirServices(ServicesCommandesLots{});
  Purge_Installer();
  const ServicesCommandesLots s = CommandesLots_DefinirServices(avant);
  EXPECT_EQ(s.Purge_Fichiers, &Historique_Epurer);
  EXPECT_NE(s.Purge_FacturesAcquittees, nullptr);
  EXPECT_NE(s.Purge_LotsAcquittes, nullptr);
}

}  // namespace
