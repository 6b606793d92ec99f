/*
 * Checks the journal writers and the incident report byte for byte on real files, in a temporary
 * application folder and with the clock held at one instant so that the stamps can be predicted.
 * The fixture redirects the folder, resets the profile and swaps the error reporter before a test,
 * then puts the reporter back. A test sets its keys through `parametre`, calls the writers, then
 * reads the files back. Writers append, and give a header only to a file they create, so looping
 * tests delete the files between cases. The last test sets two threads on one file.
 */
#include "journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "heure_fixe_test.h"
#include "profils.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// 5 March 2024 14:07:09, local time being UTC.
constexpr int64_t kInstant = 1709647629;
// The closing blank belongs to the stamp: an entry whose texts are all empty is this string and a
// line feed.
constexpr char kStamp[] = "05/03/24 14:07:09 ";
const std::string kEtendu = "Journal \xE9tendu de t\xE9l\xE9transmission:\n";
const std::string kSimple = "Journal de t\xE9l\xE9transmission:\n";

// At namespace scope because the reporters installed below capture nothing and still need
// somewhere to leave their messages.
std::vector<std::string> g_rapports;

struct Journal : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  thelvane::test::HeureFixeUtc heure{kInstant};
  RapporteurErreur avant = nullptr;

  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    Ini_ReinitialiserPourTests();
    // The list outlives the fixture; without this, a test could see the reports of the one before
    // it.
    g_rapports.clear();
    avant = Erreur_DefinirRapporteur(
        [](int64_t, const char* message, const char*, int32_t) { g_rapports.push_back(message); });
  }
  void TearDown() override {
    // `avant` still holds the reporter found by SetUp, even after a test that installs a second
    // one, because that test does not store what the call returns.
    Erreur_DefinirRapporteur(avant);
    Ini_ReinitialiserPourTests();
  }

  // A null value removes the key, so a table case can go back to the default without resetting the
  // profile.
  void parametre(const char* cle, const char* valeur) {
    WritePrivateProfileString("Paramètres"_w1252.c_str(), cle, valeur, Chemin_ProfilPrincipal());
  }
  // A missing file reads as "", the same as an empty one; tests that need to prove absence call
  // `existe` instead.
  std::string fichier(const std::string& nom) const {
    const std::string chemin = dossier / nom;
    return existe(chemin) ? lire_fichier(chemin) : "";
  }
  std::string journal() const { return fichier("Thelvane.log"); }
  // The day is that of kInstant, so this finds the dated journal only while `Date_du_jour` is
  // unset and `Log` keeps its default.
  std::string date() const { return fichier("Thelvane_20240305.log"); }
};

// Which writers reach which file at each level; the error writer and the incident report write
// at every level.
TEST_F(Journal, the_level_of_type_log_chooses_the_files_written) {
  struct Cas {
    const char* type_log;  // null: key absent
    bool journal;          // Journal_Ecrire reaches the journal
    bool date;             // the dated writers reach the dated journal
  };
  // Only the first byte counts, so "Dx" is level D.
  const Cas cas[] = {
      {nullptr, false, false}, {"N", false, false}, {"D", true, true},  {"d", true, true},
      {"Dx", true, true},      {"E", true, false},  {"e", true, false}, {"\xE9", true, false},
      {"\xC9", false, false},  {"X", false, false}, {"", false, false},
  };
  const std::string fichier_copie = dossier / "Erreurs.par";
  ecrire_fichier(fichier_copie, "[Erreur]\nCode=1\n");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.type_log == nullptr ? "(absent)" : c.type_log);
    // The files go but the Rapports folder stays, so from the second case on the incident report
    // finds its folder already there.
    std::remove((dossier / "Thelvane.log").c_str());
    std::remove((dossier / "Thelvane_20240305.log").c_str());
    std::remove((dossier / "Rapports/Incident.txt").c_str());
    parametre("Type_log", c.type_log);

    Journal_Ecrire(0, "Lot", "001", "form\xE9");
    Journal_EcrireDate(0, "#", ">> KOB_Command", "");
    // 14 is the exact length of the text, which has no line feed, so the writer adds one.
    Journal_EcrireTexte(0, "GET / HTTP/1.1", 14);
    Journal_EcrireFichier(0, fichier_copie.c_str());
    // The literal is split because "c" and "e" are hexadecimal digits and would be read as part of
    // the \xE9 escape.
    Journal_EcrireErreur(0, "Erreur", "12", "d\xE9" "cod\xE9" "e");
    Incident_Rapporter(0, "Compteur", "Numero.rpl", "Fse/compteurs", 7);

    // When the level keeps Journal_Ecrire silent, the error writer is the first to reach the
    // journal and creates it with the simple header. Otherwise its line goes under the extended
    // header already there.
    std::string attendu = kSimple;
    if (c.journal) attendu = kEtendu + kStamp + "Lot 001 form\xE9\n";
    attendu += std::string(kStamp) + "Erreur 12 d\xE9" "cod\xE9" "e\n";
    EXPECT_EQ(journal(), attendu);
    if (c.date) {
      EXPECT_EQ(date(), kEtendu + kStamp + "Lot 001 form\xE9\n" + kStamp + "# >> KOB_Command\n" +
                            kStamp + "GET / HTTP/1.1\n" + kStamp + fichier_copie +
                            " :\n[Erreur]\nCode=1\n");
    } else {
      EXPECT_FALSE(existe(dossier / "Thelvane_20240305.log"));
    }
    EXPECT_EQ(fichier("Rapports/Incident.txt"),
              std::string("Rapport d'incident:\n") + kStamp +
                  "Compteur Numero.rpl Fse/compteurs:0007\n");
  }
}

