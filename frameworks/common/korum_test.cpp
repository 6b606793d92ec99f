/*
 * Checks the ini reader and writer, the working-directory and file-name helpers and the text and
 * date helpers against real files in temporary folders. A test typically writes a known text,
 * calls the library, then compares the status with the bytes, mode or folder contents left on
 * disk. The path given to MC_usSetFichierKorum is state of the whole process, so the fixture
 * resets it between tests. Tests of repeated reads choose whether to let the file system's clock
 * move on first, because that decides whether the reader may keep the text it has read.
 */
#include "korum.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "allocation.h"
#include "statuts.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::test::RacineTemporaire;

// Every test leaves the configuration path unset, as the library's termination does.
class Korum : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test body early, so a path into a deleted temporary
  // folder cannot reach the next test.
  void TearDown() override { MC_termLibKorum(); }
};

// Gives the permission bits with set-uid, set-gid and sticky, the file type masked off. If stat
// fails, the test is marked failed and the zeroed structure gives 0.
mode_t mode_de(const std::string& chemin) {
  struct stat etat {};
  EXPECT_EQ(::stat(chemin.c_str(), &etat), 0) << chemin;
  return etat.st_mode & 07777;
}

// The umask can be read only by replacing it, so it is set to 0 and put back at once. It belongs
// to the whole process: a file created by another thread between the two calls would get an
// unmasked mode.
mode_t masque_courant() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Hidden names are included and "." and ".." are not, so a forgotten temporary file shows up. The
// set makes the comparison independent of the order in which the folder is listed.
std::set<std::string> contenu_du_dossier(const std::string& dossier) {
  std::set<std::string> noms;
  for (const auto& e : std::filesystem::directory_iterator(dossier))
    noms.insert(e.path().filename().string());
  return noms;
}

