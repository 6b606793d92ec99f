// The modifications file: its load with the referential (absent, set aside, faulty) and its
// save, which never leaves the folder without a current file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "controles_python_test.h"
#include "lignes_modifications.h"
#include "norme_test.h"
#include "referentiel.h"
#include "referentiel_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::lire_fichier;
using vod::test::TraceCapturee;
using namespace vod::test::referentiel;

// One call loads the reference file and then the modifications file, so the status returned here
// is also the one the faults of modrefv2.vod produce. The version "1000" is what the header of the
// modifications file is compared with.
uint16_t charger(Referentiel& r, const Dossiers& d) {
  return r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000");
}

// The names in the modifications folder.
std::vector<std::string> noms(const Dossiers& d) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(d.modifications())) n.push_back(e.path().filename().string());
  // directory_iterator gives the names in no fixed order. Sorted, the backup comes first,
  // "modifv2~.vod" before "modrefv2.vod", which is the order the expected lists are written in.
  std::sort(n.begin(), n.end());
  return n;
}

// The python3 check of a saved file: "OK <rows>".
std::string verifie(const std::string& chemin) {
  std::string sortie;
  // A failed check shows the script's own output in the test report. The output keeps its final
  // newline, hence "OK 12\n" in the comparisons.
  EXPECT_EQ(vod::test::python3({vod::test::script_controles(), "modifications", chemin}, sortie), 0) << sortie;
  return sortie;
}

TEST(Modifications, an_absent_file_gives_nine_empty_tables_and_a_first_save_without_backup) {
  Dossiers d;
  d.ecrireReference(norme());
  {
    Referentiel r;
    ASSERT_EQ(charger(r, d), vod::VOD_OK);
    // The 67 tables include the nine modification tables: an absent file still adds an empty table
    // for each id from 35 to 43, so the total is the same as with a file.
    EXPECT_EQ(r.nombreTables(), 67);
    for (unsigned short id = 35; id <= 43; ++id) {
      ASSERT_NE(r.table(id), nullptr);
      EXPECT_EQ(r.table(id)->nombreLignes(), 0u);
    }
    ASSERT_EQ(r.sauvegarderModifications(), vod::VOD_OK);
    Date aujourdhui;
    Referentiel::lireDateSysteme(aujourdhui);
    EXPECT_STREQ(r.entete().dateDerniereModification.lireValeur(), aujourdhui.lireValeur());
  }
  // With no current file there were no bytes to put in a backup, and the temporary became
  // modrefv2.vod by the rename, so a single name is left.
  EXPECT_EQ(noms(d), std::vector<std::string>{"modrefv2.vod"});
  EXPECT_EQ(verifie(d.courant()), "OK 0\n");
  // The empty save loads back.
  Referentiel r;
  EXPECT_EQ(charger(r, d), vod::VOD_OK);
  EXPECT_EQ(r.nombreTables(), 67);
}

