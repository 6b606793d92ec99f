/*
 * Exercises the file and folder functions on real files in temporary folders, comparing results,
 * file contents and reported errors with written-out expectations. The fixture points the
 * application folder at a fresh directory, so a bare name given to a function and the same name
 * behind `app_` reach one file. Callbacks here are plain function pointers without a context
 * argument, so what they see is kept in globals or static locals that a test clears before use.
 * Many tests run a table of cases through one loop, rewriting the file for each row so that rows
 * stay independent. The last two tests need no fixture: they check path confinement and temporary
 * files in directories of their own.
 */
#include "dossiers.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "heure_fixe_test.h"
#include "profils.h"
#include "support_test.h"

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

namespace {

using Noms = std::vector<std::string>;

// 2024-03-11 14:04:05 UTC.
constexpr int64_t kInstant = 1710165845;

// One call of the error reporter. The texts are held as strings, so a record stays readable after
// the reporter's `message` and `titre` pointers have gone.
struct Signalement {
  int64_t fenetre;
  std::string message;
  std::string titre;
  int32_t type;
};
std::vector<Signalement> g_signalements;

// Has the exact signature of RapporteurErreur; with no context argument to carry a destination, it
// appends to the global list.
void retenir(int64_t fenetre, const char* message, const char* titre, int32_t type) {
  g_signalements.push_back({fenetre, message, titre, type});
}

// A temporary application folder, local time UTC, a fixed clock and a recording error reporter.
class Dossiers : public ::testing::Test {
 protected:
  // The application folder is set before the resets that follow. `app_` ends with "/", so tests
  // build a path by plain concatenation. The previous reporter is kept for TearDown.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    app_ = dossier_.chemin() + "/";
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    g_signalements.clear();
    rapporteur_ = Erreur_DefinirRapporteur(retenir);
  }
  // Puts the former reporter back, and closes the export slot even when a test stopped between
  // opening and closing it; an open slot would otherwise carry over into the next test.
  void TearDown() override {
    Erreur_DefinirRapporteur(rapporteur_);
    Export_FermerFichier();
    FenetresTexte_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }

  // Gives the rows as strings. The buffer holds 16 rows, so `maximum` must not exceed 16. The
  // count answered may be larger than the rows filled, hence the min: with 6 matches and a maximum
  // of 2, only rows 0 and 1 are read while `nombre` receives 6.
  static Noms liste(const std::string& dossier, const char* motif, int32_t maximum,
                    uint16_t* nombre = nullptr) {
    static char lignes[16][kTailleLigneListe];
    const uint16_t n = ListerRepertoire(lignes, dossier.c_str(), maximum, motif);
    if (nombre != nullptr) *nombre = n;
    Noms noms;
    for (int32_t i = 0; i < std::min<int32_t>(n, maximum); ++i) noms.emplace_back(lignes[i]);
    return noms;
  }

  // As members, the fixed clock and the folder exist before SetUp runs and outlive TearDown, which
  // still works on the application's state.
  thelvane::test::HeureFixeUtc heure_{kInstant};
  thelvane::test::DossierTemporaire dossier_;
  std::string app_;
  RapporteurErreur rapporteur_ = nullptr;
};

// Needs a case-sensitive file system: elsewhere "a.fse" and "a.FSE" would be one file and the
// expected lists would not hold.
TEST_F(Dossiers, listing_matches_name_and_extension_parts_separately) {
  const std::string d = app_ + "L";
  thelvane::test::creer_dossiers(d);
  for (const char* f : {"a.fse", "a.fse~", "a.FSE", "b.fse", "ab.txt", "noext", "x.tar.gz"})
    ecrire_fichier(d + "/" + f, "");
  struct Cas {
    const char* motif;
    Noms attendus;
  };
  // "a*" has no extension part, so it takes "ab.txt" and both "a" files on the name alone.
  // "x.tar.gz" splits into "x.tar" and "gz", which is why "*.gz" and "x.tar.*" both find it.
  // "a.fse~" is in no list, not even that of "*".
  const Cas cas[] = {
      {"*.fse", {"a.fse", "b.fse"}},
      {"?.fse", {"a.fse", "b.fse"}},
      {"*.FSE", {"a.FSE"}},
      {"*", {"a.FSE", "a.fse", "ab.txt", "b.fse", "noext", "x.tar.gz"}},
      {"*.*", {"a.FSE", "a.fse", "ab.txt", "b.fse", "noext", "x.tar.gz"}},  // empty extension
      {"a*", {"a.FSE", "a.fse", "ab.txt"}},
      {"*.gz", {"x.tar.gz"}},
      {"x.tar.*", {"x.tar.gz"}},
      {"noext", {"noext"}},
  };
  for (const Cas& c : cas) {
    Noms attendus;
    for (const std::string& n : c.attendus) attendus.push_back(d + "/" + n);
    EXPECT_EQ(liste(d, c.motif, 16), attendus) << c.motif;
  }
  // The maximum limits the rows, not the count: two rows come back, the first two in byte order,
  // and 6 is answered.
  uint16_t nombre = 0;
  EXPECT_EQ(liste(d, "*", 2, &nombre), (Noms{d + "/a.FSE", d + "/a.fse"}));
  EXPECT_EQ(nombre, 6);
  EXPECT_EQ(liste(app_ + "absent", "*", 16, &nombre), Noms{});
  EXPECT_EQ(nombre, 0);

  static char lignes[4][kTailleLigneListe];
  // Upper case sorts before lower case in byte order ('F' is 0x46, 'f' is 0x66), so "a.FSE" is row
  // 0.
  EXPECT_EQ(ListerRepertoireNom(lignes, d.c_str(), 4, "A.Fse"), 2);
  EXPECT_EQ(std::string(lignes[0]), d + "/a.FSE");
  EXPECT_EQ(std::string(lignes[1]), d + "/a.fse");

  // Static so that the lambda can use it without a capture; a capturing lambda does not convert to
  // the function pointer expected. The clear matters when the test is repeated in one process.
  static std::vector<std::string> vus;
  vus.clear();
  EXPECT_EQ(ParcourirRepertoire(d.c_str(), "*.fse",
                                [](const char* nom) {
                                  vus.emplace_back(nom);
                                  // Answers 7 on the second name, which shows that the callback's
                                  // own value comes back and not just a flag.
                                  return vus.size() == 2 ? 7 : 0;
                                }),
            7);
  EXPECT_EQ(vus, (Noms{"a.fse", "b.fse"}));
}

