#include "profils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cp1252.h"
#include "dossier_application.h"
#include "support_test.h"

// The write-back's rename and syncs, seen by this test program: a forked child that sets the
// flag dies right before renaming, as a crash between writing the temporary file and putting it
// in place; each rename notes how many syncs came before it.
namespace {
std::atomic<bool> g_crash_avant_rename{false};
std::atomic<int> g_synchronisations{0};
std::atomic<int> g_synchronisations_au_rename{-1};
// Set: every rename fails as on a full disk.
std::atomic<bool> g_disque_plein{false};
}  // namespace
extern "C" int rename(const char* ancien, const char* nouveau) {
  if (g_crash_avant_rename.load()) ::_exit(42);
  if (g_disque_plein.load()) {
    errno = ENOSPC;
    return -1;
  }
  g_synchronisations_au_rename = g_synchronisations.load();
  return ::renameat(AT_FDCWD, ancien, AT_FDCWD, nouveau);
}
extern "C" int fsync(int fd) {
  ++g_synchronisations;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
// The opens of files named "A.par", counted: a text taken back from the engine's memory opens
// nothing.
namespace {
std::atomic<int> g_ouvertures_a{0};
}  // namespace
extern "C" int open(const char* chemin, int drapeaux, ...) {
  mode_t mode = 0;
  if ((drapeaux & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, drapeaux);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  const std::size_t n = std::strlen(chemin);
  if (n >= 6 && std::strcmp(chemin + n - 6, "/A.par") == 0) ++g_ouvertures_a;
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, chemin, drapeaux, mode));
}

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

struct Profils : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  std::string a = dossier / "A.par";
  std::string b = dossier / "B.par";
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests((dossier.chemin() + "/").c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  static std::string lire(const char* s, const char* k, const std::string& f,
                          const char* defaut = "-", uint32_t taille = 256) {
    std::vector<char> t(taille);
    const int32_t n = GetPrivateProfileString(s, k, defaut, t.data(), taille, f.c_str());
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(t.data())));
    return t.data();
  }
  static int vider() { return WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr); }
};

mode_t droits(const std::string& chemin) {
  struct stat s{};
  ::stat(chemin.c_str(), &s);
  return s.st_mode & 07777;
}

// ---------------------------------------------------------------------------------------------
// Reading

struct CasLecture {
  const char* nom;
  std::string contenu;
  std::string section, cle;
  const char* defaut;
  uint32_t taille;
  std::string attendu;
};