TEST(Modifications, a_save_writes_the_rows_back_and_two_saves_keep_the_first_as_backup) {
  Dossiers d;
  d.ecrireReference(norme());
  const std::string original = modifications();
  d.ecrireModifications(original);
  std::string premier;
  {
    Referentiel r;
    ASSERT_EQ(charger(r, d), vod::VOD_OK);
    ASSERT_EQ(r.sauvegarderModifications(), vod::VOD_OK);
    premier = lire_fichier(d.courant());
    EXPECT_EQ(verifie(d.courant()), "OK 12\n");
    // The same bytes but the CRC and the date of the save.
    ASSERT_EQ(premier.size(), original.size());
    // The CRC takes offsets 0 to 3 and the date of the save the 8 bytes at offsets 29 to 36. The
    // comparison therefore covers 4 to 28, then everything from 37 on.
    EXPECT_EQ(premier.substr(4, 25), original.substr(4, 25));
    EXPECT_EQ(premier.substr(37), original.substr(37));
    EXPECT_EQ(lire_fichier(d.sauvegarde()), original);
    // A row added in memory is written by the next save.
    r.table(39)->lignes().push_back(std::make_unique<ModificationSeuil>());
    // The cast to a reference throws if the row is of another type, so a wrong table number fails
    // the test instead of writing into a foreign row.
    auto& seuil = dynamic_cast<ModificationSeuil&>(*r.table(39)->lignes().back());
    seuil.positionSeuil = 3;
    seuil.dateEffet = Date(2024, 5, 1);
    seuil.nouveauSeuil = 99.5;
    ASSERT_EQ(r.sauvegarderModifications(), vod::VOD_OK);
  }
  // One generation is kept: the second save replaces the backup, which now holds the first save's
  // bytes and no longer the original's.
  EXPECT_EQ(lire_fichier(d.sauvegarde()), premier);
  EXPECT_EQ(verifie(d.courant()), "OK 13\n");
  EXPECT_EQ(noms(d), (std::vector<std::string>{"modifv2~.vod", "modrefv2.vod"}));
  Referentiel r;
  ASSERT_EQ(charger(r, d), vod::VOD_OK);
  // Table 39 held two rows in the fixture, so the added one is the third, at index 2. The total
  // checked above went from 12 to 13 for the same reason.
  ASSERT_EQ(r.table(39)->nombreLignes(), 3u);
  const auto& lu = dynamic_cast<const ModificationSeuil&>(*r.table(39)->ligne(2));
  EXPECT_EQ(lu.positionSeuil, 3);
  EXPECT_DOUBLE_EQ(lu.nouveauSeuil, 99.5);
}

TEST(Modifications, a_comment_holding_a_carriage_return_saves_a_file_that_loads_back) {
  // The header's comment ends at its carriage return: what follows one inside the comment would
  // be taken for the tables, and the whole referential would no longer load.
  const struct {
    // In the second case the literal is split after \x1A because a hexadecimal escape takes all
    // the hexadecimal digits that follow: unsplit, the digits of "035" would become part of the
    // escape.
    const char* commentaire;
    const char* relu;
  } cas[] = {
      {"ligne 1\rligne 2", "ligne 1"},
      {"\r\n\x1A" "035", ""},
      {"fin\r", "fin"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.commentaire);
    Dossiers d;
    d.ecrireReference(norme());
    d.ecrireModifications(modifications());
    // Row counts before the save, indexed by id - 35: table 35 is at 0 and table 43 at 8.
    uint64_t lignes[9] = {};
    {
      Referentiel r;
      ASSERT_EQ(charger(r, d), vod::VOD_OK);
      for (unsigned short id = 35; id <= 43; ++id) lignes[id - 35] = r.table(id)->nombreLignes();
      r.entete().commentaire = std::string(c.commentaire);
      ASSERT_EQ(r.sauvegarderModifications(), vod::VOD_OK);
    }
    EXPECT_EQ(verifie(d.courant()), "OK 12\n");
    Referentiel r;
    ASSERT_EQ(charger(r, d), vod::VOD_OK);
    EXPECT_EQ(r.entete().commentaire.value_or("(absent)"), c.relu);
    for (unsigned short id = 35; id <= 43; ++id) EXPECT_EQ(r.table(id)->nombreLignes(), lignes[id - 35]) << id;
  }
}

// One altered modifications file and what its load must give: the status, and a piece of text the
// trace must contain. A null message skips the trace check.
struct CasModifications {
  const char* nom;
  vodbin::Defauts defauts;
  uint16_t statut;
  const char* message;
};

