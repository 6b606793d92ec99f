/*
 * Exercises the locked and plain file functions, the directory searches and the text conversions
 * on real files in a temporary directory. A forked child supplies lock contention from outside,
 * and a second opening inside the test supplies it from within. The file tests mostly open a
 * stream, work through it, close it, then read the file again by its path, so that they check what
 * reached the disk and not what the stream reports. Refusals matter as much as successes: after
 * each refused opening for writing of an existing file, the content must be unchanged.
 */
#include "portabilite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "cadre_kob.h"
#include "essai_kob.h"
#include "horloge_systeme.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// Another process that holds an exclusive lock on a file until it is told to let go.
class AutreProcessus {
 public:
  // Two pipes keep the processes in step. The child tries the lock, then reports 'o' or 'n' on
  // pret; the parent's read blocks until that byte comes, so the lock is already held when the
  // constructor returns.
  explicit AutreProcessus(const std::string& chemin) {
    int pret[2], fin[2];
    EXPECT_EQ(::pipe(pret), 0);
    EXPECT_EQ(::pipe(fin), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Opened after the fork, so the child has an open file description of its own. A flock
      // belongs to that description, which is why it conflicts with openings made by the parent.
      const int fd = ::open(chemin.c_str(), O_RDWR);
      const char r = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'o' : 'n';
      [[maybe_unused]] ssize_t e = ::write(pret[1], &r, 1);
      char c;
      // Keeps the lock until liberer() writes its byte. The child still has its inherited copy of
      // fin[1], so closing the parent's end alone would not end this read.
      e = ::read(fin[0], &c, 1);
      ::_exit(0);
    }
    ::close(pret[1]);
    ::close(fin[0]);
    fin_ = fin[1];
    char r = 0;
    EXPECT_EQ(::read(pret[0], &r, 1), 1);
    EXPECT_EQ(r, 'o');
    ::close(pret[0]);
  }
  ~AutreProcessus() { liberer(); }
  // Waits for the child to exit, which closes its descriptor and drops the flock: on return the
  // file is free. Setting pid_ to -1 makes a second call, such as the destructor's after an
  // explicit one, do nothing.
  void liberer() {
    if (pid_ <= 0) return;
    [[maybe_unused]] ssize_t e = ::write(fin_, "x", 1);
    ::close(fin_);
    int statut = 0;
    ::waitpid(pid_, &statut, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int fin_ = -1;
};

// Keeps the nine permission bits and drops the file type: a regular file's 0100644 gives 0644.
mode_t droits(const std::string& chemin) {
  struct stat etat {};
  EXPECT_EQ(::stat(chemin.c_str(), &etat), 0);
  return etat.st_mode & 0777;
}

TEST(FichierVerrouille, a_file_locked_elsewhere_is_retried_then_refused_and_left_whole) {
  DossierTemporaire dossier;
  const std::string chemin = dossier / "historique.txt";
  ecrire_fichier(chemin, "lignes de l'autre processus");
  AutreProcessus autre(chemin);
  // "wb" would empty the file if it were truncated before the lock was obtained; reading the
  // content again after the refusal rules that out.
  for (const char* mode : {"wb", "rb"}) {
    SCOPED_TRACE(mode);
    // A non-null start value, so that the nullptr check below proves the refused call reset the
    // pointer.
    FILE* f = reinterpret_cast<FILE*>(0x1);
    const auto debut = std::chrono::steady_clock::now();
    // 40 is the delay in milliseconds and 3 the retries after the first attempt: (1 + 3) x 40 =
    // 160 ms at least.
    EXPECT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin.c_str(), mode, &f, 40, 3), 0xF610);
    const auto duree = std::chrono::steady_clock::now() - debut;
    EXPECT_EQ(f, nullptr);
    // Four attempts, each followed by the delay.
    EXPECT_GE(duree, std::chrono::milliseconds(160));
    EXPECT_EQ(lire_fichier(chemin), "lignes de l'autre processus");
  }
  autre.liberer();
  // Once free: "r..." keeps the content, any other mode empties it under the lock.
  FILE* f = nullptr;
  // Cleared first, so that the 1 read below can only come from this opening.
  kob::etat_portabilite().bIsFichierVerrouille = 0;
  ASSERT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin.c_str(), "rb", &f, 40, 3), 0);
  EXPECT_EQ(kob::etat_portabilite().bIsFichierVerrouille, 1);
  char tampon[64] = {};
  // In and out: the capacity, 64, goes in and the number of bytes read, 27 here, comes back.
  uint64_t n = sizeof tampon;
  EXPECT_EQ(kob::usKOB_LireBufferFichierVerrouille(f, tampon, &n), 0);
  EXPECT_EQ(std::string(tampon, n), "lignes de l'autre processus");
  // Held here: another opening of this process's kind is refused as well.
  FILE* g = nullptr;
  EXPECT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin.c_str(), "wb", &g, 1, 0), 0xF610);
  EXPECT_EQ(kob::usKOB_DeverrouillerFermerFichier(f), 0);
  ASSERT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin.c_str(), "wb", &f, 40, 3), 0);
  // Read before anything is written, to show that the opening itself emptied the file.
  EXPECT_EQ(lire_fichier(chemin), "");
  EXPECT_EQ(kob::usKOB_EcrireFichierVerouille(f, "abc", 3), 0);
  EXPECT_EQ(kob::usKOB_DeverrouillerFermerFichier(f), 0);
  EXPECT_EQ(lire_fichier(chemin), "abc");
  // Closing a null stream succeeds, whereas a null path or a null mode is refused on opening.
  EXPECT_EQ(kob::usKOB_DeverrouillerFermerFichier(nullptr), 0);
  EXPECT_EQ(kob::usKOB_OuvrirVerrouillerFichier(nullptr, "rb", &f, 1, 0), 0xF610);
  EXPECT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin.c_str(), nullptr, &f, 1, 0), 0xF610);
}

