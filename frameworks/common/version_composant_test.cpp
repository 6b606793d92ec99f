/*
 * Checks the version files by writing and reading them through the two public functions, then
 * looking at the files directly. The fixture points korum.ini at a fresh working directory and
 * keeps the retry delay short. Contention is produced by a forked process that takes the same
 * flock and signals through a pipe once it holds it, so the tests start from a known state instead
 * of relying on a sleep. Tests that need other settings rewrite korum.ini and have it read again
 * before the next call.
 */
#include "version_composant.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "allocation.h"
#include "korum.h"
#include "statuts.h"
#include "support_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// A temporary root with a korum.ini naming a working directory; the access settings are
// short so that a blocked file costs little.
class VersionComposant : public ::testing::Test {
 protected:
  void SetUp() override {
    thelvane::test::creer_dossiers(travail_);
    ecrire_korum("[commun]\nRepertoireTravail=" + travail_ +
                 "\n[kob]\ntempoaccesfichier=20\nrepetitionaccesfichier=2\n");
  }
  void TearDown() override { MC_termLibKorum(); }

  void ecrire_korum(const std::string& contenu) {
    ecrire_fichier(korum_, contenu);
    ASSERT_EQ(MC_usSetFichierKorum(korum_.c_str()), 0);
  }

  std::string adm(int numero) const { return travail_ + "/" + std::to_string(numero) + ".adm"; }

  // Starts the length at a wrong value so that a forgotten output shows. The text is built from
  // pointer and length because the buffer carries no NUL, and a failed read must leave the pointer
  // null, so there is nothing to free.
  std::optional<std::string> lire(uint8_t numero, uint16_t* statut) {
    char* tampon = nullptr;
    uint64_t longueur = 99;
    *statut = MC_usLireVersionComposant(numero, &tampon, &longueur);
    if (*statut != mc::MC_OK) {
      EXPECT_EQ(tampon, nullptr);
      return std::nullopt;
    }
    std::string texte(tampon, longueur);
    MC_Liberer(tampon);
    return texte;
  }

  // Must stay the first member: the two paths below are initialised from it, in order of
  // declaration.
  thelvane::test::RacineTemporaire racine_;
  std::string korum_ = racine_ / "korum.ini";
  std::string travail_ = racine_ / "travail";
};

// Another process holding the exclusive lock of a file: until it is destroyed, or for a given
// number of milliseconds.
class AutreProcessus {
 public:
  AutreProcessus(const std::string& chemin, std::optional<int> duree_ms) {
    // One pipe tells the parent that the lock is held, the other tells the child to let go. Each
    // side closes the ends it does not use, otherwise the end of a pipe would not be seen.
    int pret[2], fin[2];
    if (::pipe(pret) != 0 || ::pipe(fin) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pret[0]);
      ::close(fin[1]);
      const int fd = ::open(chemin.c_str(), O_RDWR | O_CREAT, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      char c = 'p';
      // Sent after flock succeeded, so the parent cannot go on before the file is locked.
      if (::write(pret[1], &c, 1) != 1) ::_exit(1);
      if (duree_ms) {
        ::usleep(static_cast<useconds_t>(*duree_ms) * 1000);
      } else {
        // Blocks until the destructor closes the parent's end, which makes read return 0.
        while (::read(fin[0], &c, 1) > 0) {
        }
      }
      ::flock(fd, LOCK_UN);
      ::_exit(0);
    }
    ::close(pret[1]);
    ::close(fin[0]);
    fin_ = fin[1];
    char c = 0;
    // A child that failed exits without writing, and read then returns 0 instead of 1.
    if (::read(pret[0], &c, 1) != 1) throw std::runtime_error("lock holder did not start");
    ::close(pret[0]);
  }
  ~AutreProcessus() {
    ::close(fin_);
    // Waiting for the child ensures that the lock is gone when the destructor returns.
    int etat = 0;
    ::waitpid(pid_, &etat, 0);
  }

 private:
  pid_t pid_ = -1;
  int fin_ = -1;
};