TEST(Modifications, faults_of_the_modifications_file_give_their_statuses) {
  // Takes a small function that sets the fields of a default Defauts and returns the result, so
  // each case below can state its fault in place.
  auto defaut = [](auto regler) {
    vodbin::Defauts d;
    regler(d);
    return d;
  };
  // Size of the file without a fault; taille - 1 is the offset of its last byte.
  const std::size_t taille = modifications().size();
  const CasModifications cas[] = {
      {"eight tables", defaut([](auto& d) { d.sans = {"043"}; }), vod::VOD_ERR_NOMBRE_TABLES_MODIFICATIONS,
       "ERREUR: nombre de tables trouvees inferieur au nombre attendu"},
      {"CRC text", defaut([](auto& d) { d.inverser = 1; }), vod::VOD_ERR_CRC_MODIFICATIONS,
       "different du CRC calcule"},
      {"last byte", defaut([&](auto& d) { d.inverser = taille - 1; }), vod::VOD_ERR_CRC_MODIFICATIONS,
       "different du CRC calcule"},
      {"table 034", defaut([](auto& d) { d.ajouter = {"034"}; }), vod::VOD_OK,
       "WARNING: identifiant de table inconnu, table ignoree"},
      {"a table twice", defaut([](auto& d) { d.doubler = {"037"}; }), vod::VOD_ERR_ENTETE_MODIFICATIONS,
       "ERREUR : table deja chargee"},
      {"bad name", defaut([](auto& d) { d.entete = {{"FICHIER", "modrefv3.vod"}}; }),
       vod::VOD_ERR_ENTETE_MODIFICATIONS, "ERREUR : nom de fichier incorrect"},
      {"another version", defaut([](auto& d) { d.entete = {{"VERSION", "0999"}}; }), vod::VOD_OK,
       "autre version du referentiel"},
  };
  for (const CasModifications& c : cas) {
    SCOPED_TRACE(c.nom);
    Dossiers d;
    d.ecrireReference(norme());
    d.ecrireModifications(modifications(c.defauts));
    // Must exist before the load, whose messages it captures. A new one for each case keeps the
    // message of an earlier case from satisfying a later one.
    TraceCapturee trace;
    Referentiel r;
    EXPECT_EQ(charger(r, d), c.statut);
    if (c.message != nullptr) {
      EXPECT_TRUE(trace.contient(c.message)) << c.message;
    }
    // An unknown table is skipped without being counted, and a file of another version is replaced
    // by nine empty tables: both loads end on the usual 67.
    if (c.statut == vod::VOD_OK) {
      EXPECT_EQ(r.nombreTables(), 67);
    }
  }
  // A row refused is reported as the row's status plus one.
  Dossiers d;
  d.ecrireReference(norme());
  std::string source = lire_fichier(thelvane::test::dossier_sources() + "/fixtures/vod/norme/modrefv2.txt");
  // June has 30 days, so 20210631 is refused as a date. Both strings are 10 characters long, which
  // leaves the rest of the source where it was.
  source.replace(source.find("J:20210615"), 10, "J:20210631");
  const vodbin::Octets faux = vodbin::construire(source);
  d.ecrireModifications(std::string(faux.begin(), faux.end()));
  Referentiel r;
  EXPECT_EQ(charger(r, d), vod::VOD_ERR_ENTETE_MODIFICATIONS);
  // A name that cannot be opened for another cause than its absence (a loop of links).
  Dossiers boucle;
  boucle.ecrireReference(norme());
  // A link to itself makes the open fail with ELOOP. Only ENOENT counts as an absent file, so this
  // load ends on the open error instead of nine empty tables.
  fs::create_symlink(boucle.courant(), boucle.courant());
  Referentiel r2;
  EXPECT_EQ(charger(r2, boucle), vod::VOD_ERR_OUVERTURE_MODIFICATIONS);
}

TEST(Modifications, a_file_set_aside_goes_to_the_backup_at_the_next_save) {
  Dossiers d;
  d.ecrireReference(norme());
  vodbin::Defauts autre;
  autre.entete = {{"VERSION", "0999"}};
  const std::string ecarte = modifications(autre);
  d.ecrireModifications(ecarte);
  Referentiel r;
  ASSERT_EQ(charger(r, d), vod::VOD_OK);
  for (unsigned short id = 35; id <= 43; ++id) EXPECT_EQ(r.table(id)->nombreLignes(), 0u);
  // The version is compared before the rest of the modifications header is read, so a file set
  // aside leaves the revision untouched.
  EXPECT_EQ(r.entete().revision, 7u);  // the reference file's
  ASSERT_EQ(r.sauvegarderModifications(), vod::VOD_OK);
  EXPECT_EQ(lire_fichier(d.sauvegarde()), ecarte);
  EXPECT_EQ(verifie(d.courant()), "OK 0\n");
}