TEST(FichierVerrouille, a_missing_file_is_created_0644_and_never_through_a_link) {
  DossierTemporaire dossier;
  const std::string chemin = dossier / "config_lot.txt";
  // With no mask, the 0644 checked below must come from the functions themselves. Under the common
  // mask 022, a file created with 0666 would end up 0644 too and the test would prove nothing.
  const mode_t avant = ::umask(0);
  FILE* f = nullptr;
  // The locking opening creates a missing file even in "rb"; the plain one refuses it, as the read
  // test checks with "absent".
  ASSERT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin.c_str(), "rb", &f, 1, 0), 0);
  EXPECT_EQ(kob::usKOB_DeverrouillerFermerFichier(f), 0);
  ASSERT_EQ(kob::usKOB_OuvrirFichier((dossier / "suivi.txt").c_str(), "wb", &f), 0);
  EXPECT_EQ(kob::usKOB_FermerFichier(f), 0);
  ::umask(avant);
  EXPECT_EQ(droits(chemin), 0644u);
  EXPECT_EQ(droits(dossier / "suivi.txt"), 0644u);

  const std::string cible = dossier / "ailleurs.txt";
  ecrire_fichier(cible, "intact");
  const std::string lien = dossier / "lien.txt";
  fs::create_symlink(cible, lien);
  // Both kinds of opening refuse the link in a writing mode, appending included, and the target
  // must keep its content.
  EXPECT_EQ(kob::usKOB_OuvrirVerrouillerFichier(lien.c_str(), "wb", &f, 1, 0), 0xF610);
  EXPECT_EQ(kob::usKOB_OuvrirFichier(lien.c_str(), "wb", &f), 0xF610);
  EXPECT_EQ(kob::usKOB_OuvrirFichier(lien.c_str(), "ab", &f), 0xF610);
  EXPECT_EQ(lire_fichier(cible), "intact");
  // Reading through a link is allowed.
  ASSERT_EQ(kob::usKOB_OuvrirFichier(lien.c_str(), "rb", &f), 0);
  EXPECT_EQ(kob::usKOB_FermerFichier(f), 0);
}

TEST(FichierVerrouille, emptying_keeps_the_stream_and_its_lock) {
  DossierTemporaire dossier;
  const std::string chemin = dossier / "historique.txt";
  ecrire_fichier(chemin, "ancien historique");
  FILE* f = nullptr;
  ASSERT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin.c_str(), "rb", &f, 1, 0), 0);
  // Moves to offset 17, the old end. If emptying left the position there, the later write would
  // leave 17 zero bytes before "neuf"; the final comparison shows that it starts again at 0.
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(kob::vider_fichier_verrouille(f), 0);
  EXPECT_EQ(lire_fichier(chemin), "");
  // Still locked: a second opening is refused.
  FILE* g = nullptr;
  EXPECT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin.c_str(), "rb", &g, 1, 0), 0xF610);
  kob::usKOB_EcrireFichierVerouille(f, "neuf", 4);
  EXPECT_EQ(kob::usKOB_DeverrouillerFermerFichier(f), 0);
  EXPECT_EQ(lire_fichier(chemin), "neuf");
}