TEST_F(Profils, reads_keys_byte_for_byte_with_the_default_for_what_does_not_match) {
  const std::string param(std::string_view("Paramètres"_w1252));
  const CasLecture cas[] = {
      {"found", "[S]\r\nK=v\r\n", "S", "K", "d", 256, "v"},
      {"last line without end", "[S]\r\nA=1\r\nK=v", "S", "K", "d", 256, "v"},
      {"LF and CR line ends", "[S]\nA=1\rK=v\r", "S", "K", "d", 256, "v"},
      {"missing key", "[S]\r\nA=1\r\n", "S", "K", "d", 256, "d"},
      {"empty value reads as missing", "[S]\r\nK=\r\n", "S", "K", "dflt", 256, "dflt"},
      {"value cut to size - 1", "[S]\r\nK=abcdef\r\n", "S", "K", "d", 4, "abc"},
      {"default cut to size - 1", "[S]\r\n", "S", "K", "abcdef", 3, "ab"},
      {"blanks belong to key and value", "[S]\r\nK = v \r\nK= v \r\n", "S", "K", "d", 256, " v "},
      {"a key with a blank before = is another key", "[S]\r\nK =v\r\n", "S", "K", "d", 256, "d"},
      {"section case matters", "[s]\r\nK=v\r\n", "S", "K", "d", 256, "d"},
      {"section trailing blank matters", "[S ]\r\nK=v\r\n", "S", "K", "d", 256, "d"},
      {"key case matters", "[S]\r\nk=v\r\n", "S", "K", "d", 256, "d"},
      {"no comment syntax", "[S]\r\n;K=v\r\n", "S", ";K", "d", 256, "v"},
      {"value keeps later =", "[S]\r\nK=a=b\r\n", "S", "K", "d", 256, "a=b"},
      {"= in first place is not a key end", "[S]\r\n=K=v\r\n", "S", "=K", "d", 256, "v"},
      {"line before first header never matches", "K=v\r\n[S]\r\n", "S", "K", "d", 256, "d"},
      {"key of another section", "[T]\r\nK=t\r\n[S]\r\nA=1\r\n", "S", "K", "d", 256, "d"},
      {"a repeated section is searched again", "[S]\r\nA=1\r\n[T]\r\nK=t\r\n[S]\r\nK=s\r\n", "S",
       "K", "d", 256, "s"},
      {"first match wins", "[S]\r\nK=1\r\nK=2\r\n", "S", "K", "d", 256, "1"},
      {"Windows-1252 section name", "[" + param + "]\r\nK=v\r\n", param, "K", "d", 256, "v"},
      {"UTF-8 bytes are another name", "[Paramètres]\r\nK=v\r\n", param, "K", "d", 256, "d"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Ini_ReinitialiserPourTests();
    ecrire_fichier(a, c.contenu);
    EXPECT_EQ(lire(c.section.c_str(), c.cle.c_str(), a, c.defaut, c.taille), c.attendu);
  }
}

// A file marked private is created for its owner only by the flush that makes it (nothing
// exists before its text), an existing one is narrowed when rewritten; once forgotten, a new file
// takes the usual mode and a private one keeps its own.
TEST_F(Profils, a_private_file_is_made_and_rewritten_for_its_owner_only) {
  const mode_t masque = ::umask(022);
  Ini_EcrirePrive(a.c_str());
  ASSERT_EQ(WritePrivateProfileString("S", "K", "1", a.c_str()), 1);
  EXPECT_FALSE(existe(a)) << "no empty file before its text";
  ASSERT_EQ(Ini_ViderSiModifie(a.c_str()), 1);
  EXPECT_EQ(droits(a), 0600u);
  ecrire_fichier(b, "[S]\r\nK=1\r\n");
  ::chmod(b.c_str(), 0644);
  Ini_EcrirePrive(b.c_str());
  ASSERT_EQ(WritePrivateProfileString("S", "K", "2", b.c_str()), 1);
  ASSERT_EQ(Ini_ViderSiModifie(b.c_str()), 1);
  EXPECT_EQ(droits(b), 0600u);
  Ini_EcrirePrive(a.c_str(), false);
  ASSERT_EQ(WritePrivateProfileString("S", "K", "3", a.c_str()), 1);
  ASSERT_EQ(Ini_ViderSiModifie(a.c_str()), 1);
  EXPECT_EQ(droits(a), 0600u);
  const std::string c = dossier / "C.par";
  ASSERT_EQ(WritePrivateProfileString("S", "K", "1", c.c_str()), 1);
  ASSERT_EQ(Ini_ViderSiModifie(c.c_str()), 1);
  EXPECT_EQ(droits(c), 0644u);
  ::umask(masque);
}

TEST_F(Profils, a_key_written_for_another_program_is_on_disk_before_the_answer) {
  ecrire_fichier(a, "[S]\r\nK=ancien\r\n");
  ecrire_fichier(b, "[T]\r\nL=1\r\n");
  // The other file cached and changed: the write of A still reaches A's file at once.
  ASSERT_EQ(WritePrivateProfileString("T", "L", "2", b.c_str()), 1);
  EXPECT_EQ(Ini_EcrireCleSurDisque("S", "K", "nouveau", a.c_str()), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(a), "[S]\r\nK=nouveau");
  EXPECT_EQ(Ini_EcrireCleSurDisque("S", "K", "nouveau", a.c_str()), 1);  // unchanged, still 1
  // A file whose folder is gone cannot be written back: 0, nothing created.
  const std::string absent = dossier / "absent/C.par";
  EXPECT_EQ(Ini_EcrireCleSurDisque("S", "K", "v", absent.c_str()), 0);
  EXPECT_FALSE(thelvane::test::existe(absent));
  EXPECT_EQ(Ini_EcrireCleSurDisque(nullptr, "K", "v", a.c_str()), 0);
}

// What a command wrote is written back when it answers: the changed cached file reaches its disk
// and stays cached as the disk now has it (a later write changes it again), a file only read is
// neither rewritten nor, when missing, created, and a text whose write-back failed at a switch is
// written once its folder is back, or reported while it is not.
TEST_F(Profils, the_changes_held_are_written_back_and_unchanged_files_left_alone) {
  ecrire_fichier(a, "[S]\r\nK=1\r\n");
  const std::string absent = dossier / "jamais.par";
  EXPECT_EQ(lire("S", "K", absent), "-");
  EXPECT_EQ(Ini_EcrireModifications(), 1);
  EXPECT_FALSE(thelvane::test::existe(absent));

  ASSERT_EQ(WritePrivateProfileString("S", "K", "2", a.c_str()), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(a), "[S]\r\nK=1\r\n");
  EXPECT_EQ(Ini_EcrireModifications(), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(a), "[S]\r\nK=2");
  EXPECT_EQ(lire("S", "K", a), "2");
  ASSERT_EQ(WritePrivateProfileString("S", "L", "3", a.c_str()), 1);
  EXPECT_EQ(Ini_EcrireModifications(), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(a), "[S]\r\nK=2\r\nL=3");
  // Nothing changed since: the file is not written again.
  struct stat avant{};
  ASSERT_EQ(::stat(a.c_str(), &avant), 0);
  EXPECT_EQ(Ini_EcrireModifications(), 1);
  struct stat apres{};
  ASSERT_EQ(::stat(a.c_str(), &apres), 0);
  EXPECT_EQ(avant.st_ino, apres.st_ino);

  // A file whose folder is missing at the switch is kept aside, reported, then written.
  const std::string dossier_c = dossier / "plus_tard";
  const std::string c = dossier_c + "/C.par";
  ASSERT_EQ(WritePrivateProfileString("S", "K", "v", c.c_str()), 1);
  EXPECT_EQ(lire("S", "K", a), "2");  // the switch fails to write C
  EXPECT_EQ(Ini_EcrireModifications(), 0);
  ASSERT_EQ(::mkdir(dossier_c.c_str(), 0755), 0);
  EXPECT_EQ(Ini_EcrireModifications(), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(c), "[S]\r\nK=v");
}

// A file the engine let go while unchanged is taken back from memory, unopened, while the disk
// holds the same file (inode, size, modification and change times), and read again once it
// changed; a request start checks the cached copy the same way. A state changed within the last
// two seconds is never trusted: an edit in the same clock step could keep every time.
TEST_F(Profils, an_unchanged_file_is_not_read_again_and_a_changed_one_is) {
  ecrire_fichier(a, "[S]\r\nK=1\r\n");
  ecrire_fichier(b, "[S]\r\nK=b\r\n");
  // Freshly written: read each time it comes back.
  EXPECT_EQ(lire("S", "K", a), "1");
  EXPECT_EQ(lire("S", "K", b), "b");
  const int avant = g_ouvertures_a.load();
  EXPECT_EQ(lire("S", "K", a), "1");
  EXPECT_EQ(g_ouvertures_a.load(), avant + 1) << "a recent file is read again";

  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(lire("S", "K", b), "b");
  EXPECT_EQ(lire("S", "K", a), "1");  // read once more, now old enough to be trusted
  const int lu = g_ouvertures_a.load();
  EXPECT_EQ(lire("S", "K", b), "b");
  EXPECT_EQ(lire("S", "K", a), "1");
  EXPECT_EQ(Ini_Revalider(a.c_str()), 0);
  EXPECT_EQ(lire("S", "K", a), "1");
  EXPECT_EQ(g_ouvertures_a.load(), lu) << "taken back from memory";

  // Edited in place by another program, same size, its modification time put back.
  struct stat s{};
  ASSERT_EQ(::stat(a.c_str(), &s), 0);
  {
    FILE* f = std::fopen(a.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 7, SEEK_SET);
    std::fputc('2', f);
    std::fclose(f);
    const timespec temps[2] = {s.st_atim, s.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), temps, 0), 0);
  }
  EXPECT_EQ(Ini_Revalider(a.c_str()), 1);
  EXPECT_EQ(lire("S", "K", a), "2");
  EXPECT_EQ(lire("S", "K", b), "b");
  EXPECT_EQ(lire("S", "K", a), "2") << "a changed file is not taken from memory";

  // The application's own pending change is written back, never dropped for the disk's text.
  ASSERT_EQ(WritePrivateProfileString("S", "K", "3", a.c_str()), 1);
  EXPECT_EQ(Ini_Revalider(a.c_str()), 1);
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=3");
  EXPECT_EQ(lire("S", "K", a), "3");
}

// A setting kept by a reader stands while the engine's generation does: checking a file that
// the engine holds no copy of moves it, so that an outside edit made meanwhile is read.
TEST_F(Profils, checking_a_file_not_held_has_the_kept_settings_read_again) {
  ecrire_fichier(a, "[S]\r\nK=1\r\n");
  ecrire_fichier(b, "[S]\r\nK=b\r\n");
  Ini_CleSuivie suivie("S", "K");
  EXPECT_EQ(lire("S", "K", b), "b");
  EXPECT_EQ(suivie.lire("-", a.c_str()), "1");
  EXPECT_EQ(lire("S", "K", b), "b");
  EXPECT_EQ(suivie.lire("-", a.c_str()), "1");
  ecrire_fichier(a, "[S]\r\nK=2\r\n");
  EXPECT_EQ(Ini_Revalider(a.c_str()), 1);
  EXPECT_EQ(suivie.lire("-", a.c_str()), "2");
}

// Deleting a profile file takes with it whatever the engine holds of it, writing nothing; a
// missing name removes the spelling a read would have found.
TEST_F(Profils, a_deleted_profile_leaves_nothing_behind_in_the_engine) {
  ASSERT_EQ(WritePrivateProfileString("Erreur", "Message", "ancien", a.c_str()), 1);
  EXPECT_EQ(Ini_Supprimer(a.c_str()), 0) << "never written: nothing on disk to remove";
  EXPECT_EQ(vider(), 0);
  EXPECT_FALSE(existe(a));
  EXPECT_EQ(lire("Erreur", "Message", a), "-");

  ecrire_fichier(a, "[Erreur]\r\nMessage=disque\r\n");
  EXPECT_EQ(Ini_Revalider(a.c_str()), 1) << "the missing file's empty copy goes";
  EXPECT_EQ(lire("Erreur", "Message", a), "disque");
  EXPECT_EQ(Ini_Supprimer(a.c_str()), 1);
  EXPECT_FALSE(existe(a));
  ASSERT_EQ(WritePrivateProfileString("Erreur", "Code", "X", a.c_str()), 1);
  EXPECT_EQ(vider(), 1);
  EXPECT_EQ(lire_fichier(a), "[Erreur]\r\nCode=X");

  const std::string erreurs = dossier / "Erreurs.par";
  const std::string minuscules = dossier / "erreurs.par";
  ecrire_fichier(minuscules, "[Erreur]\r\nMessage=m\r\n");
  EXPECT_EQ(lire("Erreur", "Message", erreurs), "m");
  EXPECT_EQ(Ini_Supprimer(erreurs.c_str()), 1);
  EXPECT_FALSE(existe(minuscules));
  EXPECT_EQ(lire("Erreur", "Message", erreurs), "-");
}