int renommageRefuse(const char*, const char*) {
  // The save reads errno right after a failed rename to build its trace message, so the
  // replacement has to set it as rename would.
  errno = EXDEV;
  return -1;
}

TEST(Modifications, a_failed_save_leaves_the_current_file_and_the_backup_as_they_were) {
  Dossiers d;
  d.ecrireReference(norme());
  d.ecrireModifications(modifications());
  Referentiel r;
  ASSERT_EQ(charger(r, d), vod::VOD_OK);
  ASSERT_EQ(r.sauvegarderModifications(), vod::VOD_OK);
  // Makes the second save differ from the first. With equal contents the checks below could not
  // tell the current file from the backup.
  r.table(41)->lignes().clear();
  ASSERT_EQ(r.sauvegarderModifications(), vod::VOD_OK);
  const std::string courant = lire_fichier(d.courant()), sauvegarde = lire_fichier(d.sauvegarde());
  ASSERT_NE(courant, sauvegarde);
  {
    // The final rename refused: the current file stays, the backup goes back to what it held.
    TraceCapturee trace;
    // The replacement is shared by the whole process, not tied to `r`. Passing nullptr afterwards
    // puts std::rename back, without which later saves would fail too.
    Referentiel::remplacerRenommage(&renommageRefuse);
    EXPECT_EQ(r.sauvegarderModifications(), vod::VOD_ERR_ECRITURE);
    Referentiel::remplacerRenommage(nullptr);
    EXPECT_TRUE(trace.contient("ERREUR : probleme lors du renommage: "));
    EXPECT_TRUE(trace.contient("Renommage du fichier "));
  }
  EXPECT_EQ(lire_fichier(d.courant()), courant);
  EXPECT_EQ(lire_fichier(d.sauvegarde()), sauvegarde);
  EXPECT_EQ(noms(d), (std::vector<std::string>{"modifv2~.vod", "modrefv2.vod"}));

  // A folder that cannot be written: the temporary cannot be made (as root, the save runs in a
  // child process without root's rights).
  fs::permissions(d.modifications(), fs::perms::owner_read | fs::perms::owner_exec);
  uint16_t statut = 0;
  // Root is not stopped by the folder's permission bits, so its save would succeed; the other
  // branch gives up those rights in a child and leaves the test process as it is.
  if (::geteuid() != 0) {
    statut = r.sauvegarderModifications();
  } else {
    const pid_t fils = ::fork();
    if (fils == 0) {
      // The group is changed first: once the user has changed, the process no longer has the right
      // to change its group. The exit code is 0 for the expected status, 1 for another and 2 when
      // the rights could not be given up. _exit skips the exit handlers and buffers inherited from
      // the parent.
      const bool sansDroits = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(sansDroits ? (r.sauvegarderModifications() == vod::VOD_ERR_ECRITURE ? 0 : 1) : 2);
    }
    int etat = 0;
    ASSERT_EQ(::waitpid(fils, &etat, 0), fils);
    ASSERT_TRUE(WIFEXITED(etat));
    ASSERT_NE(WEXITSTATUS(etat), 2) << "no user without rights";
    // The child's result is turned back into a status so that both branches meet the same check;
    // VOD_OK stands here for a save that did not fail as expected.
    statut = WEXITSTATUS(etat) == 0 ? vod::VOD_ERR_ECRITURE : vod::VOD_OK;
  }
  // Write permission is needed again before the folder's content can be deleted.
  fs::permissions(d.modifications(), fs::perms::owner_all);
  EXPECT_EQ(statut, vod::VOD_ERR_ECRITURE);
  EXPECT_EQ(lire_fichier(d.courant()), courant);
  EXPECT_EQ(lire_fichier(d.sauvegarde()), sauvegarde);
  EXPECT_EQ(noms(d), (std::vector<std::string>{"modifv2~.vod", "modrefv2.vod"}));
}

}  // namespace