// The history file's name comes from the fleet-tracking tables, not built yet: without it no path
// can be built (1), the emptying reports it and leaves the file as it is.
TEST(FichierVerrouille, emptying_the_history_file_fails_visibly_without_its_name) {
  kob::test::Lie lie;
  DossierTemporaire dossier;
  const std::string chemin = dossier / "historique.txt";
  ecrire_fichier(chemin, "historique");
  FILE* f = nullptr;
  ASSERT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin.c_str(), "rb", &f, 1, 0), 0);
  kob::test::CaptureTraces capture;
  EXPECT_EQ(kob::usKOB_ViderFichierVerrouille(&f), kob::KOB_NON_TROUVE);
  EXPECT_TRUE(capture.contient("Erreur: usGetNomFichier en erreur"));
  // A failed emptying leaves the stream open and in the caller's hands, so it still has to be
  // closed.
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(lire_fichier(chemin), "historique");
  kob::usKOB_DeverrouillerFermerFichier(f);
  FILE* nul = nullptr;
  EXPECT_EQ(kob::usKOB_ViderFichierVerrouille(&nul), 0);
}

TEST(Fichiers, read_seek_measure_and_remove) {
  DossierTemporaire dossier;
  const std::string chemin = dossier / "donnees.bin";
  // 140 bytes with the change of letter at offset 100, so that a wrong position shows in the
  // counts below.
  ecrire_fichier(chemin, std::string(100, 'a') + std::string(40, 'b'));
  FILE* f = nullptr;
  ASSERT_EQ(kob::usKOB_OuvrirFichier(chemin.c_str(), "rb", &f), 0);
  uint64_t longueur = 0;
  EXPECT_EQ(kob::usKOB_PositionnerFichier(f, 100, SEEK_SET), 0);
  EXPECT_EQ(kob::usKOB_LongueurFichier(f, &longueur), 0);
  EXPECT_EQ(longueur, 140u);
  // The position is kept: 100 bytes asked 40 before the end give 40.
  char tampon[100];
  uint64_t n = 100;
  EXPECT_EQ(kob::usKOB_LireBufferFichier(f, tampon, &n), 0);
  EXPECT_EQ(n, 40u);
  uint8_t octet = 0;
  // The previous read stopped at the end of the file, where a single character is an error and not
  // a zero byte.
  EXPECT_EQ(kob::usKOB_LireCaractereFichier(f, &octet), 0xF610);
  EXPECT_EQ(kob::usKOB_PositionnerFichier(f, 0, SEEK_SET), 0);
  EXPECT_EQ(kob::usKOB_LireCaractereFichier(f, &octet), 0);
  EXPECT_EQ(octet, 'a');
  EXPECT_EQ(kob::usKOB_PositionnerFichier(f, -1, SEEK_SET), 0xF610);
  EXPECT_EQ(kob::usKOB_FermerFichier(f), 0);
  EXPECT_EQ(kob::usKOB_OuvrirFichier((dossier / "absent").c_str(), "rb", &f), 0xF610);
  EXPECT_EQ(kob::usKOB_SupprimerFichier(chemin.c_str()), 0);
  EXPECT_EQ(kob::usKOB_SupprimerFichier(chemin.c_str()), 1);
  EXPECT_EQ(kob::usKOB_SupprimerFichier(nullptr), 1);
  EXPECT_EQ(kob::directoryExists(dossier.chemin().c_str()), 1);
  EXPECT_EQ(kob::directoryExists(chemin.c_str()), 0);
}

TEST(RechercheFichiers, the_pattern_keeps_only_what_follows_its_star) {
  struct Cas {
    const char* nom;
    const char* modele;
    bool attendu;
  };
  // Only the first 30 characters of a name are compared.
  const std::string long_nom = std::string(30, 'n') + ".adm";
  // "abc*.adm" accepts "157.adm" because the text before the star is ignored. Without a star the
  // whole name must be equal. The 34-character name is cut to its 30 'n' and so loses the ".adm"
  // it would need.
  for (const Cas& c : {Cas{"157.adm", "*.adm", true}, Cas{"157.adm", "abc*.adm", true},
                       Cas{"readme.txt", "*.adm", false}, Cas{"157.adm", "157.adm", true},
                       Cas{"1570.adm", "157.adm", false}, Cas{"x", "*", true},
                       Cas{long_nom.c_str(), "*.adm", false}}) {
    EXPECT_EQ(kob::nom_correspond(c.nom, c.modele), c.attendu) << c.nom << " " << c.modele;
    // isMatch answers the other way round: 0 for a match, 1 otherwise.
    EXPECT_EQ(isMatch(c.nom, c.modele), c.attendu ? 0 : 1);
  }
}