// A file written whole for its owner: what the engine held of the old one goes with it, and a
// link left in its place is replaced, not followed.
TEST_F(Profils, a_private_file_written_whole_replaces_the_old_one_and_the_engines_copy) {
  ASSERT_EQ(WritePrivateProfileString("AMC", "Organisme", "ancien", a.c_str()), 1);
  EXPECT_EQ(lire("AMC", "Organisme", a), "ancien");
  ASSERT_TRUE(Ini_EcrireFichierPrive(a.c_str(), "[AMC]\r\nOrganisme=12345678\r\n"));
  EXPECT_EQ(lire("AMC", "Organisme", a), "12345678");
  EXPECT_EQ(droits(a), 0600u);

  const std::string cible = dossier / "ailleurs.txt";
  ecrire_fichier(cible, "intact");
  ASSERT_EQ(::symlink(cible.c_str(), b.c_str()), 0);
  ASSERT_TRUE(Ini_EcrireFichierPrive(b.c_str(), "[AMC]\r\n"));
  EXPECT_EQ(lire_fichier(cible), "intact");
  EXPECT_EQ(lire_fichier(b), "[AMC]\r\n");
  EXPECT_FALSE(Ini_EcrireFichierPrive((dossier / "absent/x.par").c_str(), "x"));
}

TEST_F(Profils, default_may_be_the_buffer_itself) {
  ecrire_fichier(a, "[S]\r\nK=v\r\n");
  char t[8] = "prefill";
  EXPECT_EQ(GetPrivateProfileString("S", "X", t, t, 5, a.c_str()), 4);
  EXPECT_STREQ(t, "pref");
  EXPECT_EQ(GetPrivateProfileString("S", "K", t, t, sizeof t, a.c_str()), 1);
  EXPECT_STREQ(t, "v");
}

TEST_F(Profils, reads_integers_and_gives_zero_for_bad_text) {
  ecrire_fichier(a,
                 "[S]\r\nb= 42 \r\np=+7\r\nn=-5\r\nx=12abc\r\ng=2147483648\r\nm=2147483647\r\n"
                 "l=123456789012\r\ns=+\r\n");
  const struct {
    const char* cle;
    int32_t defaut;
    uint32_t attendu;
  } cas[] = {{"b", 1, 42},          {"p", 1, 7},  {"n", 1, 0},   {"x", 1, 0},
             {"g", 1, 0},           {"m", 1, 2147483647u},       {"l", 1, 0},
             {"s", 1, 0},           {"absent", 9, 9},            {"absent", -3, 0}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cle);
    EXPECT_EQ(GetPrivateProfileInt("S", c.cle, c.defaut, a.c_str()), c.attendu);
  }
}

TEST_F(Profils, reads_yes_no_and_filled_keys) {
  ecrire_fichier(a, "[S]\r\no=oui\r\nO=O\r\nn=non\r\nx=X\r\ne=\r\n");
  const struct {
    const char* cle;
    int oui_defaut_oui, oui_defaut_non, r, renseignee;
  } cas[] = {{"o", 1, 1, 2, 1}, {"O", 1, 1, 2, 1}, {"n", 0, 0, 3, 1},
             {"x", 0, 0, 4, 1}, {"e", 1, 0, 4, 0}, {"absent", 1, 0, 4, 0}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cle);
    EXPECT_EQ(Ini_LireOuiNon("S", c.cle, 1, a.c_str()), c.oui_defaut_oui);
    EXPECT_EQ(Ini_LireOuiNon("S", c.cle, 0, a.c_str()), c.oui_defaut_non);
    EXPECT_EQ(Ini_LireOuiNonR("S", c.cle, a.c_str()), c.r);
    EXPECT_EQ(Ini_CleRenseignee("S", c.cle, a.c_str()), c.renseignee);
  }
}

// ---------------------------------------------------------------------------------------------
// Writing: the file's bytes after a flush

struct CasEcriture {
  const char* nom;
  std::optional<std::string> contenu;  // absent: no file
  const char* section;
  const char* cle;
  const char* valeur;
  std::string attendu;
};

TEST_F(Profils, writes_and_deletes_keys_and_sections_into_crlf_text) {
  const CasEcriture cas[] = {
      {"new file", std::nullopt, "S", "K", "V", "[S]\r\nK=V"},
      {"empty file", "", "S", "K", "V", "[S]\r\nK=V"},
      {"replace", "[S]\r\nK=old\r\n", "S", "K", "V", "[S]\r\nK=V"},
      {"replace an empty value", "[S]\r\nNom=\r\nA=1\r\n", "S", "Nom", "V", "[S]\r\nNom=V\r\nA=1"},
      {"line ends become CR LF", "[S]\nA=1\rK=2\n[T]\r\nB=3", "S", "K", "V",
       "[S]\r\nA=1\r\nK=V\r\n[T]\r\nB=3"},
      {"missing key goes before the next header, after blank lines",
       "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n", "S", "K", "V", "[S]\r\nA=1\r\n\r\nK=V\r\n[T]\r\nB=2"},
      {"missing key at the end of the last section", "[S]\r\nA=1\r\n", "S", "K", "V",
       "[S]\r\nA=1\r\nK=V"},
      {"missing section appended", "[T]\r\nB=2\r\n", "S", "K", "V", "[T]\r\nB=2\r\n[S]\r\nK=V"},
      {"sections differing in case or blank are others", "[s]\r\nK=1\r\n[S ]\r\nK=2\r\n", "S", "K",
       "V", "[s]\r\nK=1\r\n[S ]\r\nK=2\r\n[S]\r\nK=V"},
      {"only the first occurrence of a key is replaced", "[S]\r\nK=1\r\nK=2\r\n", "S", "K", "V",
       "[S]\r\nK=V\r\nK=2"},
      {"other lines are kept", "x\r\n[S]\r\n;c\r\nA=1\r\n", "S", "A", "V", "x\r\n[S]\r\n;c\r\nA=V"},
      {"delete a key", "[S]\r\nA=1\r\nK=2\r\nB=3\r\n", "S", "K", nullptr, "[S]\r\nA=1\r\nB=3"},
      {"delete an empty key", "[S]\r\nK=\r\nB=3\r\n", "S", "K", nullptr, "[S]\r\nB=3"},
      {"delete a missing key only rewrites line ends", "[S]\nA=1\n", "S", "K", nullptr,
       "[S]\r\nA=1"},
      {"delete a key of a missing file", std::nullopt, "S", "K", nullptr, ""},
      {"delete every occurrence of a section",
       "[T]\r\nB=2\r\n[S]\r\nA=1\r\n[U]\r\nC=3\r\n[S]\r\nD=4", "S", nullptr, "ignored",
       "[T]\r\nB=2\r\n[U]\r\nC=3"},
      {"delete the first section: its first line is gone", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n", "S",
       nullptr, nullptr, "\r\n[T]\r\nB=2"},
      {"delete a missing section", "[T]\r\nB=2", "S", nullptr, nullptr, "[T]\r\nB=2"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Ini_ReinitialiserPourTests();
    ::unlink(a.c_str());
    if (c.contenu) ecrire_fichier(a, *c.contenu);
    EXPECT_EQ(WritePrivateProfileString(c.section, c.cle, c.valeur, a.c_str()), 1);
    EXPECT_EQ(vider(), 1);
    EXPECT_EQ(lire_fichier(a), c.attendu);
  }
}

TEST_F(Profils, a_read_after_a_write_adds_the_final_line_feed) {
  ASSERT_EQ(WritePrivateProfileString("S", "K", "V", a.c_str()), 1);
  EXPECT_EQ(lire("S", "K", a), "V");
  ASSERT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, a.c_str()), 1);
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=V\n");
}

