/*
 * Runs the lock operations on real files in a temporary directory, made afresh for each test
 * together with a profile that names this workstation POSTE1. Other workstations are played by
 * lock files written by hand, and in the last test by two forked processes with their own
 * profiles. The wait is cut to a fraction of a second, so that giving up can be tested too, and is
 * put back after each test.
 */
#include "verrous.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// The members' order matters: profil and rep are built from d, so d must be declared before them.
struct Verrous : ::testing::Test {
  DossierTemporaire d;
  std::string profil = d / "ThelvaneOSX.ini";
  std::string rep = d / "B2";

  void SetUp() override {
    Ini_ReinitialiserPourTests();
    thelvane::test::creer_dossiers(rep);
    identifiant("POSTE1");
    // A take that must give up costs about 200 ms here, with a try every 10 ms, instead of 20 s.
    Verrou_DefinirAttentePourTests(10, 200);
  }
  void TearDown() override {
    // The wait settings are global to the process; left short, they would carry over into whatever
    // test runs next.
    Verrou_DefinirAttentePourTests(1000, 20000);
    Ini_ReinitialiserPourTests();
  }
  void identifiant(const char* id) {
    Ini_ReinitialiserPourTests();
    // The byte E8 is the "è" of the section name in Latin-1. The "t" after it is no hexadecimal
    // digit, so it ends the escape.
    ecrire_fichier(profil, std::string("[Param\xE8tres]\r\nLock_identificateur=") + id + "\r\n");
  }
};

TEST_F(Verrous, LockingOffCreatesAndDeletesNothing) {
  identifiant("");
  EXPECT_EQ(Verrou_Poser(rep.c_str(), profil.c_str()), 1);
  EXPECT_FALSE(existe(rep + "/Lock"));
  EXPECT_EQ(Verrou_PoserFichier(rep.c_str(), "File1.fse", profil.c_str()), 1);
  EXPECT_FALSE(existe(rep + "/Lock_File1.fse"));
  // Put there by hand, so that the lift has a file it could delete if it ignored the empty
  // identifier.
  ecrire_fichier(rep + "/Lock", "AUTRE");
  Verrou_Lever(rep.c_str(), profil.c_str());
  EXPECT_TRUE(existe(rep + "/Lock"));
}

TEST_F(Verrous, DirectoryLockHoldsTheIdentifierAndLiftsOnlyItsOwn) {
  ASSERT_EQ(Verrou_Poser(rep.c_str(), profil.c_str()), 1);
  EXPECT_EQ(lire_fichier(rep + "/Lock"), "POSTE1");
  // Held by this workstation: a second take waits, then gives up and leaves the file as it is.
  EXPECT_EQ(Verrou_Poser(rep.c_str(), profil.c_str()), 0);
  EXPECT_EQ(Verrou_Lever(rep.c_str(), profil.c_str()), 1);
  EXPECT_FALSE(existe(rep + "/Lock"));

  // Another workstation's lock (a longer and a shorter identifier) stays.
  for (const char* autre : {"POSTE12", "POSTE", ""}) {
    // The empty file can be read: 0 bytes against the 6 of "POSTE1" make it another's lock, unlike
    // the unreadable one below.
    ecrire_fichier(rep + "/Lock", autre);
    Verrou_Lever(rep.c_str(), profil.c_str());
    EXPECT_EQ(lire_fichier(rep + "/Lock"), autre);
  }
  // An unreadable one is removed.
  ::unlink((rep + "/Lock").c_str());
  ASSERT_EQ(::mkdir((rep + "/Lock").c_str(), 0700), 0);  // opens, but cannot be read
  // Only the answer is checked, since unlink does not remove a directory.
  EXPECT_EQ(Verrou_Lever(rep.c_str(), profil.c_str()), 1);
}

TEST_F(Verrous, LockFilesAreCreated0644WhateverTheMask) {
  // With a usual mask of 022, a lock created 0666 would also come out as 0644; a mask of 0 shows
  // the mode that open was really given.
  const mode_t avant = ::umask(0);
  const int32_t dossier = Verrou_Poser(rep.c_str(), profil.c_str());
  const int32_t fichier = Verrou_PoserFichier(rep.c_str(), "File1.fse", profil.c_str());
  ::umask(avant);
  // Checked after the mask is back: a failing ASSERT leaves the test at once and would keep the
  // mask at 0 for the others.
  ASSERT_EQ(dossier, 1);
  ASSERT_EQ(fichier, 1);
  for (const char* nom : {"/Lock", "/Lock_File1.fse"}) {
    struct stat s {};
    ASSERT_EQ(::stat((rep + nom).c_str(), &s), 0);
    // 07777 keeps the permission and special bits and drops the file type that st_mode also
    // carries.
    EXPECT_EQ(s.st_mode & 07777, 0644u) << nom;
  }
}

TEST_F(Verrous, NoDirectoryNoLock) {
  // Answers 1 although nothing is locked: a missing directory does not stop the caller.
  EXPECT_EQ(Verrou_Poser((d / "absent").c_str(), profil.c_str()), 1);
  EXPECT_FALSE(existe(d / "absent"));
  EXPECT_EQ(Verrou_Lever((d / "absent").c_str(), profil.c_str()), 0);
}

