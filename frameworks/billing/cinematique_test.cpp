/*
 * Checks the text of a call-sequence line, when one is appended, the limit on the path, the file's
 * mode and the refusal of links, then the lines that KOB_InitTrace writes itself. The file tests
 * share a fixture with a temporary folder; since the path and the clock outlive a test, the
 * fixture resets both after each one. Files are mostly read back whole and compared, because the
 * write function returns 1 whether or not a line was written.
 */
#include "cinematique.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "essai_kob.h"
#include "horloge_systeme.h"
#include "support_test.h"
#include "trace_kob.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::DossierTemporaire;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

class Cinematique : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves the test early, and before dossier_ is destroyed, so no later
  // test inherits this path or a fixed clock.
  void TearDown() override {
    endCinematiqueTrace();
    thelvane::plateforme::remplacer_horloge(nullptr);
  }
  DossierTemporaire dossier_;
};

// Single digits show the padding: 5 gives 05 and 42 gives 042. The value 7 matches no enumerator,
// so nothing stands between the two tabs.
TEST(LigneCinematique, writes_the_date_the_kind_and_the_name) {
  struct Cas {
    _TCinematiqueMode mode;
    const char* attendu;
  };
  for (const Cas& c : {Cas{CINEMATIQUE_DEBUT, "05/03/2021 14:07:09:042\tDEBUT\tKOB_FormaterFactures\n"},
                       Cas{CINEMATIQUE_FIN, "05/03/2021 14:07:09:042\tFIN  \tKOB_FormaterFactures\n"},
                       Cas{static_cast<_TCinematiqueMode>(7),
                           "05/03/2021 14:07:09:042\t\tKOB_FormaterFactures\n"}})
    EXPECT_EQ(kob::ligne_cinematique("KOB_FormaterFactures", c.mode, 5, 3, 2021, 14, 7, 9, 42),
              c.attendu);
}

TEST_F(Cinematique, appends_a_line_per_call_in_call_order) {
  const std::string fichier = dossier_ / "cinematique.txt";
  ASSERT_EQ(initCinematiqueTrace(fichier.c_str()), 0);
  // Two lines within the same millisecond carry the same time stamp, in call order.
  thelvane::plateforme::remplacer_horloge([] { return timeval{1614953229, 42500}; });
  EXPECT_EQ(writeCinematiqueTrace("KOB_InitTrace", CINEMATIQUE_DEBUT), 1);
  EXPECT_EQ(writeCinematiqueTrace("", CINEMATIQUE_DEBUT), 1);       // no name: nothing
  EXPECT_EQ(writeCinematiqueTrace(nullptr, CINEMATIQUE_DEBUT), 1);  // likewise
  EXPECT_EQ(writeCinematiqueTrace("KOB_InitTrace", CINEMATIQUE_FIN), 1);
  // The expected time goes through localtime_r as the written one does, so the test holds in any
  // time zone; 42 is 42500 / 1000.
  const time_t t = 1614953229;
  tm local{};
  localtime_r(&t, &local);
  auto ligne = [&](_TCinematiqueMode m) {
    return kob::ligne_cinematique("KOB_InitTrace", m, local.tm_mday, local.tm_mon + 1,
                                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                                  42);
  };
  // Equality with exactly two lines also proves that the two calls without a name added nothing,
  // though they returned 1 as well.
  EXPECT_EQ(lire_fichier(fichier), ligne(CINEMATIQUE_DEBUT) + ligne(CINEMATIQUE_FIN));
  // Switched off: nothing more.
  EXPECT_EQ(endCinematiqueTrace(), 0);
  writeCinematiqueTrace("KOB_InitTrace", CINEMATIQUE_DEBUT);
  EXPECT_EQ(lire_fichier(fichier), ligne(CINEMATIQUE_DEBUT) + ligne(CINEMATIQUE_FIN));
}

TEST_F(Cinematique, accepts_a_path_of_1023_characters_and_switches_off_beyond) {
  // The slash and 1022 letters make 1023 characters. Nothing is opened here, so the path need not
  // be one the file system accepts.
  const std::string long1023 = "/" + std::string(1022, 'c');
  EXPECT_EQ(initCinematiqueTrace(long1023.c_str()), 0);
  EXPECT_EQ(kob::chemin_cinematique(), long1023);
  // One character more is refused, and the path accepted just before is dropped, not kept.
  EXPECT_EQ(initCinematiqueTrace((long1023 + "c").c_str()), 1);
  EXPECT_EQ(kob::chemin_cinematique(), "");
  EXPECT_EQ(initCinematiqueTrace(nullptr), 1);
}