TEST_F(Profils, appends_to_texts_and_lists) {
  Ini_AjouterListe("S", "L", "a", a.c_str());
  Ini_AjouterListe("S", "L", "b", a.c_str());
  Ini_AjouterTexte("S", "T", "ab", a.c_str());
  Ini_AjouterTexte("S", "T", "cd", a.c_str());
  EXPECT_EQ(lire("S", "L", a), "a+b");
  EXPECT_EQ(lire("S", "T", a), "abcd");

  const std::string long_texte(8190, 'x');
  ASSERT_EQ(WritePrivateProfileString("S", "G", long_texte.c_str(), a.c_str()), 1);
  Ini_AjouterTexte("S", "G", "y", a.c_str());   // 8 191: fits
  Ini_AjouterTexte("S", "G", "z", a.c_str());   // 8 192: left as it is
  EXPECT_EQ(lire("S", "G", a, "", 9000), long_texte + "y");

  EXPECT_EQ(Ini_AjouterListe("S", "L", nullptr, a.c_str()), 1);
  EXPECT_EQ(lire("S", "L", a), "-");
}

TEST_F(Profils, appends_to_numbered_lists) {
  Ini_AjouterListeNumerotee(1, 3, "P", "S", "K", "x", a.c_str());
  Ini_AjouterListeNumerotee(1, 3, "P", "S", "K", "y", a.c_str());
  Ini_AjouterListeNumerotee(1, 2, "S", "S", "K", "z", a.c_str());
  Ini_AjouterListeNumerotee(0, 3, "P", "S", "K", "w", a.c_str());
  EXPECT_EQ(lire("P_3", "S_K", a), "x+y");
  EXPECT_EQ(lire("S_2", "K", a), "z");
  EXPECT_EQ(lire("S", "K", a), "w");
  Ini_AjouterListeNumerotee(0, 2, "P", "S", "K", nullptr, a.c_str());  // n >= 2: nothing
  EXPECT_EQ(lire("S", "K", a), "w");
  Ini_AjouterListeNumerotee(0, 1, "P", "S", "K", nullptr, a.c_str());
  EXPECT_EQ(lire("S", "K", a), "-");
  Ini_AjouterListeNumerotee(1, 3, "P", "S", "K", nullptr, a.c_str());
  EXPECT_EQ(lire("P_3", "S_K", a), "-");
}

TEST_F(Profils, copies_a_filled_key_between_files) {
  ecrire_fichier(a, "[S]\r\nK=v\r\nE=\r\n");
  EXPECT_EQ(Ini_CopierCle("S", "K", b.c_str(), a.c_str()), 1);
  EXPECT_EQ(Ini_CopierCle("S", "E", b.c_str(), a.c_str()), 1);
  ASSERT_EQ(vider(), 1);
  EXPECT_EQ(lire_fichier(b), "[S]\r\nK=v");
}