TEST_F(Verrous, FileLockPaths) {
  char c[64];
  struct Cas {
    const char* dossier;
    const char* fichier;
    const char* attendu;
  } cas[] = {
      {"/a/b", "File1.fse", "/a/b/Lock_File1.fse"},
      {nullptr, "/a/b/File1.fse", "/a/b/Lock_File1.fse"},
      {"", "/a/File1.fse", "/a/Lock_File1.fse"},
      {nullptr, "File1.fse", "Lock_File1.fse"},
  };
  for (const auto& k : cas) {
    ASSERT_EQ(Verrou_CheminFichier(k.dossier, k.fichier, c, sizeof c), 1) << k.attendu;
    EXPECT_STREQ(c, k.attendu);
  }
  char petit[8];
  // The path needs 20 bytes and the buffer has 8.
  EXPECT_EQ(Verrou_CheminFichier("/a/b", "File1.fse", petit, sizeof petit), 0);
}

TEST_F(Verrous, FileLockGivenOnlyAPathAndItsTimeout) {
  const std::string f = rep + "/File1.fse";
  ASSERT_EQ(Verrou_PoserFichier(nullptr, f.c_str(), profil.c_str()), 1);
  EXPECT_EQ(lire_fichier(rep + "/Lock_File1.fse"), "POSTE1");
  ecrire_fichier(rep + "/Lock_File2.fse", "POSTE9");
  // Held by POSTE9, so this take waits out the 200 ms and must leave the other's bytes in place.
  EXPECT_EQ(Verrou_PoserFichier(rep.c_str(), "File2.fse", profil.c_str()), 0);
  EXPECT_EQ(lire_fichier(rep + "/Lock_File2.fse"), "POSTE9");
  EXPECT_EQ(Verrou_LeverFichier(nullptr, f.c_str(), profil.c_str()), 1);
  EXPECT_FALSE(existe(rep + "/Lock_File1.fse"));
}

TEST_F(Verrous, ALockThatCannotBeCreatedIsNotTakenForHeld) {
  // Sends the analysis trace to the temporary directory, where it is read back below.
  Chemin_DefinirDossierApplicationPourTests(d.chemin().c_str());
  // A folder that is a plain file: the lock cannot be created in it, whoever runs the test.
  ecrire_fichier(d / "pas_un_dossier", "x");
  // The error here is "not a directory", not "exists", so the take fails at once instead of
  // waiting.
  EXPECT_EQ(Verrou_PoserFichier((d / "pas_un_dossier").c_str(), "File1.fse", profil.c_str()), 0);
  EXPECT_NE(lire_fichier(d / "Analyse.txt").find("non cree"), std::string::npos);
}

// Two processes with their own identifiers take and lift one lock 1,000 times each; the number
// of holders, kept in shared memory, is never above one.
TEST_F(Verrous, TwoProcessesNeverHoldOneLockTogether) {
  // A take that gives up counts as a failure, so the bound is long enough for a slow machine.
  Verrou_DefinirAttentePourTests(1, 60000);
  // Shared memory stays common after fork; ordinary variables would be copied, and each child
  // would count alone.
  auto* partage = static_cast<std::atomic<int>*>(::mmap(nullptr, 3 * sizeof(std::atomic<int>),
                                                        PROT_READ | PROT_WRITE,
                                                        MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(partage, MAP_FAILED);
  std::atomic<int>& detenteurs = partage[0];
  std::atomic<int>& violations = partage[1];
  std::atomic<int>& tours = partage[2];
  detenteurs = 0;
  violations = 0;
  tours = 0;
  pid_t enfants[2];
  for (int i = 0; i < 2; ++i) {
    const std::string p = d / ("poste" + std::to_string(i) + ".ini");
    ecrire_fichier(p, "[Param\xE8tres]\r\nLock_identificateur=POSTE" + std::to_string(i) + "\r\n");
    enfants[i] = ::fork();
    ASSERT_GE(enfants[i], 0);
    if (enfants[i] == 0) {
      int echecs = 0;
      for (int n = 0; n < 1000; ++n) {
        if (Verrou_PoserFichier(rep.c_str(), "File1.fse", p.c_str()) != 1) {
          ++echecs;
          continue;
        }
        // fetch_add returns the count before the addition: 0 when alone, 1 when the other process
        // is inside as well.
        if (detenteurs.fetch_add(1) != 0) violations.fetch_add(1);
        ::usleep(20);
        // Lowered before the lift: the other way round, the second process could enter while the
        // first was still counted, and a correct lock would look violated.
        detenteurs.fetch_sub(1);
        tours.fetch_add(1);
        Verrou_LeverFichier(rep.c_str(), "File1.fse", p.c_str());
      }
      ::_exit(echecs == 0 ? 0 : 1);
    }
  }
  for (pid_t e : enfants) {
    int etat = 0;
    ASSERT_EQ(::waitpid(e, &etat, 0), e);
    EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0);
  }
  EXPECT_EQ(violations.load(), 0);
  // Two processes with 1000 rounds each, none skipped.
  EXPECT_EQ(tours.load(), 2000);
  EXPECT_FALSE(existe(rep + "/Lock_File1.fse"));
  ::munmap(partage, 3 * sizeof(std::atomic<int>));
}

}  // namespace