TEST(RechercheFichiers, gives_each_matching_name_once_then_1) {
  kob::test::Lie lie;
  DossierTemporaire dossier;
  for (const char* nom : {"12.adm", "157.adm", "readme.txt"}) ecrire_fichier(dossier / nom, "");
  std::set<std::string> trouves;
  char* nom = nullptr;
  // The first call already delivers a name, hence the do/while: it is stored before the next one
  // is requested.
  ASSERT_EQ(kob::usKOB_RechercherPremierFichier(dossier.chemin().c_str(), "*.adm", &nom), 0);
  do {
    trouves.insert(nom);
    // Each name belongs to the caller and is released before the next call replaces the pointer;
    // the set holds its own copy.
    kob::liberer(nom);
  } while (kob::usKOB_RechercherFichierSuivant(&nom) == 0);
  EXPECT_EQ(trouves, (std::set<std::string>{"12.adm", "157.adm"}));
  EXPECT_EQ(kob::usKOB_RechercherFichierFermer(), 0);
  EXPECT_EQ(kob::usKOB_RechercherFichierFermer(), 1);
  EXPECT_EQ(kob::usKOB_RechercherFichierSuivant(&nom), 1);
  EXPECT_EQ(kob::usKOB_RechercherPremierFichier((dossier / "absent").c_str(), "*", &nom), 1);
  EXPECT_EQ(kob::usKOB_RechercherPremierFichier(nullptr, "*", &nom), 1);

  // The second search, with full wildcards.
  _finddata_t entree{};
  // Directory and pattern come in one string. In "12.adm" the ? takes the 2 and the star nothing;
  // in "157.adm" they take the 5 and the 7.
  void* h = findfirst((dossier / "1?*.adm").c_str(), &entree);
  ASSERT_NE(h, nullptr);
  std::set<std::string> complets = {entree.name};
  while (findnext(h, &entree) == 1) complets.insert(entree.name);
  findclose(h);
  EXPECT_EQ(complets, (std::set<std::string>{"12.adm", "157.adm"}));
  EXPECT_EQ(findfirst("sansbarre", &entree), nullptr);
  EXPECT_EQ(isdir(dossier.chemin().c_str()), 1);
}

TEST(Conversions, renders_numbers_versions_times_and_hexadecimal) {
  kob::test::Lie lie;
  char texte[32];
  EXPECT_EQ(kob::entierAchaine(-42, texte), 0);
  EXPECT_STREQ(texte, "-42");
  EXPECT_EQ(kob::longAchaine(-5000000000LL, texte), 0);
  EXPECT_STREQ(texte, "-5000000000");
  // The number after the last dot counts; a text with no dot gives 0.
  EXPECT_EQ(kob::usVersionFkwVersNombre("1.40.14"), 14u);
  EXPECT_EQ(kob::usVersionFkwVersNombre("1.40"), 40u);
  EXPECT_EQ(kob::usVersionFkwVersNombre("140"), 0u);
  EXPECT_EQ(kob::minUC(7, 3), 3);
  // Writes three characters and no terminator: the eight zeros left from "-5000000000" still
  // follow.
  EXPECT_EQ(kob::Remplir(texte, 'z', 3), texte);
  EXPECT_STREQ(texte, "zzz00000000");

  const uint8_t octets[] = {0x0A, 0xFF, 0x10};
  char hexa[9] = "########";
  // Two bytes with a separator need 5 characters and a terminator, exactly the 6 offered.
  EXPECT_EQ(kob::bin2Hexa(octets, 2, hexa, 6, 1), 0);
  EXPECT_STREQ(hexa, "0A FF");
  std::memcpy(hexa, "########", 9);
  // Without a separator the 4 digits fill the capacity and no terminator is written, so the '#'
  // after them remain.
  EXPECT_EQ(kob::bin2Hexa(octets, 2, hexa, 4, 0), 0);
  EXPECT_EQ(std::string(hexa, 8), "0AFF####");
  std::memcpy(hexa, "########", 9);
  // Three bytes with separators take 8 characters plus a terminator, 9 for a capacity of 8:
  // refused before anything is written.
  EXPECT_EQ(kob::bin2Hexa(octets, 3, hexa, 8, 1), 0xFFFF);
  EXPECT_STREQ(hexa, "########");

  // Seconds since 1970 and milliseconds in three digits, when they fit.
  thelvane::plateforme::remplacer_horloge([] { return timeval{1614953229, 42999}; });
  // 42999 microseconds are cut, not rounded, to 42 ms and padded to "042".
  EXPECT_EQ(kob::usDonneTempsCourant(texte, sizeof texte), 0);
  EXPECT_STREQ(texte, "1614953229042");
  // The 13 digits need 14 bytes with the terminator; given 13, the milliseconds are dropped and
  // the seconds kept.
  EXPECT_EQ(kob::usDonneTempsCourant(texte, 13), 0);
  EXPECT_STREQ(texte, "1614953229");
  std::size_t taille = sizeof texte;
  EXPECT_EQ(kob::donneDateHeure(texte, &taille, "%Y"), 4u);
  EXPECT_EQ(taille, 4u);
  EXPECT_STREQ(texte, "2021");
  // "2021" needs 5 bytes with its terminator, so 3 gives a length of 0.
  taille = 3;
  EXPECT_EQ(kob::donneDateHeure(texte, &taille, "%Y"), 0u);
  thelvane::plateforme::remplacer_horloge(nullptr);
}

}  // namespace