TEST_F(Profils, reads_values_split_over_numbered_sections) {
  const std::string neant(std::string_view("Néant"_w1252));
  const struct {
    const char* nom;
    std::string contenu;
    const char* defaut;
    uint32_t taille;
    std::string attendu;
  } cas[] = {
      {"the plain key first", "[S]\r\nK=p\r\n[S_1]\r\nK=a\r\n", "d", 256, "p"},
      {"joined with the default for a gap", "[S_1]\r\nK=a\r\n[S_2]\r\n[S_3]\r\nK=c\r\n", "d", 256,
       "a+d+c"},
      {"Néant when no default", "[S_1]\r\nK=a\r\n[S_2]\r\nX=1\r\n", "", 256, "a+" + neant},
      {"counting stops at the first missing number", "[S_1]\r\nK=a\r\n[S_3]\r\nK=c\r\n", "d", 256,
       "a"},
      {"a header with leading blanks counts, but reads do not see it",
       "  [S_1]\r\nK=a\r\n[S_2]\r\nK=b\r\n", "d", 256, "d+b"},
      {"no numbered section holds the key: plain default", "[S_1]\r\nX=a\r\n", "d", 256, "d"},
      {"no numbered section", "[S]\r\nX=a\r\n", "d", 256, "d"},
      {"cut to the buffer", "[S_1]\r\nK=abc\r\n[S_2]\r\nK=def\r\n", "d", 6, "abc+d"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Ini_ReinitialiserPourTests();
    ecrire_fichier(a, c.contenu);
    std::vector<char> t(c.taille);
    const int32_t n = Ini_LireSectionsNumerotees("S", "K", c.defaut, t.data(), c.taille, a.c_str());
    EXPECT_EQ(std::string(t.data()), c.attendu);
    EXPECT_EQ(n, static_cast<int32_t>(c.attendu.size()));
  }
}

TEST_F(Profils, numbered_sections_are_counted_on_disk_not_in_the_cache) {
  ecrire_fichier(a, "[S_1]\r\nK=a\r\n");
  ASSERT_EQ(WritePrivateProfileString("S_2", "K", "b", a.c_str()), 1);
  char t[64];
  EXPECT_EQ(Ini_LireSectionsNumerotees("S", "K", "", t, sizeof t, a.c_str()), 1);
  ASSERT_EQ(vider(), 1);
  EXPECT_EQ(Ini_LireSectionsNumerotees("S", "K", "", t, sizeof t, a.c_str()), 3);
  EXPECT_STREQ(t, "a+b");
}

// ---------------------------------------------------------------------------------------------
// Cache and flush

TEST_F(Profils, a_changed_file_reaches_the_disk_when_another_is_requested) {
  ecrire_fichier(a, "[S]\r\nK=a\r\n");
  EXPECT_EQ(lire("S", "K", a), "a");
  ASSERT_EQ(WritePrivateProfileString("S", "K", "b", b.c_str()), 1);
  EXPECT_FALSE(existe(b));
  EXPECT_EQ(lire("S", "K", a), "a");
  EXPECT_EQ(lire_fichier(b), "[S]\r\nK=b");
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=a\r\n");  // only read: not written at the switch
}

TEST_F(Profils, a_write_that_leaves_the_text_as_it_is_is_not_written_back) {
  struct stat avant {}, apres {};
  ecrire_fichier(a, "[S]\r\nK=v");
  ASSERT_EQ(::stat(a.c_str(), &avant), 0);
  // A key set to its value, a missing key and a missing section deleted; a missing file whose
  // only change is a deletion.
  ASSERT_EQ(WritePrivateProfileString("S", "K", "v", a.c_str()), 1);
  ASSERT_EQ(WritePrivateProfileString("S", "Absente", nullptr, a.c_str()), 1);
  ASSERT_EQ(WritePrivateProfileString("Absente", nullptr, nullptr, a.c_str()), 1);
  ASSERT_EQ(WritePrivateProfileString("S", "K", nullptr, b.c_str()), 1);
  EXPECT_EQ(lire("S", "K", a), "v");
  EXPECT_EQ(lire("S", "K", b), "-");
  ASSERT_EQ(::stat(a.c_str(), &apres), 0);
  EXPECT_EQ(apres.st_ino, avant.st_ino);  // never replaced through a temporary file
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=v");
  EXPECT_FALSE(existe(b));
  // A real change still reaches the disk at the switch.
  ASSERT_EQ(WritePrivateProfileString("S", "K", "w", a.c_str()), 1);
  EXPECT_EQ(lire("S", "K", b), "-");
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=w");
}

// Keys set and then put back as the disk has them (a marker set for the time of a call, then
// deleted; a value changed and changed back) leave nothing to write at the switch, whatever the
// reads between; a text that ends elsewhere is written.
TEST_F(Profils, keys_set_then_put_back_as_the_disk_has_them_are_not_written_back) {
  struct Cas {
    const char* nom;
    const char* disque;
    std::vector<std::pair<const char*, const char*>> cles;  // (key, value or none) in [S]
    const char* attendu;                                     // a line of the file written
  };
  for (const Cas& c : {Cas{"marker", "[S]\r\nK=v", {{"Marque", "1"}, {"Marque", nullptr}}, nullptr},
                       Cas{"value and back", "[S]\r\nK=v\r\n[T]\r\nL=1", {{"K", "w"}, {"K", "x"}, {"K", "v"}}, nullptr},
                       Cas{"deleted and back", "[S]\r\nK=v", {{"K", nullptr}, {"K", "v"}}, nullptr},
                       Cas{"not back", "[S]\r\nK=v", {{"Marque", "1"}, {"K", "v"}}, "Marque=1"}}) {
    SCOPED_TRACE(c.nom);
    Ini_ReinitialiserPourTests();
    ecrire_fichier(a, c.disque);
    struct stat avant {}, apres {};
    ASSERT_EQ(::stat(a.c_str(), &avant), 0);
    for (const auto& [k, v] : c.cles) {
      ASSERT_EQ(WritePrivateProfileString("S", k, v, a.c_str()), 1);
      lire("S", "K", a);  // a read between (it ends the cached text with a line feed)
    }
    EXPECT_EQ(lire("S", "K", b), "-");  // the switch
    ASSERT_EQ(::stat(a.c_str(), &apres), 0);
    if (c.attendu == nullptr) {
      EXPECT_EQ(apres.st_ino, avant.st_ino);
      EXPECT_EQ(lire_fichier(a), c.disque);
    } else {
      EXPECT_NE(apres.st_ino, avant.st_ino);
      EXPECT_NE(lire_fichier(a).find(c.attendu), std::string::npos);
    }
  }
}

TEST_F(Profils, a_flush_if_changed_writes_only_a_changed_text) {
  ASSERT_EQ(WritePrivateProfileString("S", nullptr, nullptr, a.c_str()), 1);
  EXPECT_EQ(Ini_ViderSiModifie(a.c_str()), 1);
  EXPECT_FALSE(existe(a));
  // The unchanged text left the cache: the disk is read again.
  ecrire_fichier(a, "[S]\r\nK=1\r\n");
  EXPECT_EQ(lire("S", "K", a), "1");
  ecrire_fichier(a, "[S]\r\nK=2\r\n");
  EXPECT_EQ(Ini_ViderSiModifie(a.c_str()), 1);
  EXPECT_EQ(lire("S", "K", a), "2");
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=2\r\n");
  ASSERT_EQ(WritePrivateProfileString("S", "K", "3", a.c_str()), 1);
  EXPECT_EQ(Ini_ViderSiModifie(a.c_str()), 1);
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=3");
  EXPECT_EQ(Ini_ViderSiModifie(nullptr), 0);
}

TEST_F(Profils, a_cached_file_is_not_read_again_from_disk) {
  ecrire_fichier(a, "[S]\r\nK=1\r\n");
  EXPECT_EQ(lire("S", "K", a), "1");
  ecrire_fichier(a, "[S]\r\nK=2\r\n");
  EXPECT_EQ(lire("S", "K", a), "1");
  EXPECT_EQ(lire("S", "K", b), "-");
  EXPECT_EQ(lire("S", "K", a), "2");
}

TEST_F(Profils, flushes_the_cached_file_only) {
  EXPECT_EQ(vider(), 0);  // nothing cached
  EXPECT_EQ(lire("S", "K", a), "-");
  EXPECT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, b.c_str()), 0);
  EXPECT_FALSE(existe(a));
  // A flush after only reading a missing file creates it empty; one that lacked its final
  // line feed comes back with it.
  EXPECT_EQ(WritePrivateProfileString(nullptr, "ignored", "ignored", a.c_str()), 1);
  EXPECT_EQ(lire_fichier(a), "");
  EXPECT_EQ(vider(), 0);  // the cache was dropped
  ecrire_fichier(b, "[S]\r\nK=v");
  EXPECT_EQ(lire("S", "K", b), "v");
  EXPECT_EQ(vider(), 1);
  EXPECT_EQ(lire_fichier(b), "[S]\r\nK=v\n");
}

TEST_F(Profils, a_missing_name_is_looked_for_lower_cased_and_written_back_there) {
  const std::string minuscule = dossier / "Config.par";
  ecrire_fichier(minuscule, "[S]\r\nK=v\r\n");
  const std::string demande = dossier / "CONFIG.PAR";
  EXPECT_EQ(lire("S", "K", demande), "v");
  ASSERT_EQ(WritePrivateProfileString("S", "K", "w", demande.c_str()), 1);
  ASSERT_EQ(vider(), 1);
  EXPECT_FALSE(existe(demande));
  EXPECT_EQ(lire_fichier(minuscule), "[S]\r\nK=w");
}

TEST_F(Profils, write_back_keeps_the_file_mode_and_creates_new_files_0644) {
  ecrire_fichier(a, "[S]\r\nK=v\r\n");
  ::chmod(a.c_str(), 0600);
  ASSERT_EQ(WritePrivateProfileString("S", "K", "w", a.c_str()), 1);
  ASSERT_EQ(WritePrivateProfileString("S", "K", "w", b.c_str()), 1);
  ASSERT_EQ(vider(), 1);
  EXPECT_EQ(droits(a), 0600u);
  const mode_t masque = ::umask(022);
  ::umask(masque);
  EXPECT_EQ(droits(b), 0644u & ~masque);
}