TEST_F(Dossiers, file_time_count_is_local_time_less_two_hours_and_round_trips) {
  const std::string f = app_ + "f.txt";
  ecrire_fichier(f, "x");
  utimbuf t{kInstant, kInstant};
  ASSERT_EQ(::utime(f.c_str(), &t), 0);
  // Local time is UTC here, so only the fixed 7 200 seconds separate the count from the real time:
  // 1710165845 gives 1710158645.
  EXPECT_EQ(Fichier_DateModification(f.c_str()), kInstant - 7200);

  EXPECT_EQ(Fichier_ChangerDate(f.c_str(), 1000000000), 0);
  EXPECT_EQ(Fichier_DateModification(f.c_str()), 1000000000);
  struct stat st{};
  ::stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1000000000 + 7200);

  // In September 2001 Paris is two hours ahead of UTC, so the count read is 1000007200 + 7200 -
  // 7200 = 1000007200. Setting that count back must give the same instant, so the conversion has
  // to undo the local offset as well as the constant. tzset makes the C library take up the new
  // zone.
  setenv("TZ", "Europe/Paris", 1);
  tzset();
  const int64_t compte = Fichier_DateModification(f.c_str());
  EXPECT_EQ(Fichier_ChangerDate(f.c_str(), compte), 0);
  ::stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1000000000 + 7200);

  // Zero means opposite things in the two functions: a failure for the count read, success for the
  // date set, whose failure is -1.
  EXPECT_EQ(Fichier_DateModification((app_ + "absent").c_str()), 0);
  EXPECT_EQ(Fichier_ChangerDate((app_ + "absent").c_str(), 0), -1);
}

TEST_F(Dossiers, modification_date_and_time_in_display_forms) {
  const std::string f = app_ + "f.txt";
  ecrire_fichier(f, "x");
  utimbuf t{kInstant, kInstant};
  ::utime(f.c_str(), &t);
  // Eight characters and the terminator fill each buffer exactly. After the first call they hold a
  // date and a time, so the empty strings expected later show that a failure clears them.
  char date[9] = "x", heure[9] = "x";
  EXPECT_EQ(Fichier_DateHeure(f.c_str(), date, heure), 1);
  EXPECT_STREQ(date, "11/03/24");
  EXPECT_STREQ(heure, "14:04:05");
  EXPECT_EQ(Fichier_DateHeure((app_ + "absent").c_str(), date, heure), 0);
  EXPECT_STREQ(date, "");
  EXPECT_STREQ(heure, "");
}