TEST_F(Journal, entry_lines_place_their_blanks_and_line_feed_by_the_texts_given) {
  struct Cas {
    const char *texte1, *texte2, *texte3;
    const char* ligne;
  };
  // The blank before the third text depends on the second: with "" or null there, "a" and "c" join
  // as "ac". The final line feed depends on the third text alone, so "b\n" followed by "" ends
  // with two.
  const Cas cas[] = {
      {"a", "b", "c", "a b c\n"},
      {"/x/Erreurs.par", ":\n", "[Erreur]\n", "/x/Erreurs.par :\n[Erreur]\n"},
      {"/x/Erreurs.par", ":\n", "Code=1", "/x/Erreurs.par :\nCode=1\n"},
      {"a", "", "c", "ac\n"},
      {"a", nullptr, "c", "ac\n"},
      {"a", "b", "", "a b\n"},
      {"a", "b\n", "", "a b\n\n"},
      {"a", "b", "c\n", "a b c\n"},
      {"", "", "", "\n"},
      {nullptr, nullptr, nullptr, "\n"},
  };
  parametre("Type_log", "E");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.ligne);
    std::remove((dossier / "Thelvane.log").c_str());
    Journal_Ecrire(0, c.texte1, c.texte2, c.texte3);
    EXPECT_EQ(journal(), kEtendu + kStamp + c.ligne);
  }
}

TEST_F(Journal, a_request_copy_is_written_to_its_exact_length_and_ends_its_line) {
  struct Cas {
    std::string octets;
    int64_t longueur;
    std::string ligne;
  };
  // 15 stops just before the first "\r\n", so a line feed is added; 19 takes in both pairs and
  // already ends with one. The zero byte must survive, as the length and not a terminator bounds
  // the copy. A length of -1 copies nothing and leaves the stamp alone on its line.
  const Cas cas[] = {
      {"GET /x HTTP/1.1\r\n\r\nreste", 15, "GET /x HTTP/1.1\n"},
      {"GET /x HTTP/1.1\r\n\r\nreste", 19, "GET /x HTTP/1.1\r\n\r\n"},
      {"HTTP/1.1 200 OK\r\n\r\n<p>\n", 23, "HTTP/1.1 200 OK\r\n\r\n<p>\n"},
      {std::string("a\0b", 3), 3, std::string("a\0b\n", 4)},
      {"", 0, "\n"},
      {"ignor\xE9", -1, "\n"},
  };
  parametre("Type_log", "D");
  for (const Cas& c : cas) {
    std::remove((dossier / "Thelvane_20240305.log").c_str());
    Journal_EcrireTexte(0, c.octets.data(), c.longueur);
    EXPECT_EQ(date(), kEtendu + kStamp + c.ligne);
  }
  // A file that cannot be read leaves no entry.
  std::remove((dossier / "Thelvane_20240305.log").c_str());
  Journal_EcrireFichier(0, (dossier / "absent.par").c_str());
  // Not even a header is written: the writer returns on the failed read before it reaches the step
  // that creates the file.
  EXPECT_FALSE(existe(dossier / "Thelvane_20240305.log"));
}