TEST_F(Profils, a_peer_key_write_never_goes_through_a_link_nor_a_hard_link) {
  const thelvane::test::DossierTemporaire dehors;
  const std::string vrai = dehors / "commun.ini";
  const std::string texte_dehors = "[S]\r\nK=dehors\r\n";
  ecrire_fichier(vrai, texte_dehors);
  ASSERT_EQ(::symlink(vrai.c_str(), a.c_str()), 0);
  ASSERT_EQ(::link(vrai.c_str(), b.c_str()), 0);
  const std::string nul("v\0w", 3);
  struct Cas {
    const char* nom;
    std::string fichier;
    std::string valeur;
  };
  const Cas cas[] = {
      {"link in place of the name", a, "w"},
      {"hard link to a file elsewhere", b, "w"},
      {"NUL in the value", dossier / "C.par", nul},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(Ini_EcrireClePair("S", "K", c.valeur, c.fichier), 0);
    EXPECT_EQ(lire_fichier(vrai), texte_dehors);
  }
  struct stat s {};
  ASSERT_EQ(::lstat(a.c_str(), &s), 0);
  EXPECT_TRUE(S_ISLNK(s.st_mode));
  EXPECT_FALSE(existe(dossier / "C.par"));
}

TEST_F(Profils, a_peer_key_write_keeps_the_application_changes_and_the_engine_reads_it_back) {
  ecrire_fichier(a, "[S]\r\nK=v\r\nJ=1\r\n");
  ::chmod(a.c_str(), 0600);
  // The application changed the file and has not written it back yet.
  ASSERT_EQ(WritePrivateProfileString("S", "L", "app", a.c_str()), 1);
  ASSERT_EQ(Ini_EcrireClePair("S", "K", "pair", a), 1);
  EXPECT_EQ(lire("S", "K", a), "pair");
  EXPECT_EQ(lire("S", "L", a), "app");
  ASSERT_EQ(Ini_EcrireClePair("S", "J", std::nullopt, a), 1);
  EXPECT_EQ(lire("S", "J", a), "-");
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=pair\r\nL=app");
  EXPECT_EQ(droits(a), 0600u);
  // A missing file is created; a name in another case finds the file the engine would read.
  ASSERT_EQ(Ini_EcrireClePair("T", "K", "1", b), 1);
  EXPECT_EQ(lire_fichier(b), "[T]\r\nK=1");
  ASSERT_EQ(Ini_EcrireClePair("T", "K", "2", dossier / "B.PAR"), 1);
  EXPECT_FALSE(existe(dossier / "B.PAR"));
  EXPECT_EQ(lire("T", "K", b), "2");
}

TEST_F(Profils, a_profile_reached_through_a_link_is_written_back_through_it) {
  // The link stays, and the file it names gets the settings (as a write in place would).
  const thelvane::test::DossierTemporaire partage;
  const std::string vrai = partage / "commun.ini";
  ecrire_fichier(vrai, "[S]\r\nK=v\r\n");
  ASSERT_EQ(::symlink(vrai.c_str(), a.c_str()), 0);
  ASSERT_EQ(WritePrivateProfileString("S", "K", "w", a.c_str()), 1);
  ASSERT_EQ(vider(), 1);
  struct stat s {};
  ASSERT_EQ(::lstat(a.c_str(), &s), 0);
  EXPECT_TRUE(S_ISLNK(s.st_mode));
  EXPECT_EQ(lire_fichier(vrai), "[S]\r\nK=w");
}

// A write-back that fails is never lost: a flush keeps the cache and answers 0; at a switch the
// text is kept aside, the switch goes on, and the flush that cannot write it answers 0.
TEST_F(Profils, a_failed_write_back_is_kept_and_reported_by_the_flush) {
  const std::string absent = dossier / "absent";
  const std::string c = absent + "/C.par";
  ASSERT_EQ(WritePrivateProfileString("S", "K", "c", c.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, c.c_str()), 0);
  EXPECT_EQ(lire("S", "K", c), "c");  // still cached

  ecrire_fichier(a, "[S]\r\nK=a\r\n");
  EXPECT_EQ(lire("S", "K", a), "a");      // switch: C cannot be written
  ASSERT_EQ(WritePrivateProfileString("S", "K", "a2", a.c_str()), 1);
  EXPECT_EQ(vider(), 0);                  // A written, C still not
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=a2");
  EXPECT_EQ(lire("S", "K", c), "c");      // C's text comes back from where it was kept
  EXPECT_EQ(lire("S", "K", a), "a2");

  ASSERT_EQ(::mkdir(absent.c_str(), 0755), 0);
  EXPECT_EQ(vider(), 1);
  EXPECT_EQ(lire_fichier(c), "[S]\r\nK=c\n");
  EXPECT_EQ(vider(), 0);
}

TEST_F(Profils, a_crash_before_the_rename_leaves_the_old_file_whole) {
  const std::string ancien = "[S]\r\nK=ancien\r\n";
  ecrire_fichier(a, ancien);
  const pid_t fils = ::fork();
  ASSERT_GE(fils, 0);
  if (fils == 0) {
    WritePrivateProfileString("S", "K", "nouveau", a.c_str());
    g_crash_avant_rename = true;
    vider();
    ::_exit(0);  // not reached: the rename ends the child
  }
  int statut = 0;
  ASSERT_EQ(::waitpid(fils, &statut, 0), fils);
  ASSERT_TRUE(WIFEXITED(statut));
  EXPECT_EQ(WEXITSTATUS(statut), 42);
  EXPECT_EQ(lire_fichier(a), ancien);
  // The new text had been written whole to the temporary file beside it.
  std::vector<std::string> temporaires;
  if (DIR* d = ::opendir(dossier.chemin().c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind(".A.par.", 0) == 0) temporaires.push_back(e->d_name);
    ::closedir(d);
  }
  ASSERT_EQ(temporaires.size(), 1u);
  EXPECT_EQ(lire_fichier(dossier / temporaires[0]), "[S]\r\nK=nouveau");
}

TEST_F(Profils, two_threads_writing_two_files_lose_no_write) {
  constexpr int kCles = 300;
  auto travail = [](const std::string& fichier, const char* prefixe) {
    for (int i = 0; i < kCles; ++i) {
      const std::string cle = prefixe + std::to_string(i);
      WritePrivateProfileString("S", cle.c_str(), std::to_string(i).c_str(), fichier.c_str());
      char t[16];
      GetPrivateProfileString("S", cle.c_str(), "", t, sizeof t, fichier.c_str());
      Ini_AjouterListe("L", "liste", cle.c_str(), fichier.c_str());
    }
  };
  std::thread t1(travail, a, "a");
  std::thread t2(travail, b, "b");
  t1.join();
  t2.join();
  ASSERT_EQ(vider(), 1);
  for (const auto& [fichier, prefixe] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
    Ini_ReinitialiserPourTests();
    std::string liste;
    for (int i = 0; i < kCles; ++i) {
      const std::string cle = prefixe + std::to_string(i);
      EXPECT_EQ(GetPrivateProfileInt("S", cle.c_str(), -1, fichier.c_str()),
                static_cast<uint32_t>(i));
      liste += (i ? "+" : "") + cle;
    }
    EXPECT_EQ(lire("L", "liste", fichier, "", 8192), liste);
  }
}

}  // namespace