// Reads a string and checks that the returned count is its length. The '?' filling exposes a call
// that reports 0 without writing a terminator: strlen would then run to taille and differ from 0.
std::string lire(const char* section, const char* cle, const char* fichier,
                 unsigned long taille = 256) {
  std::string tampon(taille, '?');
  const unsigned long n = MC_ulLireChaineIni(section, cle, tampon.data(), taille, fichier);
  EXPECT_EQ(n, std::strlen(tampon.c_str()));
  return tampon.c_str();
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(Korum, path_unset_reads_korum_ini_of_library_preferences) {
  RacineTemporaire racine;
  ecrire_fichier(racine / "Library/Preferences/korum.ini",
                 "[commun]\nRepertoireTravail=/tmp/w\n[KOB]\ntempoaccesfichier=250\n");
  // A null path is accepted and leaves korum.ini of the preferences folder in force.
  ASSERT_EQ(MC_usSetFichierKorum(nullptr), mc::MC_OK);
  char tampon[64] = "";
  // Section and key are found whatever their case. The count 6 is the length of "/tmp/w" without
  // its terminator.
  EXPECT_EQ(MC_ulLireChaineKorum("COMMUN", "repertoiretravail", tampon, sizeof tampon), 6u);
  EXPECT_STREQ(tampon, "/tmp/w");
  EXPECT_EQ(MC_lLireLongKorum("kob", "tempoaccesfichier"), 250);
  // The section exists but the key does not: an integer read without a default then gives -1.
  EXPECT_EQ(MC_lLireLongKorum("kob", "repetitionaccesfichier"), -1);
}

TEST_F(Korum, set_path_redirects_reads_until_forgotten) {
  RacineTemporaire racine;
  ecrire_fichier(racine / "Library/Preferences/korum.ini", "[kob]\ntempoaccesfichier=500\n");
  DossierTemporaire dossier;
  ecrire_fichier(dossier / "autre.ini", "[kob]\ntempoaccesfichier=42\n");
  ASSERT_EQ(MC_usSetFichierKorum((dossier / "autre.ini").c_str()), mc::MC_OK);
  EXPECT_EQ(MC_lLireLongKorum("kob", "tempoaccesfichier"), 42);
  // Forgetting the path takes effect at the next read: 42 came from autre.ini, 500 comes from the
  // preferences file again.
  MC_termLibKorum();
  EXPECT_EQ(MC_lLireLongKorum("kob", "tempoaccesfichier"), 500);
}

TEST_F(Korum, bare_ini_name_lies_in_library_preferences) {
  RacineTemporaire racine;
  ecrire_fichier(racine / "Library/Preferences/trelm.ini", "[lecteurs]\nNombre=3\n");
  // A name without a folder is looked up beside korum.ini, not in the current directory. A file
  // that does not exist reads like a missing key, -1.
  EXPECT_EQ(MC_lLireLongIni("lecteurs", "Nombre", "trelm.ini"), 3);
  EXPECT_EQ(MC_lLireLongIni("lecteurs", "Nombre", "absent.ini"), -1);
}

TEST_F(Korum, integer_reads_follow_the_value_or_the_default) {
  DossierTemporaire dossier;
  const std::string f = dossier / "t.ini";
  ecrire_fichier(f, "[s1]\nVide=\nMixte=12abc\nNeg=-3\n");
  // Conversion takes the leading number and ignores what follows, so 12abc gives 12. A present but
  // empty value gives -1, the same result as a missing key.
  EXPECT_EQ(MC_lLireLongIni("s1", "Vide", f.c_str()), -1);
  EXPECT_EQ(MC_lLireLongIni("s1", "Mixte", f.c_str()), 12);
  EXPECT_EQ(MC_lLireLongIni("s1", "Neg", f.c_str()), -3);
  EXPECT_EQ(MC_lLireLongIni(nullptr, "Neg", f.c_str()), -1);
  EXPECT_EQ(MC_lLireLongIni("s1", nullptr, f.c_str()), -1);
  // The caller's default stands in for a missing key or file only. A key that is present with an
  // empty value gives -1, not 77.
  EXPECT_EQ(GetIniInt("s1", "Absente", 77, f.c_str()), 77);
  EXPECT_EQ(GetIniInt("s1", "Vide", 77, f.c_str()), -1);
  EXPECT_EQ(GetIniInt("s1", "Mixte", 77, (dossier / "absent.ini").c_str()), 77);
}

// The value replaces the default only when it fits whole with its terminator.
TEST_F(Korum, value_fits_the_destination_or_leaves_the_default) {
  DossierTemporaire dossier;
  const std::string f = dossier / "t.ini";
  ecrire_fichier(f, "[s1]\nCle=abcd\n");
  // The value abcd needs 5 bytes with its terminator. With 5 it is copied; with 4 it is dropped
  // whole, never cut to "abc", and the default is used. Only the default may be truncated, as
  // defaut becomes def in 4 bytes. A null default does not prevent the read.
  const struct {
    unsigned long taille;
    const char* defaut;
    const char* attendu;
  } cas[] = {
      {5, "def", "abcd"},     // one shorter than the size: copied
      {4, "def", "def"},      // exactly the size: the default stays
      {4, "defaut", "def"},   // the default itself is cut to size - 1
      {1, "defaut", ""},
      {5, nullptr, "abcd"},
  };
  // The real buffer has 16 bytes, more than any size in the table, so the byte just after the
  // declared size can be inspected. For size 4, bytes 0 to 3 hold def and its terminator, and byte
  // 4 must still be '#'.
  for (const auto& c : cas) {
    char tampon[16];
    std::memset(tampon, '#', sizeof tampon);
    const unsigned long n = GetIniString("s1", "Cle", c.defaut, tampon, c.taille, f.c_str());
    EXPECT_STREQ(tampon, c.attendu) << "size " << c.taille;
    EXPECT_EQ(n, std::strlen(c.attendu));
    EXPECT_EQ(tampon[c.taille], '#') << "wrote past the destination, size " << c.taille;
  }
  // The earlier content "keep" must give way to the default when the key is missing; the count is
  // then the length of the default.
  char tampon[8] = "keep";
  EXPECT_EQ(MC_GetIniString("s1", "Absente", "dflt", tampon, sizeof tampon, f.c_str()), 4u);
  EXPECT_STREQ(tampon, "dflt");
}

TEST_F(Korum, string_reads_give_empty_or_nothing_when_they_cannot_read) {
  DossierTemporaire dossier;
  const std::string f = dossier / "t.ini";
  ecrire_fichier(f, "[s1]\nCle=abcd\n");
  EXPECT_EQ(lire("s1", "Cle", f.c_str()), "abcd");
  // Four bytes cannot hold abcd and its terminator. This call takes no default, so the result is
  // empty rather than a shortened value a caller might take for the real one.
  EXPECT_EQ(lire("s1", "Cle", f.c_str(), 4), "");
  EXPECT_EQ(lire("s1", "Absente", f.c_str()), "");
  EXPECT_EQ(lire("s1", "Cle", (dossier / "absent.ini").c_str()), "");
  EXPECT_EQ(lire("s1", "Cle", dossier.chemin().c_str()), "") << "a folder is no ini file";

  // Null names or a zero size: nothing read, the destination untouched.
  char tampon[8] = "keep";
  EXPECT_EQ(MC_ulLireChaineIni(nullptr, "Cle", tampon, sizeof tampon, f.c_str()), 0u);
  EXPECT_EQ(MC_ulLireChaineIni("s1", nullptr, tampon, sizeof tampon, f.c_str()), 0u);
  EXPECT_EQ(MC_ulLireChaineIni("s1", "Cle", tampon, 0, f.c_str()), 0u);
  EXPECT_STREQ(tampon, "keep");
}

TEST_F(Korum, names_longer_than_255_characters_leave_the_default) {
  DossierTemporaire dossier;
  const std::string f = dossier / "t.ini";
  // The file holds both a 256-character key and the 255-character key made from it, so the limit
  // is tested from both sides. The longer one is refused although the file contains it exactly,
  // and the shorter one must give w, not v.
  const std::string cle(256, 'K');
  ecrire_fichier(f, "[s1]\n" + cle + "=v\n" + cle.substr(1) + "=w\n");
  EXPECT_EQ(lire("s1", cle.c_str(), f.c_str()), "");
  EXPECT_EQ(lire("s1", cle.substr(1).c_str(), f.c_str()), "w");
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(Korum, writing_creates_a_missing_file_0644_under_the_umask) {
  DossierTemporaire dossier;
  const std::string f = dossier / "neuf.ini";
  // A section created by the writer gets its name in upper case, while the key keeps the case it
  // was given.
  EXPECT_EQ(MC_bEcrireChaineIni("Commun", "RepertoireTravail", "/tmp/w", f.c_str()), 1);
  EXPECT_EQ(lire_fichier(f), "[COMMUN]\nRepertoireTravail=/tmp/w\n");
  // The umask applies to a new file as usual: 022 leaves 0644, 077 leaves 0600.
  EXPECT_EQ(mode_de(f), 0644 & ~masque_courant());

  const std::string g = dossier / "entete.ini";
  // A null value means there is no key line to write, yet the missing file is still created with
  // its section header.
  EXPECT_EQ(WriteIniString("kob", "Cle", nullptr, g.c_str()), 1);
  EXPECT_EQ(lire_fichier(g), "[KOB]\n");

  // No key on a missing file: nothing to delete, nothing created.
  const std::string h = dossier / "rien.ini";
  EXPECT_EQ(MC_WriteIniString("kob", nullptr, "v", h.c_str()), 1);
  EXPECT_EQ(MC_WriteIniString("kob", "", "v", h.c_str()), 1);
  EXPECT_FALSE(existe(h));
}

TEST_F(Korum, writing_fails_without_section_or_when_no_file_can_be_made) {
  DossierTemporaire dossier;
  const std::string f = dossier / "t.ini";
  ecrire_fichier(f, "[S1]\nCle=1\n");
  // Without a section the call is refused before the file changes, as the next line confirms.
  EXPECT_EQ(MC_bEcrireChaineIni(nullptr, "Cle", "2", f.c_str()), 0);
  EXPECT_EQ(lire_fichier(f), "[S1]\nCle=1\n");
  // A missing parent folder is not created, and a folder given as the target cannot be replaced by
  // a file.
  EXPECT_EQ(MC_bEcrireChaineIni("s1", "Cle", "2", (dossier / "absent/t.ini").c_str()), 0);
  EXPECT_EQ(MC_bEcrireChaineIni("s1", "Cle", "2", dossier.chemin().c_str()), 0);
  // Listing the folder also proves that the failed calls left no temporary file.
  EXPECT_EQ(contenu_du_dossier(dossier.chemin()), std::set<std::string>{"t.ini"});
}

// The rewrite goes through a temporary file beside the target: none is left behind, and the
// target keeps its permission bits.
TEST_F(Korum, rewrite_keeps_the_mode_and_leaves_no_temporary_file) {
  DossierTemporaire dossier;
  const std::string f = dossier / "t.ini";
  ecrire_fichier(f, "[S1]\nCle=1\n");
  // The mode 0600 differs from the 0644 a new file gets under a usual umask, so a rewrite that
  // forgot to carry the mode over would be noticed.
  ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
  EXPECT_EQ(MC_bEcrireChaineIni("s1", "Cle", "2", f.c_str()), 1);
  EXPECT_EQ(MC_bEcrireChaineIni("s1", "Autre", "3", f.c_str()), 1);
  EXPECT_EQ(MC_bEcrireChaineIni("s2", "Cle", "4", f.c_str()), 1);
  // A null key deletes the whole section, header included. That is why the S2 section added by the
  // previous call is absent from the expected text.
  EXPECT_EQ(MC_bEcrireChaineIni("s2", nullptr, nullptr, f.c_str()), 1);
  EXPECT_EQ(lire_fichier(f), "[S1]\nCle=2\nAutre=3\n");
  EXPECT_EQ(mode_de(f), 0600);
  EXPECT_EQ(contenu_du_dossier(dossier.chemin()), std::set<std::string>{"t.ini"});
}

TEST_F(Korum, writing_korum_keeps_its_mode_and_never_opens_it_to_all) {
  RacineTemporaire racine;
  const std::string f = racine / "Library/Preferences/korum.ini";
  ecrire_fichier(f, "[COMMUN]\nRepertoireTravail=/old\n");
  // This mode gives others no access and matches neither a new file's 0644 nor a private 0600, so
  // finding it again means it was taken from the replaced file.
  ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
  EXPECT_EQ(MC_bEcrireChaineKorum("commun", "RepertoireTravail", "/new"), 1);
  EXPECT_EQ(mode_de(f), 0640);
  char tampon[32];
  EXPECT_EQ(MC_ulLireChaineKorum("commun", "RepertoireTravail", tampon, sizeof tampon), 4u);
  EXPECT_STREQ(tampon, "/new");
  EXPECT_EQ(contenu_du_dossier(racine / "Library/Preferences"),
            std::set<std::string>{"korum.ini"});
}

// A header in lower case is the section itself: the key goes into it and reads back, instead
// of landing in a second upper-case section that the reader never reaches.
TEST_F(Korum, writing_into_a_lower_case_section_is_read_back) {
  DossierTemporaire dossier;
  const std::string f = dossier / "t.ini";
  ecrire_fichier(f, "[commun]\nRepertoireTravail=/old\n[kob]\ntempoaccesfichier=500\n");
  // The section is matched without regard to case and its header stays as written. The existing
  // key is replaced on its own line; the new key of the next call goes to the end of that section,
  // ahead of [kob], not to the end of the file.
  EXPECT_EQ(MC_bEcrireChaineIni("COMMUN", "RepertoireTravail", "/new", f.c_str()), 1);
  EXPECT_EQ(MC_bEcrireChaineIni("commun", "RepertoireTable", "/tables", f.c_str()), 1);
  EXPECT_EQ(lire("commun", "RepertoireTravail", f.c_str()), "/new");
  EXPECT_EQ(lire_fichier(f),
            "[commun]\nRepertoireTravail=/new\nRepertoireTable=/tables\n[kob]\n"
            "tempoaccesfichier=500\n");
}

TEST_F(Korum, lines_longer_than_255_characters_survive_a_rewrite) {
  DossierTemporaire dossier;
  const std::string f = dossier / "t.ini";
  // The line has 1006 characters, far beyond the 255 that read_line delivers at once. A rewrite
  // built on such pieces would have to join them again or break the line.
  const std::string longue = "Liste=" + std::string(1000, 'z');
  ecrire_fichier(f, "[S1]\n" + longue + "\nCle=1\n");
  EXPECT_EQ(MC_bEcrireChaineIni("s1", "Cle", "2", f.c_str()), 1);
  EXPECT_EQ(lire_fichier(f), "[S1]\n" + longue + "\nCle=2\n");
  // The larger size is needed because a value that does not fit is dropped whole. Skipping 6
  // characters removes "Liste=" from the expected text.
  EXPECT_EQ(lire("s1", "Liste", f.c_str(), 2048), longue.substr(6));
}

// ---------------------------------------------------------------------------------------------
// korum.ini read again and again: every change is seen at the next read

std::string lire_korum(const char* section, const char* cle) {
  // The initial "?" comes back if the read leaves the buffer alone, which keeps that case apart
  // from an empty value. Values must stay under 64 characters.
  char tampon[64] = "?";
  MC_ulLireChaineKorum(section, cle, tampon, sizeof tampon);
  return tampon;
}

// Waits until the file system's clock has passed the second of the files' last changes: a text
// read after that is one the reader keeps.
void attendre_seconde_suivante(const std::vector<std::string>& fichiers) {
  // The latest of the modification and status-change times over the given files counts, since one
  // wait serves them together. An ASSERT here leaves this helper only, not the calling test.
  long derniere = 0;
  for (const std::string& f : fichiers) {
    struct stat e {};
    ASSERT_EQ(::stat(f.c_str(), &e), 0) << f;
    derniere = std::max({derniere, static_cast<long>(e.st_mtime), static_cast<long>(e.st_ctime)});
  }
  for (;;) {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    // The comparison is strict on whole seconds: a file changed during second 100 is released when
    // the clock shows 101. The coarse clock is used because the precise one can run slightly ahead
    // of the clock that stamps files.
    if (t.tv_sec > derniere) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The same bytes written over the start of the value, the file neither replaced nor resized: what
// an editor saving in place does.
void reecrire_sur_place(const std::string& f, const std::string& avant, const std::string& apres) {
  const std::string texte = lire_fichier(f);
  const std::size_t p = texte.find(avant);
  ASSERT_NE(p, std::string::npos);
  ASSERT_EQ(avant.size(), apres.size());
  const int fd = ::open(f.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, apres.data(), apres.size(), static_cast<off_t>(p)), static_cast<ssize_t>(apres.size()));
  ::close(fd);
}

TEST_F(Korum, a_change_of_korum_ini_between_two_reads_is_seen_whoever_makes_it) {
  DossierTemporaire dossier;
  struct Cas {
    const char* nom;
    std::function<void(const std::string&)> changer;
    const char* attendu;  // the value read after the change
    long entier;          // the integer read after the change
  };
  // Each case changes the file in its own way and states what both keys must give afterwards; a
  // key the case does not touch keeps AAAA or 12. The editors' cases keep the size on purpose, so
  // a reader that compared sizes alone would return the old value.
  const std::vector<Cas> cas = {
      {"our writer", [](const std::string&) { EXPECT_TRUE(MC_bEcrireChaineKorum("kob", "Cle", "BBBB")); }, "BBBB", 12},
      {"the ini writer naming korum.ini",
       [](const std::string& f) { EXPECT_EQ(MC_WriteIniString("KOB", "Nb", "7", f.c_str()), 1); }, "AAAA", 7},
      {"an editor rewriting it in place, same size",
       [](const std::string& f) {
         reecrire_sur_place(f, "Cle=AAAA", "Cle=BBBB");
         reecrire_sur_place(f, "Nb=12", "Nb=34");
       },
       "BBBB", 34},
      {"an editor replacing it, same size",
       [](const std::string& f) {
         // The new text is completed under another name and then renamed over the target, so the
         // path leads to a different inode without ever being absent.
         ecrire_fichier(f + ".tmp", "[KOB]\nCle=CCCC\nNb=56\n");
         ASSERT_EQ(std::rename((f + ".tmp").c_str(), f.c_str()), 0);
       },
       "CCCC", 56},
      {"the file removed", [](const std::string& f) { ASSERT_EQ(::unlink(f.c_str()), 0); }, "", -1},
      {"its rights withdrawn", [](const std::string& f) { ASSERT_EQ(::chmod(f.c_str(), 0), 0); }, "", -1},
  };
  // Each case has its own file, all written before the wait, so the test waits once instead of
  // once per case.
  std::vector<std::string> fichiers;
  for (std::size_t i = 0; i < cas.size(); ++i) {
    fichiers.push_back(dossier / ("korum" + std::to_string(i) + ".ini"));
    ecrire_fichier(fichiers.back(), "[KOB]\nCle=AAAA\nNb=12\n");
  }
  attendre_seconde_suivante(fichiers);
  for (std::size_t i = 0; i < cas.size(); ++i) {
    SCOPED_TRACE(cas[i].nom);
    // Permission bits do not stop root from reading, so the expected failure could not occur.
    if (std::strcmp(cas[i].nom, "its rights withdrawn") == 0 && ::geteuid() == 0) continue;  // root reads all
    ASSERT_EQ(MC_usSetFichierKorum(fichiers[i].c_str()), mc::MC_OK);
    // Read twice before the change: the text is then the one kept.
    EXPECT_EQ(lire_korum("kob", "Cle"), "AAAA");
    // The section is named in upper case here and in lower case after the change, so a kept text
    // must still be searched without regard to case.
    EXPECT_EQ(MC_lLireLongKorum("KOB", "Nb"), 12);
    EXPECT_EQ(lire_korum("kob", "Cle"), "AAAA");
    cas[i].changer(fichiers[i]);
    // For the removed and the unreadable file the expected results are "" and -1: a text kept in
    // memory must not outlive access to its file.
    EXPECT_EQ(lire_korum("kob", "Cle"), cas[i].attendu);
    EXPECT_EQ(MC_lLireLongKorum("kob", "Nb"), cas[i].entier);
  }
}

// A file changed just before it was read may keep its times through a second change (the file
// system's clock has not moved): its text is not kept, and the second change is seen.
TEST_F(Korum, a_file_changed_just_before_its_reading_is_read_again) {
  DossierTemporaire dossier;
  const std::string f = dossier / "korum.ini";
  ecrire_fichier(f, "[kob]\nCle=0000\n");
  ASSERT_EQ(MC_usSetFichierKorum(f.c_str()), mc::MC_OK);
  // There is deliberately no wait here. Each round overwrites four characters right after a read,
  // so size and inode stay the same and the times may too; a reader relying on these alone would
  // return the previous value.
  for (const char* valeur : {"1111", "2222", "3333", "4444"}) {
    // The text to overwrite comes from the library itself, so a stale value would also make the
    // search in the file fail.
    const std::string avant = lire_korum("kob", "Cle");
    reecrire_sur_place(f, "Cle=" + avant, std::string("Cle=") + valeur);
    EXPECT_EQ(lire_korum("kob", "Cle"), valeur);
  }
}

TEST_F(Korum, another_korum_path_reads_the_other_file) {
  DossierTemporaire dossier;
  const std::string a = dossier / "a.ini", b = dossier / "b.ini";
  ecrire_fichier(a, "[kob]\nCle=AAAA\n");
  ecrire_fichier(b, "[kob]\nCle=BBBB\n");
  // After the wait both texts may be kept, which is the state in which one path could be answered
  // with the other's text.
  attendre_seconde_suivante({a, b});
  // The second round returns to a.ini after b.ini has been read, so switching back is tested as
  // well as switching away.
  for (int tour = 0; tour < 2; ++tour) {
    ASSERT_EQ(MC_usSetFichierKorum(a.c_str()), mc::MC_OK);
    EXPECT_EQ(lire_korum("kob", "Cle"), "AAAA");
    ASSERT_EQ(MC_usSetFichierKorum(b.c_str()), mc::MC_OK);
    EXPECT_EQ(lire_korum("kob", "Cle"), "BBBB");
  }
}

// Readers on several threads while the writer changes the key: each read gives one of the values
// written whole, and the last one once the writer is done.
TEST_F(Korum, reads_on_several_threads_see_whole_values_while_the_file_is_written) {
  DossierTemporaire dossier;
  const std::string f = dossier / "korum.ini";
  ecrire_fichier(f, "[kob]\nCle=un\n");
  ASSERT_EQ(MC_usSetFichierKorum(f.c_str()), mc::MC_OK);
  // Shared with the reader threads, hence atomic. The threads only count wrong values; the
  // assertion is made on the main thread after the joins.
  std::atomic<bool> fin{false};
  std::atomic<int> mauvaises{0};
  std::vector<std::thread> lecteurs;
  for (int t = 0; t < 4; ++t)
    lecteurs.emplace_back([&] {
      while (!fin) {
        // An empty value or the "?" of lire_korum counts as wrong too, so a file briefly missing
        // or half written during a rewrite would be caught.
        const std::string v = lire_korum("kob", "Cle");
        if (v != "un" && v != "deux") ++mauvaises;
      }
    });
  // Even rounds write deux and odd ones un. The last round is 199, which is odd, hence the un
  // expected at the end.
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(MC_bEcrireChaineKorum("kob", "Cle", i % 2 == 0 ? "deux" : "un"));
  // Must come before the joins, since the readers loop until they see it.
  fin = true;
  for (std::thread& t : lecteurs) t.join();
  EXPECT_EQ(mauvaises, 0);
  EXPECT_EQ(lire_korum("kob", "Cle"), "un");
}

// ---------------------------------------------------------------------------------------------
// Working directory and file helpers

TEST_F(Korum, working_directory_comes_from_commun_at_each_call) {
  RacineTemporaire racine;
  const std::string f = racine / "Library/Preferences/korum.ini";
  // Taken before the first allocation and compared at the end, so a buffer not given back through
  // MC_Liberer appears as a difference.
  const uint64_t avant = ulMemAllouee;

  ecrire_fichier(f, "[COMMUN]\nRepertoireTravail=/var/kob\n");
  char* rep = nullptr;
  EXPECT_EQ(MC_usDonnerRepertoireTravail(&rep), mc::MC_OK);
  ASSERT_NE(rep, nullptr);
  EXPECT_STREQ(rep, "/var/kob");
  // The buffer has room for at least 1024 bytes however short the directory is. It belongs to the
  // caller, who frees it.
  EXPECT_GE(malloc_usable_size(rep), 1024u);
  MC_Liberer(rep);

  const struct {
    // An empty value, a missing key and an empty file are the same case for the caller: no
    // directory is configured.
    const char* texte;
  } sans[] = {{"[COMMUN]\nRepertoireTravail=\n"}, {"[COMMUN]\nRepertoireTable=/t\n"}, {""}};
  for (const auto& c : sans) {
    ecrire_fichier(f, c.texte);
    // Reset so that the check below sees the pointer set by this call, not the one freed in the
    // previous round. The caller must free the buffer on this error as well.
    rep = nullptr;
    EXPECT_EQ(MC_usDonnerRepertoireTravail(&rep), mc::MC_ERR_PAS_DE_REPERTOIRE) << c.texte;
    ASSERT_NE(rep, nullptr) << "the buffer is handed over whatever the result";
    EXPECT_STREQ(rep, "");
    MC_Liberer(rep);
  }
  EXPECT_EQ(ulMemAllouee, avant);
  EXPECT_EQ(MC_usDonnerRepertoireTravail(nullptr), mc::MC_ERR_PARAMETRE);
}

TEST_F(Korum, full_file_name_joins_directory_and_name_within_1023_characters) {
  const uint64_t avant = ulMemAllouee;
  const std::string rep(1000, 'r');
  // A '/' is inserted even after an empty directory, so "" and "x" give "/x". A null directory or
  // name is a parameter error, not an empty text.
  const struct {
    const char* repertoire;
    const char* nom;
    uint16_t statut;
    const char* attendu;
  } cas[] = {
      {"/var/kob", "1.adm", mc::MC_OK, "/var/kob/1.adm"},
      {"", "x", mc::MC_OK, "/x"},
      {nullptr, "x", mc::MC_ERR_PARAMETRE, nullptr},
      {"/var", nullptr, mc::MC_ERR_PARAMETRE, nullptr},
  };
  for (const auto& c : cas) {
    // The value 1 is not a usable address: a successful call must replace it, and the refused rows
    // neither read nor free it.
    char* chemin = reinterpret_cast<char*>(1);
    EXPECT_EQ(MC_usCreerNomCompletFichier(c.repertoire, c.nom, &chemin), c.statut);
    if (c.attendu) {
      ASSERT_NE(chemin, nullptr);
      EXPECT_STREQ(chemin, c.attendu);
      MC_Liberer(chemin);
    }
  }
  const std::string nom_limite(1023 - 1001, 'n');  // 1000 + '/' + 22 = 1023 characters
  char* chemin = nullptr;
  EXPECT_EQ(MC_usCreerNomCompletFichier(rep.c_str(), nom_limite.c_str(), &chemin), mc::MC_OK);
  ASSERT_NE(chemin, nullptr);
  EXPECT_EQ(std::strlen(chemin), 1023u);
  MC_Liberer(chemin);
  // One character more makes 1024, which leaves no room for the terminator in 1024 bytes.
  const std::string trop = nom_limite + "n";
  EXPECT_EQ(MC_usCreerNomCompletFichier(rep.c_str(), trop.c_str(), &chemin), mc::MC_ERR_PLACE);
  // The variable still held the address freed above, so the failing call must set it to null;
  // otherwise a caller that frees its result would free the same block twice.
  EXPECT_EQ(chemin, nullptr);
  EXPECT_EQ(MC_usCreerNomCompletFichier("/a", "b", nullptr), mc::MC_ERR_PARAMETRE);
  EXPECT_EQ(ulMemAllouee, avant);
}

TEST_F(Korum, file_length_keeps_the_read_position) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("0123456789", f);
  // Position 3 is neither the start nor the end, so a function that measured by seeking and did
  // not return would be noticed.
  std::fseek(f, 3, SEEK_SET);
  unsigned long taille = 0;
  EXPECT_EQ(MC_usLongueurFichier(f, &taille), mc::MC_OK);
  EXPECT_EQ(taille, 10u);
  EXPECT_EQ(std::ftell(f), 3);
  std::fclose(f);
  EXPECT_EQ(MC_usLongueurFichier(nullptr, &taille), mc::MC_ERR_PARAMETRE);
}

// ---------------------------------------------------------------------------------------------
// Text helpers

TEST_F(Korum, text_helpers_measure_and_upper_case_lines) {
  // The byte E9 lies outside ASCII and must pass unchanged, as must the hyphen and the line feed.
  // The conversion is done in place and returns its argument.
  char texte[] = "abc-Z\xE9\n";
  EXPECT_EQ(kob_uprstr(texte), texte);
  EXPECT_STREQ(texte, "ABC-Z\xE9\n");
  // The length stops before the carriage return, so "cle=v" counts 5 and the CR LF pair is left
  // out.
  EXPECT_EQ(kob_GetLine("cle=v\r\nx"), 5);
  EXPECT_EQ(kob_GetLine(""), 0);
  // The result is the number of characters before the separator. The search ends with the line: in
  // the next call '=' comes after the line feed, so the result is 0.
  EXPECT_EQ(kob_GetToken("cle=v\nx=", '='), 3);
  EXPECT_EQ(kob_GetToken("cle\nx=", '='), 0);
  EXPECT_EQ(MC_ulConvertirValeurKorum("abc"), 3u);
  EXPECT_EQ(MC_ulConvertirValeurKorum(nullptr), 0u);
}

TEST_F(Korum, read_line_gives_lines_without_lf_in_pieces_of_255) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const std::string longue(300, 'x');
  const std::string exacte(255, 'e');
  // Covers four endings: a CR LF line, a line longer than one piece, a line of exactly 255
  // characters and a last line without LF.
  std::fputs(("un\r\n" + longue + "\n" + exacte + "\nfin").c_str(), f);
  std::rewind(f);
  char ligne[256];
  EXPECT_EQ(read_line(f, ligne), 1);
  // The line feed is removed but the carriage return is not, so a caller reading CR LF files must
  // drop it.
  EXPECT_STREQ(ligne, "un\r");
  EXPECT_EQ(read_line(f, ligne), 1);
  // The 300 characters arrive as 255 and then 45, both with result 1, so the result does not tell
  // a full line from a piece.
  EXPECT_EQ(std::string(ligne), longue.substr(0, 255));
  EXPECT_EQ(read_line(f, ligne), 1);
  EXPECT_EQ(std::string(ligne), longue.substr(255));
  // With exactly 255 characters the line feed is consumed along with the piece; no empty line
  // follows.
  EXPECT_EQ(read_line(f, ligne), 1);
  EXPECT_EQ(std::string(ligne), exacte);
  // The result 0 marks the end of the file, yet the buffer holds the last line. A loop that stops
  // on 0 without looking at the text would lose it.
  EXPECT_EQ(read_line(f, ligne), 0);
  EXPECT_STREQ(ligne, "fin");
  std::fclose(f);
}

TEST_F(Korum, date_time_is_formatted_within_the_buffer) {
  char tampon[16];
  std::memset(tampon, '#', sizeof tampon);
  // The size goes in as the room available and comes out as the length written. A four-digit year
  // needs 5 bytes with its terminator, so 5 is the smallest size that works.
  size_t taille = 5;
  EXPECT_EQ(donneDateHeure(tampon, &taille, "%Y"), 4u);
  EXPECT_EQ(taille, 4u);
  EXPECT_EQ(std::strlen(tampon), 4u);
  std::memset(tampon, '#', sizeof tampon);
  taille = 4;  // no room for the terminator
  EXPECT_EQ(donneDateHeure(tampon, &taille, "%Y"), 0u);
  EXPECT_EQ(taille, 0u);
  EXPECT_STREQ(tampon, "");
  // On failure the buffer becomes an empty string, and the byte after the four declared ones keeps
  // its filling.
  EXPECT_EQ(tampon[4], '#');
}

TEST_F(Korum, date_time_is_the_instant_of_the_process_clock) {
  // The microseconds are one short of a full second, so rounding instead of dropping them would
  // print 08.
  thelvane::test::HorlogeFixeUtc horloge({1709629447, 999999});  // 5 March 2024 09:04:07.999999 UTC
  char tampon[32];
  size_t taille = sizeof tampon;
  // 10 characters of date, a space and 8 of time make 19, the terminator not counted.
  EXPECT_EQ(donneDateHeure(tampon, &taille, "%d/%m/%Y %H:%M:%S"), 19u);
  EXPECT_STREQ(tampon, "05/03/2024 09:04:07");
}

}  // namespace