TEST_F(Journal, the_dated_journal_is_named_after_the_journal_and_the_day) {
  struct Cas {
    const char* journal;
    const char* date;
  };
  // In "/var/x.d/journal" the last "." is at index 6 and the last "/" at 8, so the point belongs
  // to a folder and the path is kept whole.
  const Cas cas[] = {
      {"Thelvane.log", "Thelvane_20490105.log"},
      {"journal", "journal_20490105.log"},
      {"a.b.log", "a.b_20490105.log"},
      {"/var/x/j.txt", "/var/x/j_20490105.log"},
      {"/var/x.d/journal", "/var/x.d/journal_20490105.log"},
      {"/var/x.d/", "/var/x.d/_20490105.log"},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(thelvane::fse::chemin_journal_date(c.journal, "20490105"), c.date) << c.journal;
}

TEST_F(Journal, the_day_of_the_dated_journal_is_the_working_date_when_set) {
  struct Cas {
    const char* log;         // null: default
    const char* date_du_jour;  // null: absent
    const char* fichier;
  };
  // Years 49 and 50 sit on either side of the century change: 49 gives 2049, 50 gives 1950.
  const Cas cas[] = {
      {nullptr, nullptr, "Thelvane_20240305.log"},
      {nullptr, "05/01/49", "Thelvane_20490105.log"},
      {nullptr, "31/12/50", "Thelvane_19501231.log"},
      {"journal", "05/01/49", "journal_20490105.log"},
      // Not in the JJ/MM/AA form: its bytes would make the name; today serves.
      {nullptr, "5/1/49", "Thelvane_20240305.log"},
  };
  parametre("Type_log", "D");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.fichier);
    parametre("Log", c.log);
    parametre("Date_du_jour", c.date_du_jour);
    Journal_EcrireDate(0, "*", "fin", "");
    // The times inside the lines stay the clock's.
    EXPECT_EQ(fichier(c.fichier), kEtendu + kStamp + "* fin\n");
    std::remove((dossier / c.fichier).c_str());
  }
}

TEST_F(Journal, the_first_writer_decides_the_header_and_later_ones_keep_it) {
  JournalMessagerie_Creer(0);
  JournalMessagerie_Ajouter(0, "Connexion au serveur POP");
  // The file exists by now, so this call must neither repeat the header nor lose the mail line.
  JournalMessagerie_Creer(0);
  parametre("Type_log", "E");
  Journal_Ecrire(0, "Envoi", "B2 001", "");
  Journal_EcrireErreur(0, "Erreur", "", "");
  EXPECT_EQ(journal(), std::string("Historique:\n") + "20240305 140709 Connexion au serveur POP\n" +
                           kStamp + "Envoi B2 001\n" + kStamp + "Erreur\n");

  std::remove((dossier / "Thelvane.log").c_str());
  Journal_EcrireErreur(0, "Erreur", "3", "x");
  JournalMessagerie_Creer(0);
  // Searching backwards from position 0 can match only there, so this tests for a prefix.
  EXPECT_EQ(journal().rfind(kSimple, 0), 0u);
}

TEST_F(Journal, the_incident_line_names_the_reporting_place_on_four_digits) {
  struct Cas {
    std::string module;
    int32_t ligne;
    std::string lieu;
  };
  // Four digits is a minimum width: 12345 keeps its five. The module is cut, 200 characters to
  // 119, so the line number always stays in the text.
  const Cas cas[] = {
      {"Fse/teletran", 42, "Fse/teletran:0042"},
      {"Fse/teletran", 1234, "Fse/teletran:1234"},
      {"Fse/teletran", 12345, "Fse/teletran:12345"},
      {"", 0, ":0000"},
      {std::string(200, 'm'), 1, std::string(119, 'm') + ":0001"},
  };
  parametre("Type_log", "N");
  for (const Cas& c : cas) {
    std::remove((dossier / "Rapports/Incident.txt").c_str());
    Incident_Rapporter(0, "Fichier B2 isol\xE9", "ER001", c.module.c_str(), c.ligne);
    EXPECT_EQ(fichier("Rapports/Incident.txt"),
              std::string("Rapport d'incident:\n") + kStamp + "Fichier B2 isol\xE9 ER001 " +
                  c.lieu + "\n");
  }
  // The reports directory of the profile, created when missing; key Incident names another file.
  WritePrivateProfileString("R\xE9pertoires", "Rapports", (dossier / "R/rap").c_str(),
                            Chemin_ProfilPrincipal());
  // Only the parent is made here; the last folder, "rap", is left for Incident_Rapporter to
  // create.
  thelvane::test::creer_dossiers(dossier / "R");
  Incident_Rapporter(0, "a", "1", "m", 1);
  EXPECT_NE(fichier("R/rap/Incident.txt").find("a 1 m:0001\n"), std::string::npos);
  parametre("Incident", (dossier / "autre.txt").c_str());
  // Without a name the place follows the message directly, as in every entry line.
  Incident_Rapporter(0, "b", "", "m", 2);
  EXPECT_EQ(fichier("autre.txt"), std::string("Rapport d'incident:\n") + kStamp + "bm:0002\n");
}