namespace {

// A kept key answers what a plain read answers at every step: it follows the engine's writes,
// deletions, other defaults and files, and an edit from outside once the engine has let go of
// the file it held (an edit while the file is cached is not seen by plain reads either).
TEST_F(Profils, a_kept_key_answers_as_a_plain_read_through_writes_and_outside_edits) {
  ecrire_fichier(a, "[S]\r\nK=un\r\n");
  Ini_CleSuivie cle("S", "K");
  Ini_CleSuivie oui("S", "K", 2);
  const auto pareil = [&](const char* defaut, const std::string& f) {
    const std::string attendu = Ini_LireCle("S", "K", defaut, f.c_str());
    EXPECT_EQ(cle.lire(defaut, f.c_str()), attendu);
    EXPECT_EQ(oui.oui(0, f.c_str()), Ini_LireOuiNon("S", "K", 0, f.c_str()) != 0);
    EXPECT_EQ(oui.oui(1, f.c_str()), Ini_LireOuiNon("S", "K", 1, f.c_str()) != 0);
    return attendu;
  };
  EXPECT_EQ(pareil("d", a), "un");
  // Reads of the cached file leave the generation where it is.
  const uint64_t g = Ini_Generation();
  EXPECT_EQ(pareil("d", a), "un");
  EXPECT_EQ(Ini_Generation(), g);

  WritePrivateProfileString("S", "K", "oui", a.c_str());
  EXPECT_NE(Ini_Generation(), g);
  EXPECT_EQ(pareil("d", a), "oui");
  WritePrivateProfileString("S", "K", nullptr, a.c_str());
  EXPECT_EQ(pareil("d", a), "d");
  EXPECT_EQ(pareil("e", a), "e");
  EXPECT_EQ(pareil("d", b), "d");
  ASSERT_EQ(vider(), 1);

  // Edited from outside while another file is cached, then while nothing is.
  ecrire_fichier(a, "[S]\r\nK=Oh\r\n");
  EXPECT_EQ(pareil("d", a), "Oh");
  lire("S", "K", b);
  ecrire_fichier(a, "[S]\r\nK=non\r\n");
  EXPECT_EQ(pareil("d", a), "non");
  ASSERT_EQ(Ini_ViderSiModifie(a.c_str()), 1);
  ecrire_fichier(a, "[S]\r\nK=o\r\n");
  EXPECT_EQ(pareil("d", a), "o");

  // Written by another thread: seen at the next read.
  std::thread([&] { WritePrivateProfileString("S", "K", "N", a.c_str()); }).join();
  EXPECT_EQ(pareil("d", a), "N");
  // A value cut to the kept key's buffer, as a plain read of that size cuts it.
  WritePrivateProfileString("S", "K", "long", a.c_str());
  Ini_CleSuivie court("S", "K", 3);
  EXPECT_EQ(court.lire("", a.c_str()), "lo");
}

// ---------------------------------------------------------------------------------------------
// Synced writes

// Counter and index files are read by other stations through this engine: the synced write must
// leave the very bytes a plain write leaves, over texts of every line-end kind and every place a
// key can stand or be missing.
TEST_F(Profils, a_synced_write_leaves_the_same_bytes_as_a_plain_write) {
  struct Cas {
    const char* texte;  // null: no file
    Ini_Cle cle;
  };
  const Cas cas[] = {
      {nullptr, {"KORUM-Orbile", "Numero_FSE", "000000001"}},
      {nullptr, {"KORUM-Orbile", "Numero_FSE", nullptr}},
      {"", {"KORUM-Orbile", "Numero_FSE", "000000001"}},
      {"[KORUM-Orbile]\r\nNumero_FSE=000000001", {"KORUM-Orbile", "Numero_FSE", "000000002"}},
      {"[KORUM-Orbile]\r\nNumero_Lots_FSE=007\r\n", {"KORUM-Orbile", "Numero_Lots_DRE", "ABC"}},
      {"[KORUM-Orbile]\nNumero_Lots_FSE=007\nNumero_Lots_DRE=ABB\n[Autre]\nx=1\n",
       {"KORUM-Orbile", "Numero_Lots_DRE", "ABC"}},
      {"[A]\rk=1\r[KORUM-Orbile]\r[B]\rk=2", {"KORUM-Orbile", "Numero_B2", "004"}},
      {"x=1\r\n\r\n[A]\r\n=v\r\nk\r\nk=\r\n", {"A", "k", "9"}},
      {"[A]\r\nk=1\r\n[A]\r\nk=2\r\n", {"A", "k", "3"}},
      {"[A]\r\nk=1\r\nj=2\r\n[B]\r\n", {"A", "k", nullptr}},
      {"[A]\r\nk=1\r\n[B]\r\nj=2\r\n[A]\r\nm=3", {"A", nullptr, nullptr}},
      {"[B]\r\nj=2", {"A", "k", nullptr}},
      {"[KORUM-Orbile]\r\nNumero_FSE=000000001\r\n", {"KORUM-Orbile", "Numero_FSE", "000000001"}},
  };
  int i = 0;
  for (const Cas& c : cas) {
    const std::string simple = dossier / ("simple" + std::to_string(i));
    const std::string synchronise = dossier / ("synchronise" + std::to_string(i++));
    if (c.texte) {
      ecrire_fichier(simple, c.texte);
      ecrire_fichier(synchronise, c.texte);
    }
    WritePrivateProfileString(c.cle.section, c.cle.cle, c.cle.valeur, simple.c_str());
    Ini_ViderSiModifie(simple.c_str());
    EXPECT_EQ(Ini_EcrireClesSynchronise(synchronise.c_str(), {c.cle}), 1) << i;
    EXPECT_EQ(existe(synchronise), existe(simple)) << i;
    if (existe(simple)) {
      EXPECT_EQ(lire_fichier(synchronise), lire_fichier(simple)) << i;
    }
  }
}

// The text is synced before its rename, on the synced paths only.
TEST_F(Profils, a_synced_write_reaches_the_disk_before_its_rename) {
  struct Cas {
    const char* nom;
    void (*ecrire)(const std::string& f);
    bool synchronise;
  };
  const Cas cas[] = {
      {"keys", [](const std::string& f) { Ini_EcrireClesSynchronise(f.c_str(), {{"S", "K", "v"}}); },
       true},
      {"synced flush",
       [](const std::string& f) {
         WritePrivateProfileString("S", "K", "v", f.c_str());
         Ini_ViderSiModifie(f.c_str(), true);
       },
       true},
      {"plain flush",
       [](const std::string& f) {
         WritePrivateProfileString("S", "K", "v", f.c_str());
         Ini_ViderSiModifie(f.c_str());
       },
       false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::remove(a.c_str());
    g_synchronisations = 0;
    g_synchronisations_au_rename = -1;
    c.ecrire(a);
    EXPECT_EQ(lire_fichier(a), "[S]\r\nK=v");
    EXPECT_EQ(g_synchronisations_au_rename.load() > 0, c.synchronise);
  }
}

// The keys go on the disk's text: the engine's own pending change first, an edit from outside
// that its copy had not seen, and its copy dropped after, so that the next read is the disk's.
TEST_F(Profils, a_synced_write_sets_its_keys_on_the_text_the_disk_holds) {
  ecrire_fichier(a, "[FSE]\r\nEtat=ancien\r\n");
  EXPECT_EQ(lire("FSE", "Etat", a), "ancien");  // cached
  ecrire_fichier(a, "[FSE]\r\nEtat=autre poste\r\n");
  ASSERT_EQ(Ini_EcrireClesSynchronise(a.c_str(), {{"FSE", "Date", "202601010000"}}), 1);
  EXPECT_EQ(lire_fichier(a), "[FSE]\r\nEtat=autre poste\r\nDate=202601010000");

  WritePrivateProfileString("FSE", "Etat", "avant", a.c_str());  // pending in the engine
  ASSERT_EQ(Ini_EcrireClesSynchronise(a.c_str(), {{"FSE", "Date", "202601020000"},
                                                  {nullptr, "ignoree", "x"},
                                                  {"Lot", "Numero", "007"}}),
            1);
  EXPECT_EQ(lire_fichier(a),
            "[FSE]\r\nEtat=avant\r\nDate=202601020000\r\n[Lot]\r\nNumero=007");
  ecrire_fichier(a, "[Lot]\r\nNumero=008\r\n");
  EXPECT_EQ(lire("Lot", "Numero", a), "008");
}

// Refused or failed, a synced write sets nothing: no key of the list reaches the file, now or
// at a later flush. One key and one value per write: a line break in a name or a value, or an
// "=" in a key, would write other keys or sections.
TEST_F(Profils, a_refused_or_failed_synced_write_sets_nothing) {
  const std::string texte = "[S]\r\nK=1\r\n";
  const Ini_Cle refusees[] = {
      {"S]\r\n[T", "K", "v"}, {"S", "K\nL", "v"}, {"S", "K=L", "v"},
      {"S", "K", "v\r\n[T]\r\nL=2"}, {"S", "K", "v\r"}, {"S\n", nullptr, nullptr},
  };
  for (const Ini_Cle& c : refusees) {
    ecrire_fichier(a, texte);
    EXPECT_EQ(Ini_EcrireClesSynchronise(a.c_str(), {{"S", "J", "bon"}, c}), 0) << c.section;
    EXPECT_EQ(vider(), 0);
    EXPECT_EQ(lire_fichier(a), texte) << c.section;
  }

  const std::string absent = dossier / "absent";
  const std::string c = absent + "/Numero.rpf";
  EXPECT_EQ(Ini_EcrireClesSynchronise(c.c_str(), {{"KORUM-Orbile", "Numero_FSE", "2"}}), 0);
  EXPECT_FALSE(existe(absent));
  ASSERT_EQ(::mkdir(absent.c_str(), 0755), 0);
  EXPECT_EQ(vider(), 0);
  EXPECT_FALSE(existe(c));
  EXPECT_EQ(Ini_EcrireClesSynchronise(nullptr, {{"A", "k", "v"}}), 0);
  EXPECT_EQ(Ini_EcrireClesSynchronise("", {{"A", "k", "v"}}), 0);
}

// Every writer of the engine takes one key and one value: a section, key or value holding a line
// break, or a key holding "=", would add lines or keys of the writer's choosing ("v\r\n[T]\r\nL=2"
// a whole section). Each is refused whole and answers its failure; the file keeps its bytes, now
// and after a flush.
TEST_F(Profils, every_writer_refuses_a_name_or_value_that_would_leave_its_line) {
  const std::string texte = "[S]\r\nK=1\r\n";
  const Ini_Cle refusees[] = {
      {"S]\r\n[T", "K", "v"},          {"S\n", "K", "v"},
      {"S", "K\r\nL", "v"},            {"S", "K\nL", "v"},
      {"S", "K=L", "v"},               {"S", "=", "v"},
      {"S", "K", "v\r\n[T]\r\nL=2"},   {"S", "K", "v\n[T]\nL=2"},
      {"S", "K", "v\r"},               {"S", "K", "\n"},
      {"S\r", "K", nullptr},           {"S\n", nullptr, nullptr},
  };
  using Ecrivain = int (*)(const Ini_Cle&, const char*);
  const std::pair<const char*, Ecrivain> ecrivains[] = {
      {"WritePrivateProfileString",
       [](const Ini_Cle& c, const char* f) {
         return WritePrivateProfileString(c.section, c.cle, c.valeur, f);
       }},
      {"Ini_EcrireCleSurDisque",
       [](const Ini_Cle& c, const char* f) {
         return c.cle == nullptr ? 0 : Ini_EcrireCleSurDisque(c.section, c.cle, c.valeur, f);
       }},
      {"Ini_EcrireClesSynchronise",
       [](const Ini_Cle& c, const char* f) { return Ini_EcrireClesSynchronise(f, {c}); }},
      {"Ini_AjouterTexte",
       [](const Ini_Cle& c, const char* f) {
         Ini_AjouterTexte(c.section, c.cle, c.valeur, f);
         return 0;  // answers 1 by design: only the file tells
       }},
  };
  for (const auto& [nom, ecrire] : ecrivains) {
    for (const Ini_Cle& c : refusees) {
      SCOPED_TRACE(std::string(nom) + " [" + c.section + "] " + (c.cle ? c.cle : "(none)") +
                   " = " + (c.valeur ? c.valeur : "(none)"));
      ecrire_fichier(a, texte);
      Ini_ReinitialiserPourTests();
      EXPECT_EQ(ecrire(c, a.c_str()), 0);
      EXPECT_EQ(lire("S", "K", a), "1");
      EXPECT_EQ(lire("T", "L", a), "-");
      vider();
      EXPECT_EQ(lire_fichier(a), texte);
    }
  }
  // A decoded text may hold a NUL byte that its C string would hide: the rule sees it.
  using namespace std::string_view_literals;
  EXPECT_FALSE(Ini_CleEcrivable("S"sv, "K"sv, "v\0[T]"sv));
  EXPECT_FALSE(Ini_CleEcrivable("S\0T"sv, "K"sv, "v"sv));
  EXPECT_FALSE(Ini_CleEcrivable("S"sv, "K\0"sv, "v"sv));
  EXPECT_TRUE(Ini_CleEcrivable("S"sv, "K"sv, "v=w [T]"sv));
  EXPECT_TRUE(Ini_CleEcrivable("Param\xE8tres"sv, "K"sv, ""sv));
}

// A key write refused by the disk (full) answers 0 and leaves the engine as it was: the refused
// value is not read back, and the flush once space returns writes the changes accepted before it
// but never the refused one, for the cached file as for one left behind at a switch.
TEST_F(Profils, a_key_write_refused_by_the_disk_is_neither_read_back_nor_written_later) {
  ecrire_fichier(a, "[S]\r\nK=1\r\n");
  ASSERT_EQ(WritePrivateProfileString("S", "P", "avant", a.c_str()), 1);
  g_disque_plein = true;
  EXPECT_EQ(Ini_EcrireCleSurDisque("S", "K", "refuse", a.c_str()), 0);
  EXPECT_EQ(Ini_EcrireCleSurDisque("S", "N", "refuse", a.c_str()), 0);
  EXPECT_EQ(Ini_EcrireCleSurDisque("S", "K", "refuse", b.c_str()), 0);  // a switch, refused too
  g_disque_plein = false;
  EXPECT_EQ(lire("S", "K", b), "-");
  EXPECT_EQ(lire("S", "K", a), "1");
  EXPECT_EQ(lire("S", "N", a), "-");
  EXPECT_EQ(lire("S", "P", a), "avant");
  EXPECT_EQ(vider(), 1);
  Ini_ReinitialiserPourTests();
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=1\r\nP=avant\n");  // the line end a read adds
  EXPECT_FALSE(existe(b)) << lire_fichier(b);

  // The disk back: the same write goes through and reads back.
  EXPECT_EQ(Ini_EcrireCleSurDisque("S", "K", "2", a.c_str()), 1);
  EXPECT_EQ(lire_fichier(a), "[S]\r\nK=2\r\nP=avant");
}

}  // namespace