TEST_F(Dossiers, copying_replaces_the_destination_whole_or_leaves_it) {
  std::string contenu;
  for (int i = 0; i < 100; ++i) contenu += "ligne " + std::to_string(i) + "\n";
  ecrire_fichier(app_ + "src", contenu);
  ecrire_fichier(app_ + "dst", "ancien");
  EXPECT_EQ(Fichier_Copier((app_ + "src").c_str(), (app_ + "dst").c_str()), 0);
  EXPECT_EQ(lire_fichier(app_ + "dst"), contenu);
  struct stat st{};
  ::stat((app_ + "dst").c_str(), &st);
  // The expected bits depend on the process's creation mask: 022 leaves 0644, while 077 would
  // leave 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~thelvane::plateforme::masque_creation());

  ecrire_fichier(app_ + "dst", "ancien");
  // The answer is 0 even though nothing was copied, so this result cannot tell a caller that the
  // copy took place; `copier_fichier` serves for that.
  EXPECT_EQ(Fichier_Copier((app_ + "absent").c_str(), (app_ + "dst").c_str()), 0);
  EXPECT_EQ(lire_fichier(app_ + "dst"), "ancien");

  // A destination kept from others' eyes stays so once replaced.
  ASSERT_EQ(::chmod((app_ + "dst").c_str(), 0600), 0);
  EXPECT_EQ(Fichier_Copier((app_ + "src").c_str(), (app_ + "dst").c_str()), 0);
  ::stat((app_ + "dst").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Three failures are told apart from a success: no source to read, no folder to write in, and a
// destination name that a directory already holds. None may leave anything behind, neither a file
// nor a folder created on the way.
TEST_F(Dossiers, the_checked_copy_tells_whether_the_destination_holds_the_whole_source) {
  using thelvane::runtime::copier_fichier;
  ecrire_fichier(app_ + "src", "contenu");
  ASSERT_EQ(::mkdir((app_ + "dossier").c_str(), 0755), 0);
  EXPECT_TRUE(copier_fichier((app_ + "src").c_str(), (app_ + "copie").c_str()));
  EXPECT_EQ(lire_fichier(app_ + "copie"), "contenu");
  struct Cas {
    const char* quoi;
    std::string source;
    std::string destination;
  };
  for (const Cas& c : {Cas{"missing source", app_ + "absent", app_ + "autre"},
                       Cas{"missing folder", app_ + "src", app_ + "manque/copie"},
                       Cas{"a folder in place of the file", app_ + "src", app_ + "dossier"}}) {
    EXPECT_FALSE(copier_fichier(c.source.c_str(), c.destination.c_str())) << c.quoi;
  }
  EXPECT_FALSE(existe(app_ + "autre"));
  EXPECT_FALSE(existe(app_ + "manque"));
  EXPECT_EQ(::rmdir((app_ + "dossier").c_str()), 0);  // still an empty folder: no file left
}

// The first call gives a bare name, the second the full path of the same file with other bytes;
// the content must still be "abc".
TEST_F(Dossiers, creating_when_absent_never_touches_an_existing_file) {
  EXPECT_EQ(Fichier_CreerSiAbsent(0, "nouveau.par", "abc", 3), 0);  // in the application folder
  EXPECT_EQ(lire_fichier(app_ + "nouveau.par"), "abc");
  EXPECT_EQ(Fichier_CreerSiAbsent(0, (app_ + "nouveau.par").c_str(), "zz", 2), 0);
  EXPECT_EQ(lire_fichier(app_ + "nouveau.par"), "abc");
}

// Four processes create one file after another with its header when absent, then append a
// line to it, all starting each file together: no creation replaces a file another process has
// created and appended to meanwhile.
TEST_F(Dossiers, creating_when_absent_never_replaces_a_file_another_process_created) {
  // Every file is one race between the four processes, so 200 files give 200 chances for a badly
  // timed creation to show.
  constexpr int kProcessus = 4;
  constexpr int kFichiers = 200;
  constexpr std::size_t kTaillePartage = kFichiers * sizeof(std::atomic<int>);
  // The mapping must be shared: with private memory each child would count only its own arrivals
  // after the fork, never reach 4, and wait forever.
  auto* arrivees = static_cast<std::atomic<int>*>(
      ::mmap(nullptr, kTaillePartage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(arrivees, MAP_FAILED);
  // The counters are constructed before the first fork, so that no child can reset one that
  // another has already raised.
  for (int k = 0; k < kFichiers; ++k) new (&arrivees[k]) std::atomic<int>(0);
  std::vector<pid_t> enfants;
  for (int p = 0; p < kProcessus; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each round is a meeting point: a child adds itself to the counter of file k, then spins
      // until all four have arrived. Creation and append then happen as close together as
      // possible.
      for (int k = 0; k < kFichiers; ++k) {
        arrivees[k].fetch_add(1);
        while (arrivees[k].load() < kProcessus) {
        }
        const std::string nom = app_ + "j" + std::to_string(k) + ".log";
        Fichier_CreerSiAbsent(0, nom.c_str(), "H\n", 2);
        Fichier_AjouterTexte(0, nom.c_str(), "L\n", 2);
      }
      ::_exit(0);
    }
    enfants.push_back(pid);
  }
  // The files are read only once every child has ended, when no append can still be under way.
  for (const pid_t pid : enfants) {
    int statut = 0;
    ::waitpid(pid, &statut, 0);
  }
  ::munmap(arrivees, kTaillePartage);
  int perdus = 0;
  // One header and four lines are expected whatever the order of the processes, as their lines are
  // identical. A creation that replaced the file would lose the lines already appended, and a
  // second header would show too. The message prints j7.log as a sample, whichever file failed.
  for (int k = 0; k < kFichiers; ++k)
    if (lire_fichier(app_ + "j" + std::to_string(k) + ".log") != "H\nL\nL\nL\nL\n") ++perdus;
  EXPECT_EQ(perdus, 0) << lire_fichier(app_ + "j7.log");
}

TEST_F(Dossiers, appending_to_a_missing_file_reports_and_creates_nothing) {
  EXPECT_EQ(Fichier_AjouterTexte(5, "absent.log", "x", 1), -1);
  EXPECT_FALSE(existe(app_ + "absent.log"));
  ASSERT_EQ(g_signalements.size(), 1u);
  EXPECT_EQ(g_signalements[0].fenetre, 5);
  // The message quotes the name as the caller gave it, not the full path. The expected text goes
  // through the Windows-1252 conversion, since the accented letter is a different byte sequence in
  // this UTF-8 source.
  EXPECT_EQ(g_signalements[0].message,
            std::string("Erreur à l'ouverture du fichier absent.log !"_w1252.c_str()));
  EXPECT_EQ(g_signalements[0].titre, "Erreur");
  EXPECT_EQ(g_signalements[0].type, 8);

  ecrire_fichier(app_ + "j.log", "debut\n");
  EXPECT_EQ(Fichier_AjouterTexte(5, "j.log", "suite", 5), 0);
  EXPECT_EQ(lire_fichier(app_ + "j.log"), "debut\nsuite");
}

TEST_F(Dossiers, dated_lines_table) {
  struct Cas {
    const char* t1;
    const char* t2;
    const char* t3;
    const char* ligne;
  };
  // The separators depend on `texte2`. When it is empty, no blank comes before `texte3`, so "A"
  // and "C" join as "AC". When it ends with a line feed, `texte3` starts a new line, which has no
  // date of its own. Null counts as empty.
  const Cas cas[] = {
      {"A", "", "", "11/03/24 14:04:05 A\n"},
      {"A", "B", "", "11/03/24 14:04:05 A B\n"},
      {"A", "B", "C", "11/03/24 14:04:05 A B C\n"},
      {"A", "", "C", "11/03/24 14:04:05 AC\n"},
      {"A", "B\n", "C", "11/03/24 14:04:05 A B\nC\n"},
      {"A", "B", "C\n", "11/03/24 14:04:05 A B C\n"},
      {"A", nullptr, nullptr, "11/03/24 14:04:05 A\n"},
  };
  for (const Cas& c : cas) {
    // Appending never creates the file, so each row first puts an empty one in place; this also
    // removes the previous row's line.
    ecrire_fichier(app_ + "d.log", "");
    EXPECT_EQ(Fichier_AjouterLigneDatee(0, "d.log", c.t1, c.t2, c.t3), 0);
    EXPECT_EQ(lire_fichier(app_ + "d.log"), c.ligne);
  }
  ecrire_fichier(app_ + "d.log", "");
  // "texte" receives a line feed and "fin\n" keeps its own, so each call makes exactly one line.
  // The counts 5 and 4 are the byte lengths, the line feed included.
  Fichier_AjouterTexteDate(0, (app_ + "d.log").c_str(), "texte", 5);
  Fichier_AjouterTexteDate(0, (app_ + "d.log").c_str(), "fin\n", 4);
  EXPECT_EQ(lire_fichier(app_ + "d.log"), "11/03/24 14:04:05 texte\n11/03/24 14:04:05 fin\n");
}

TEST_F(Dossiers, a_file_is_appended_to_a_text_window) {
  // A line of 300 characters checks that long lines reach the window uncut; the last line has no
  // line feed and still counts, hence 2 lines.
  std::string contenu(300, 'a');
  contenu += "\nfin";
  ecrire_fichier(app_ + "w.txt", contenu);
  ASSERT_EQ(Fen_Ouvrir(3), FEN_OK);
  EXPECT_EQ(Fen_AjouterFichier(3, "w.txt"), 0);
  EXPECT_EQ(Fen_NombreLignes(3), 2);
  char ligne[512];
  Fen_LireLigne(3, 0, ligne, sizeof ligne);
  EXPECT_EQ(std::string(ligne), std::string(300, 'a'));
  EXPECT_EQ(Fen_AjouterFichier(3, "absent.txt"), -1);
  EXPECT_EQ(g_signalements.size(), 1u);
}

TEST_F(Dossiers, export_files_live_in_the_interface_directory) {
  EXPECT_EQ(Export_AjouterAuFichier("e.xml", "ab", 2), 0);
  EXPECT_EQ(Export_AjouterAuFichier("e.xml", "cd", 2), 0);
  EXPECT_EQ(lire_fichier(app_ + "e.xml"), "abcd");
  // Names that climb out with ".." and absolute names are both refused, so the export cannot write
  // outside the interface directory.
  EXPECT_EQ(Export_AjouterAuFichier("../e.xml", "x", 1), -1);
  EXPECT_EQ(Export_AjouterAuFichier("/tmp/e.xml", "x", 1), -1);

  // There is a single slot, so one file is closed before the next is opened. Once closed, an
  // append has no target and answers -1, and "zz" appears in neither file.
  EXPECT_EQ(Export_OuvrirFichier("e.xml"), 0);
  EXPECT_EQ(Export_AjouterAuFichierOuvert("ef", 2), 0);
  EXPECT_EQ(Export_FermerFichier(), 0);
  EXPECT_EQ(Export_OuvrirFichier("n.xml"), 0);
  EXPECT_EQ(Export_AjouterAuFichierOuvert("gh", 2), 0);
  EXPECT_EQ(Export_FermerFichier(), 0);
  EXPECT_EQ(Export_AjouterAuFichierOuvert("zz", 2), -1);
  EXPECT_EQ(lire_fichier(app_ + "e.xml"), "abcdef");
  EXPECT_EQ(lire_fichier(app_ + "n.xml"), "gh");
}

TEST_F(Dossiers, an_append_that_does_not_reach_the_file_is_a_failure) {
  // The disk is full: the bytes do not reach the file, and the caller is told so.
  const std::string debut(100, 'd');
  using Ajout = int32_t (*)(const std::string& nom);
  const struct {
    const char* quoi;
    Ajout ajouter;
  } cas[] = {
      {"export file",
       [](const std::string& nom) { return Export_AjouterAuFichier(nom.c_str(), "x", 1); }},
      {"text",
       [](const std::string& nom) { return Fichier_AjouterTexte(0, nom.c_str(), "x", 1); }},
      {"dated line",
       [](const std::string& nom) {
         return Fichier_AjouterLigneDatee(0, nom.c_str(), "x", "", "");
       }},
  };
  // Each row starts again from 100 bytes, because the previous row ended with an append that
  // succeeded.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    ecrire_fichier(app_ + "plein.xml", debut);
    int32_t resultat = 0;
    {
      // The limit of 64 is below the 100 bytes already present, so even one more byte cannot be
      // written. The inner block ends the limit before the content is checked and the append is
      // tried again.
      const thelvane::test::TailleFichierLimitee disque_plein(64);
      resultat = c.ajouter("plein.xml");
    }
    EXPECT_EQ(resultat, -1);
    EXPECT_EQ(lire_fichier(app_ + "plein.xml"), debut);
    // The same call succeeds once there is room: the failed append leaves nothing behind that
    // blocks later ones.
    EXPECT_EQ(c.ajouter("plein.xml"), 0);
  }
  // The file did open each time, and only a failed opening is reported; a failed write shows in
  // the result alone.
  EXPECT_TRUE(g_signalements.empty());
}

std::vector<Noms> g_lignes_csv;

// Copies every field by its length, since the list is freed once the callback returns. A line
// whose only field is "STOP" is recorded first and then ends the walk.
int retenir_champs(Champs* champs) {
  Noms champs_ligne;
  Champ c{};
  for (int32_t i = 0; i < Champs_Nombre(champs); ++i) {
    Champs_Element(champs, i, &c);
    champs_ligne.emplace_back(c.debut, static_cast<std::size_t>(c.longueur));
  }
  g_lignes_csv.push_back(champs_ligne);
  return champs_ligne.size() == 1 && champs_ligne[0] == "STOP";
}

TEST_F(Dossiers, delimited_files_take_their_separator_from_the_extension) {
  struct Cas {
    const char* nom;
    const char* contenu;
    int32_t resultat;
    std::vector<Noms> lignes;
  };
  // In "t.TAB" only the comma separates, so "a;b" stays one field; in "t.csv" it is the reverse,
  // and " c ,d" stays one field with its blanks. CR LF ends one line, not two, and a final line
  // end adds no empty line. "STOP" in "t.txt" gives 0, and "x;y" is never seen.
  const Cas cas[] = {
      {"t.tab", "a,b\nc,d", 1, {{"a", "b"}, {"c", "d"}}},
      {"t.TAB", "a;b,c", 1, {{"a;b", "c"}}},
      {"t.csv", "a;b\r\n c ,d\r\n", 1, {{"a", "b"}, {" c ,d"}}},
      {"t.txt", "a;b\rSTOP\rx;y\n", 0, {{"a", "b"}, {"STOP"}}},
      {"vide.csv", "", 1, {}},
  };
  for (const Cas& c : cas) {
    ecrire_fichier(app_ + c.nom, c.contenu);
    g_lignes_csv.clear();
    EXPECT_EQ(Csv_Parcourir((app_ + c.nom).c_str(), retenir_champs), c.resultat) << c.nom;
    EXPECT_EQ(g_lignes_csv, c.lignes) << c.nom;
  }
  g_lignes_csv.clear();
  // A missing file counts as a file without lines and answers 1, unlike Fichier_ParcourirLignes,
  // which answers 0 for it.
  EXPECT_EQ(Csv_Parcourir((app_ + "absent.csv").c_str(), retenir_champs), 1);
  EXPECT_TRUE(g_lignes_csv.empty());
  // A file whose read fails (a folder in its place: it opens, its read does not) has no lines,
  // as one that cannot be opened.
  thelvane::test::creer_dossiers(app_ + "illisible.csv");
  EXPECT_EQ(Csv_Parcourir((app_ + "illisible.csv").c_str(), retenir_champs), 1);
  EXPECT_TRUE(g_lignes_csv.empty());
}

Noms g_lignes;

// Keeps the line by its counted length, then answers non-zero on "stop", so the stopping line is
// itself in the list.
int retenir_ligne(const char* ligne, uint64_t longueur) {
  g_lignes.emplace_back(ligne, longueur);
  return g_lignes.back() == "stop";
}

TEST_F(Dossiers, walking_the_lines_of_a_file) {
  struct Cas {
    const char* contenu;  // null: no file
    int32_t resultat;
    Noms lignes;
  };
  // "  deux" arrives without its leading blanks, and "trois" is walked although no line end
  // follows it. An empty file and a missing one both give no lines; only the result, 1 or 0, tells
  // them apart.
  const Cas cas[] = {
      {"un\r\n  deux\rtrois", 1, {"un", "deux", "trois"}},
      {"un\nstop\napres\n", 0, {"un", "stop"}},
      {"", 1, {}},
      {nullptr, 0, {}},
  };
  for (const Cas& c : cas) {
    const std::string f = app_ + "l.txt";
    // Removes the previous row's file, without which the row with null content would read old
    // lines instead of finding no file.
    std::remove(f.c_str());
    if (c.contenu != nullptr) ecrire_fichier(f, c.contenu);
    g_lignes.clear();
    EXPECT_EQ(Fichier_ParcourirLignes(f.c_str(), retenir_ligne), c.resultat);
    EXPECT_EQ(g_lignes, c.lignes);
  }
}

TEST_F(Dossiers, a_folder_in_place_of_a_file_has_no_lines) {
  ASSERT_EQ(::mkdir((app_ + "rep.par").c_str(), 0755), 0);
  EXPECT_EQ(Fichier_ParcourirLignes((app_ + "rep.par").c_str(),
                                    [](const char*, uint64_t) { return 0; }),
            0);
}

TEST_F(Dossiers, splitting_outside_quotes_and_brackets) {
  struct Cas {
    const char* texte;
    int rogner;
    Noms champs;
  };
  // In "[1,[2,3]],{...}" the depth goes 1, 2, 1, 0, so the first comma that splits is the one
  // after the outer bracket. Quotes and brackets stay in the fields. A separator at the end gives
  // a last empty field, and an empty text gives one empty field rather than none.
  const Cas cas[] = {
      {"a,{b,c},\"d,e\"", 0, {"a", "{b,c}", "\"d,e\""}},
      {"[1,[2,3]],{\"k\":\"v,w\"}", 0, {"[1,[2,3]]", "{\"k\":\"v,w\"}"}},
      {" a \t,\r\nb\n,", 1, {"a", "b", ""}},
      {" a ,b", 0, {" a ", "b"}},
      {"", 0, {""}},
  };
  for (const Cas& c : cas) {
    Champs* champs = Champs_DecouperJson(c.texte, static_cast<int32_t>(std::strlen(c.texte)), ',',
                                         c.rogner);
    ASSERT_NE(champs, nullptr);
    Noms vus;
    Champ f{};
    for (int32_t i = 0; i < Champs_Nombre(champs); ++i) {
      Champs_Element(champs, i, &f);
      vus.emplace_back(f.debut, static_cast<std::size_t>(f.longueur));
    }
    // The fields were copied into strings beforehand; the `Champ` entries are not used once the
    // list is freed.
    Champs_Liberer(champs);
    EXPECT_EQ(vus, c.champs) << c.texte;
  }
}

TEST_F(Dossiers, name_and_value_lines) {
  struct Cas {
    const char* ligne;
    const char* nom;
    std::size_t taille;
    int32_t longueur;
    const char* valeur;
  };
  // With a size of 4, "1.2.3" is cut to three bytes and the terminator, and the answer is the cut
  // length, 3. An empty value answers 0, exactly like a line without "=" or with another name, so
  // 0 does not tell these apart.
  const Cas cas[] = {
      {"Version = 1.2 ", "Version", 16, 3, "1.2"},
      {"Version=1.2.3", "Version", 4, 3, "1.2"},
      {"Vers = x", "Version", 16, 1, "x"},  // the name only has to begin with the line's name
      {"Autre = x", "Version", 16, 0, ""},
      {"Version 1.2", "Version", 16, 0, ""},
      {"Version =  ", "Version", 16, 0, ""},
  };
  for (const Cas& c : cas) {
    char tampon[16] = "";
    EXPECT_EQ(LireNomValeur(c.ligne, static_cast<int32_t>(std::strlen(c.ligne)), c.nom, tampon,
                            c.taille),
              c.longueur)
        << c.ligne;
    EXPECT_STREQ(tampon, c.valeur) << c.ligne;
  }
  // The value must come back without the CR of its line end, and the second line plays no part.
  ecrire_fichier(app_ + "v.txt", "Version = 4.5\r\nAutre=1\r\n");
  char tampon[16] = "";
  EXPECT_EQ(Fichier_LireValeurPremiereLigne((app_ + "v.txt").c_str(), "Version", tampon,
                                            sizeof tampon),
            3);
  EXPECT_STREQ(tampon, "4.5");
  EXPECT_EQ(Fichier_LireValeurPremiereLigne((app_ + "absent").c_str(), "Version", tampon,
                                            sizeof tampon),
            0);
}

TEST_F(Dossiers, mac_paths_become_posix_paths) {
  // Stands in for the system root, so that "Disque" can be a mounted volume without touching the
  // real /Volumes.
  thelvane::test::RacineTemporaire racine;
  thelvane::test::creer_dossiers(racine.chemin() + "/Volumes/Disque");
  struct Cas {
    const char* chemin;
    int32_t resultat;
    std::string posix;
  };
  // An unmounted volume's name is dropped and the path starts at "/", without the temporary root.
  // ".." needs refusing as a volume name: "/Volumes/.." does exist as a directory, so a mere
  // existence test would accept it and leave the volumes folder.
  const Cas cas[] = {
      {"Disque:Dossier:f.txt", 1, racine.chemin() + "/Volumes/Disque/Dossier/f.txt"},
      {"Absent:Dossier:f.txt", 1, "/Dossier/f.txt"},
      {"..:etc:passwd", 1, "/etc/passwd"},
      {"sans/deux/points", 0, ""},
  };
  for (const Cas& c : cas) {
    char tampon[1024] = "";
    EXPECT_EQ(Chemin_MacVersPosix(c.chemin, tampon, sizeof tampon), c.resultat) << c.chemin;
    EXPECT_EQ(tampon, c.posix) << c.chemin;
  }
}

TEST(Confinement, a_path_stays_under_its_folder_only_once_its_links_are_resolved) {
  thelvane::test::DossierTemporaire racine;
  const std::string dossier = racine / "dossier";
  const std::string dehors = racine / "dehors";
  thelvane::test::creer_dossiers(dossier + "/interne");
  thelvane::test::creer_dossiers(dehors);
  ecrire_fichier(dossier + "/f.par", "f");
  ecrire_fichier(dehors + "/secret.par", "s");
  // A relative link is resolved from the folder that holds it, so "../dehors" leaves `dossier`
  // just as the absolute link does. "pendant" points to a file that does not exist outside:
  // creating through it would write there, so a missing target must not make it acceptable.
  ASSERT_EQ(::symlink((dehors + "/secret.par").c_str(), (dossier + "/absolu").c_str()), 0);
  ASSERT_EQ(::symlink("../dehors/secret.par", (dossier + "/relatif").c_str()), 0);
  ASSERT_EQ(::symlink((dehors + "/absent").c_str(), (dossier + "/pendant").c_str()), 0);
  ASSERT_EQ(::symlink(dehors.c_str(), (dossier + "/sous").c_str()), 0);
  ASSERT_EQ(::symlink("f.par", (dossier + "/voisin").c_str()), 0);
  ASSERT_EQ(::symlink("interne", (dossier + "/lien_interne").c_str()), 0);
  struct Cas {
    const char* nom;
    bool sous;
  };
  // For "interne/nouveau/x" neither of the last two parts exists, and the path is judged by the
  // nearest folder that does. "sous/a/b/c" is judged the same way, and that folder leads outside.
  const Cas cas[] = {
      {"f.par", true},          {"nouveau.par", true},         {"interne/nouveau/x", true},
      {"voisin", true},         {"lien_interne/x", true},      {"absolu", false},
      {"relatif", false},       {"pendant", false},            {"sous/secret.par", false},
      {"sous/nouveau.par", false}, {"sous/a/b/c", false},      {"../dehors/secret.par", false},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(thelvane::runtime::chemin_sous(dossier, dossier + "/" + c.nom), c.sous) << c.nom;
  }
  // A folder that is itself reached through a link is judged by where it really is.
  ASSERT_EQ(::symlink(dossier.c_str(), (racine / "alias").c_str()), 0);
  EXPECT_TRUE(thelvane::runtime::chemin_sous(racine / "alias", racine / "alias/f.par"));
  EXPECT_FALSE(thelvane::runtime::chemin_sous(racine / "alias", racine / "alias/absolu"));
  EXPECT_TRUE(thelvane::runtime::chemin_dans_son_dossier(dossier + "/voisin"));
  EXPECT_FALSE(thelvane::runtime::chemin_dans_son_dossier(dossier + "/relatif"));
}

TEST(Temporaires, only_the_project_pattern_is_hidden_from_listings_and_removed_when_old) {
  struct Cas {
    const char* nom;
    bool temporaire;
  };
  // A temporary name needs all its parts: the leading dot, a target name, ".thv~" in lower case,
  // and exactly six letters or digits. Five characters, a "-" among them, or no target name make
  // it an ordinary file.
  const Cas cas[] = {
      {".f.par.thv~Ab12Cd", true}, {".ThelvaneOSX.ini.thv~000000", true}, {"targz.tmp", true},
      {"f.par.thv~Ab12Cd", false}, {".f.par.thv~Ab12C", false},      {".f.par.thv~Ab-2Cd", false},
      {".bashrc", false},          {".thv~Ab12Cd", false},           {".f.par.Ab12Cd", false},
      // A user's own dotted files, whatever their last six characters.
      {".notes.backup", false},    {".agenda.txt.copie1", false},   {".rapport.pdf.ancien", false},
      {".f.par.thv-Ab12Cd", false}, {".f.par.THV~Ab12Cd", false},
  };
  thelvane::test::DossierTemporaire dossier;
  for (const Cas& c : cas) {
    EXPECT_EQ(thelvane::runtime::nom_temporaire(c.nom), c.temporaire) << c.nom;
    ecrire_fichier(dossier / c.nom, "x");
  }
  EXPECT_EQ(thelvane::runtime::modele_temporaire("/a/b/f.par"), "/a/b/.f.par.thv~XXXXXX");
  EXPECT_EQ(thelvane::runtime::modele_temporaire("f.par"), ".f.par.thv~XXXXXX");
  // A file rewritten while it is still a temporary gets a temporary of its target's form.
  EXPECT_EQ(thelvane::runtime::modele_temporaire("/B2/.XXER001.b2.thv~Ab12Cd"),
            "/B2/.XXER001.b2.thv~XXXXXX");
  // Two layers are taken off, each a leading dot with its suffix, down to "XXER001.b2"; otherwise
  // names would grow with each rewriting. A user's dotted name is no such layer, so
  // ".notes.backup" keeps its dot and gains a second one.
  EXPECT_EQ(thelvane::runtime::modele_temporaire("/B2/..XXER001.b2.thv~Ab12Cd.thv~Zz9aQ1"),
            "/B2/.XXER001.b2.thv~XXXXXX");
  EXPECT_EQ(thelvane::runtime::modele_temporaire("/a/.notes.backup"), "/a/..notes.backup.thv~XXXXXX");
  EXPECT_TRUE(thelvane::runtime::nom_temporaire(".f.par.thv~Zz9aQ1"));
  // Listings never show one.
  Noms listes;
  // `listes` is local and the lambda cannot capture it, so a static pointer leads the callback to
  // it.
  static Noms* en_cours = nullptr;
  en_cours = &listes;
  ParcourirRepertoire(dossier.chemin().c_str(), "*", [](const char* nom) {
    en_cours->emplace_back(nom);
    return 0;
  });
  for (const Cas& c : cas) {
    EXPECT_EQ(std::find(listes.begin(), listes.end(), c.nom) == listes.end(), c.temporaire)
        << c.nom;
  }
  // A fresh one may be another writer's: kept until it is old enough, and noted.
  std::vector<thelvane::runtime::TemporaireRecent> recents;
  // The files were written moments ago, well under 60 seconds, so none is removed and the three
  // with a temporary name are noted.
  EXPECT_EQ(thelvane::runtime::supprimer_temporaires(dossier.chemin().c_str(), 60, &recents), 0);
  EXPECT_EQ(recents.size(), 3u);
  {
    // Noted ones still untouched later are removed; one written meanwhile, or replaced, stays.
    thelvane::test::DossierTemporaire autre;
    ecrire_fichier(autre / ".a.par.thv~AAAAAA", "x");
    ecrire_fichier(autre / ".b.par.thv~BBBBBB", "x");
    ecrire_fichier(autre / ".c.par.thv~CCCCCC", "x");
    ecrire_fichier(autre / ".notes.backup", "x");
    std::vector<thelvane::runtime::TemporaireRecent> vus;
    thelvane::runtime::supprimer_temporaires(autre.chemin().c_str(), 60, &vus);
    ASSERT_EQ(vus.size(), 3u);
    // The size goes from 1 to 2 bytes, so this file no longer matches its note, whatever the
    // precision of the file times.
    ecrire_fichier(autre / ".b.par.thv~BBBBBB", "xy");
    ::unlink((autre / ".c.par.thv~CCCCCC").c_str());
    ecrire_fichier(autre / ".c.par.thv~CCCCCC", "x");
    ::truncate((autre / ".c.par.thv~CCCCCC").c_str(), 1);
    // At least one, not exactly one: the file system may give the recreated ".c" file the inode
    // number just released, and its size is again 1, so only its time might differ. Its fate is
    // therefore not checked.
    EXPECT_GE(thelvane::runtime::supprimer_temporaires_inchanges(vus), 1);
    EXPECT_FALSE(existe(autre / ".a.par.thv~AAAAAA"));
    EXPECT_TRUE(existe(autre / ".b.par.thv~BBBBBB"));
    EXPECT_TRUE(existe(autre / ".notes.backup"));
  }
  ::mkdir((dossier / ".d.par.thv~AAAAAA").c_str(), 0755);  // a folder is never removed
  // With the default age of 0 even fresh files go. The answer is 3 because the folder with a
  // temporary name is neither removed nor counted.
  EXPECT_EQ(thelvane::runtime::supprimer_temporaires(dossier.chemin().c_str()), 3);
  for (const Cas& c : cas) EXPECT_EQ(existe(dossier / c.nom), !c.temporaire) << c.nom;
  EXPECT_TRUE(existe(dossier / ".d.par.thv~AAAAAA"));
}

}  // namespace