TEST_F(Journal, files_are_created_0644_and_a_journal_that_cannot_be_opened_is_reported) {
  parametre("Type_log", "D");
  // A fixed mask keeps the expected 0644 independent of the environment. It applies to the whole
  // process, so it is restored right after the write.
  const mode_t masque = ::umask(022);
  Journal_Ecrire(0, "a", "", "");
  ::umask(masque);
  struct stat st {};
  ASSERT_EQ(::stat((dossier / "Thelvane.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(g_rapports.empty());

  // The report of the failure journals its own line, as the error box does: the nested entry
  // is dropped, nothing waits on the lock held by the entry that failed.
  const std::string absent = dossier / "absent/Thelvane.log";
  parametre("Log", absent.c_str());
  // This runs inside the failed entry, on the thread that holds the lock. The nested call returns
  // before touching the mutex, which is not recursive, and reports nothing itself, so the reporter
  // is not called again.
  Erreur_DefinirRapporteur([](int64_t, const char* message, const char*, int32_t) {
    g_rapports.push_back(message);
    Journal_EcrireDate(0, "=", ">> KOB_Err_MessageBox", "");
  });
  Journal_Ecrire(0, "a", "", "");
  // Level D makes two separate entries, journal then dated journal, and each fails once; a nested
  // entry that was not dropped would add messages here.
  EXPECT_EQ(g_rapports, (std::vector<std::string>{
                            "Erreur \xE0 l'ouverture du fichier " + absent + " !",
                            "Erreur \xE0 l'ouverture du fichier " + dossier.chemin() +
                                "/absent/Thelvane_20240305.log !"}));
}

// The worker thread and the main thread write at once: every line lands whole, once, and the
// header once.
TEST_F(Journal, two_threads_writing_ten_thousand_lines_each_leave_twenty_thousand_whole_lines) {
  constexpr int kLignes = 10000;
  parametre("Type_log", "D");
  // The threads use two different writers, which shows that the lock is shared between them and
  // not held per function.
  std::thread travail([] {
    for (int i = 0; i < kLignes; ++i)
      Journal_EcrireDate(0, "#", ("travail " + std::to_string(i)).c_str(), "");
  });
  for (int i = 0; i < kLignes; ++i) {
    // The text brings its own line feed, so none is added; a second one would leave an empty line
    // that the pattern below rejects.
    const std::string texte = "principal " + std::to_string(i) + "\n";
    Journal_EcrireTexte(0, texte.data(), static_cast<int64_t>(texte.size()));
  }
  // The file is read only after the join, or the other thread's last lines could be missing.
  travail.join();

  std::istringstream lignes(date());
  std::string ligne;
  ASSERT_TRUE(std::getline(lignes, ligne));
  EXPECT_EQ(ligne + "\n", kEtendu);
  const std::regex forme(R"(05/03/24 14:07:09 (# travail|principal) (\d+))");
  std::set<std::string> vues;
  int nombre = 0;
  while (std::getline(lignes, ligne)) {
    ++nombre;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ligne, m, forme)) << ligne;
    // The label and number together identify a line, so a failed insertion means that it was
    // written twice.
    EXPECT_TRUE(vues.insert(m[1].str() + m[2].str()).second) << ligne;
  }
  // The count would show lost lines; the set size shows that all 20,000 are distinct.
  EXPECT_EQ(nombre, 2 * kLignes);
  EXPECT_EQ(vues.size(), 2u * kLignes);
}

}  // namespace