TEST_F(VersionComposant, writes_the_text_alone_and_reads_it_back) {
  ASSERT_EQ(MC_usEcrireVersionComposant(92, "0304", 4), mc::MC_OK);
  EXPECT_EQ(lire_fichier(adm(92)), "0304");
  struct stat etat {};
  ASSERT_EQ(::stat(adm(92).c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0644u);

  // The text's own length is written, whatever the length argument; a shorter text replaces
  // the whole content.
  ASSERT_EQ(MC_usEcrireVersionComposant(92, "12", 40), mc::MC_OK);
  // Without emptying the file first, writing "12" over "0304" would leave "1204".
  EXPECT_EQ(lire_fichier(adm(92)), "12");
  uint16_t statut = 0;
  EXPECT_EQ(lire(92, &statut), "12");

  ASSERT_EQ(MC_usEcrireVersionComposant(255, "V255", 4), mc::MC_OK);
  ASSERT_EQ(MC_usEcrireVersionComposant(0, "V0", 2), mc::MC_OK);
  EXPECT_EQ(lire_fichier(adm(255)), "V255");
  EXPECT_EQ(lire_fichier(adm(0)), "V0");
}

TEST_F(VersionComposant, a_component_never_written_reads_empty_and_leaves_an_empty_file) {
  uint16_t statut = 1;
  EXPECT_EQ(lire(44, &statut), "");
  EXPECT_EQ(statut, mc::MC_OK);
  ASSERT_TRUE(existe(adm(44)));
  EXPECT_EQ(lire_fichier(adm(44)), "");
}

TEST_F(VersionComposant, without_a_working_directory_touches_no_file) {
  // A missing key and an empty one must give the same status, before any file is created.
  for (const char* korum : {"[commun]\nRepertoireTable=/tmp\n", "[commun]\nRepertoireTravail=\n"}) {
    SCOPED_TRACE(korum);
    ecrire_korum(korum);
    EXPECT_EQ(MC_usEcrireVersionComposant(92, "0304", 4), mc::MC_ERR_PAS_DE_REPERTOIRE);
    uint16_t statut = 0;
    EXPECT_EQ(lire(92, &statut), std::nullopt);
    EXPECT_EQ(statut, mc::MC_ERR_PAS_DE_REPERTOIRE);
    EXPECT_TRUE(std::filesystem::is_empty(travail_));
  }
}

TEST_F(VersionComposant, refuses_unusable_access_settings) {
  // Far above the range, yet short enough for the module's 1024-byte buffer: it must be refused as
  // a value and not replaced by the default.
  const std::string soixante_dix_chiffres(70, '9');
  struct {
    const char* tempo;
    const char* repetition;
    uint16_t attendu;
  } const cas[] = {
      {soixante_dix_chiffres.c_str(), "2", mc::MC_ERR_PARAMETRES_ACCES},
      {"0", "2", mc::MC_ERR_PARAMETRES_ACCES},
      {"1000", "2", mc::MC_ERR_PARAMETRES_ACCES},
      {"5ms", "2", mc::MC_ERR_PARAMETRES_ACCES},
      {" 5", "2", mc::MC_OK},                        // the reader drops leading blanks
      {"08", "2", mc::MC_ERR_PARAMETRES_ACCES},      // octal: reads as 0
      {"0500", "2", mc::MC_OK},                      // octal 320
      {"20", "100", mc::MC_ERR_PARAMETRES_ACCES},
      {"20", "0", mc::MC_ERR_PARAMETRES_ACCES},
      {"20", "-1", mc::MC_ERR_PARAMETRES_ACCES},
      {"", "", mc::MC_OK},                           // defaults
      {"999", "99", mc::MC_OK},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.tempo) + " / " + c.repetition);
    ecrire_korum("[commun]\nRepertoireTravail=" + travail_ + "\n[kob]\ntempoaccesfichier=" +
                 c.tempo + "\nrepetitionaccesfichier=" + c.repetition + "\n");
    EXPECT_EQ(MC_usEcrireVersionComposant(7, "0001", 4), c.attendu);
    // The read goes through the same settings, so it must end with the same status as the write.
    uint16_t statut = 0;
    lire(7, &statut);
    EXPECT_EQ(statut, c.attendu);
  }
}

TEST_F(VersionComposant, a_file_locked_by_another_process_too_long_is_not_written_nor_emptied) {
  ASSERT_EQ(MC_usEcrireVersionComposant(92, "0304", 4), mc::MC_OK);
  {
    AutreProcessus detenteur(adm(92), std::nullopt);  // holds it until destroyed
    // With 2 repetitions there are 3 attempts, each followed by a 20 ms wait: about 60 ms before
    // the refusal.
    EXPECT_EQ(MC_usEcrireVersionComposant(92, "9999", 4), mc::MC_ERR_VERSION_COMPOSANT);
    // The lock is advisory, so this plain read works while the other process holds it.
    EXPECT_EQ(lire_fichier(adm(92)), "0304");
    uint16_t statut = 0;
    EXPECT_EQ(lire(92, &statut), std::nullopt);
    EXPECT_EQ(statut, mc::MC_ERR_VERSION_COMPOSANT);
  }
  EXPECT_EQ(lire_fichier(adm(92)), "0304");
}

TEST_F(VersionComposant, a_lock_released_in_time_lets_a_later_attempt_succeed) {
  // 99 attempts 20 ms apart leave about two seconds; the other process lets go after 30 ms.
  ecrire_korum("[commun]\nRepertoireTravail=" + travail_ +
               "\n[kob]\ntempoaccesfichier=20\nrepetitionaccesfichier=99\n");
  {
    // Attempts fall at about 0, 20 and 40 ms, so the third is normally the first to find the lock
    // free.
    AutreProcessus detenteur(adm(93), 30);
    EXPECT_EQ(MC_usEcrireVersionComposant(93, "0100", 4), mc::MC_OK);
  }
  EXPECT_EQ(lire_fichier(adm(93)), "0100");
}

}  // namespace