// O_CREAT makes the file but not its parent folder, so naming the path succeeds and only the later
// open fails.
TEST_F(Cinematique, a_file_in_a_missing_folder_loses_the_line_silently) {
  const std::string fichier = dossier_ / "absent/cinematique.txt";
  ASSERT_EQ(initCinematiqueTrace(fichier.c_str()), 0);
  EXPECT_EQ(writeCinematiqueTrace("KOB_InitTrace", CINEMATIQUE_DEBUT), 1);
  EXPECT_FALSE(existe(fichier));
}

TEST_F(Cinematique, creates_the_file_0644_and_never_writes_through_a_link) {
  const std::string fichier = dossier_ / "cinematique.txt";
  // With no mask the file shows the very mode asked for; under a mask of 022, a request for 0666
  // would also end as 0644 and go unnoticed.
  const mode_t avant = ::umask(0);
  ASSERT_EQ(initCinematiqueTrace(fichier.c_str()), 0);
  writeCinematiqueTrace("KOB_InitTrace", CINEMATIQUE_DEBUT);
  ::umask(avant);
  struct stat etat {};
  ASSERT_EQ(::stat(fichier.c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0644u);

  const std::string cible = dossier_ / "autre.txt";
  thelvane::test::ecrire_fichier(cible, "intact");
  const std::string lien = dossier_ / "lien.txt";
  fs::create_symlink(cible, lien);
  // Naming the link succeeds because the path is only stored; the open then fails on the link, and
  // the target keeps its text.
  ASSERT_EQ(initCinematiqueTrace(lien.c_str()), 0);
  writeCinematiqueTrace("KOB_InitTrace", CINEMATIQUE_DEBUT);
  EXPECT_EQ(lire_fichier(cible), "intact");
}

// KOB_InitTrace writes its two call-sequence lines and its trace lines around the facade's
// activation, and returns the facade's status.
TEST_F(Cinematique, the_trace_activation_writes_its_lines_and_gives_the_facades_status) {
  kob::test::Lie lie;
  ASSERT_EQ(lie.statut(), 0);
  const std::string fichier = dossier_ / "cinematique.txt";
  ASSERT_EQ(initCinematiqueTrace(fichier.c_str()), 0);
  const std::string journal = dossier_ / "KOB.log";
  // The category names its appender by the journal's path, which is also the appender's own name,
  // so lines of category KOB end up in that file.
  thelvane::test::ecrire_fichier(
      dossier_ / "log4crc.xml",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<log4c>\n"
      "  <config><bufsize>0</bufsize><nbmaxfile>0</nbmaxfile><filesize>0</filesize></config>\n"
      "  <category name=\"KOB\" priority=\"DEBUG\" appender=\"" + journal + "\"/>\n"
      "  <appender name=\"" + journal + "\" type=\"stream\" layout=\"basic\"/>\n"
      "</log4c>\n");
  const uint16_t statut = KOB_InitTrace(dossier_.chemin().c_str(), "w", 6, 3);
  EXPECT_EQ(statut, 0);
  // The clock is not fixed here, so the start of each line is left open. The dot does not match a
  // line feed and regex_match must cover the whole text, so exactly two lines pass, in this order.
  EXPECT_TRUE(std::regex_match(lire_fichier(fichier),
                               std::regex(".*\tDEBUT\tKOB_InitTrace\n.*\tFIN  \tKOB_InitTrace\n")))
      << lire_fichier(fichier);
  {
    // The framework's own lines, once its switch is on, go to category KOB of the facade.
    kob::test::CaptureTraces capture;
    KOB_InitTrace(dossier_.chemin().c_str(), "w", 6, 3);
    EXPECT_TRUE(capture.contient("KOB_InitTrace >> IN"));
    EXPECT_TRUE(capture.contient(
        "KOB_InitTrace << OUT : pathConf = " + dossier_.chemin() +
        " ModeOuverture = w Module = 6  Niveau = 3 usResultat=0x0000"));
  }
  // The same call is made with the switch on and then off, and only the number tells the lines
  // apart: the journal must hold 1 and not 2. The capture above has gone out of scope by then.
  kob::activer_trace(true);
  kob::tracer(kob::MODULE_CONTROLES, kob::NIVEAU_ERREUR, "ligne %d", 1);
  kob::activer_trace(false);
  kob::tracer(kob::MODULE_CONTROLES, kob::NIVEAU_ERREUR, "ligne %d", 2);
  const std::string lignes = lire_fichier(journal);
  EXPECT_NE(lignes.find("[Module 6] ligne 1"), std::string::npos) << lignes;
  EXPECT_EQ(lignes.find("ligne 2"), std::string::npos) << lignes;
}

}  // namespace
