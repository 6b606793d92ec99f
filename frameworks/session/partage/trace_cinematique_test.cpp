/*
 * Checks the call-sequence half of Trace at two levels: the text of a line built from given
 * numbers, then the file that successive writes leave in a temporary folder. The kept path is
 * static state of Trace, so a test sets it with initCinematiqueTrace before writing, and the
 * fixture switches it off afterwards.
 */
#include "trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "horloge_systeme.h"
#include "statuts.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

class TraceCinematique : public ::testing::Test {
 protected:
  // Without this the path would outlive the test, and a later write in the same process would
  // still aim at this test's folder.
  void TearDown() override { Trace::endCinematiqueTrace(); }
  DossierTemporaire dossier_;
};

TEST(LigneCinematique, writes_the_date_the_kind_and_the_name) {
  struct Cas {
    _TCinematiqueMode mode;
    const char* attendu;
  };
  // The enum has int as its underlying type, so 7 is a legal value that matches neither kind and
  // yields five blanks.
  for (const Cas& c : {Cas{CINEMATIQUE_DEBUT, "04/03/2026 09:05:07:042\tDEBUT\tSGD_Init\n"},
                       Cas{CINEMATIQUE_FIN, "04/03/2026 09:05:07:042\tFIN  \tSGD_Init\n"},
                       Cas{static_cast<_TCinematiqueMode>(7),
                           "04/03/2026 09:05:07:042\t     \tSGD_Init\n"}}) {
    EXPECT_EQ(Trace::ligneCinematique("SGD_Init", c.mode, 4, 3, 2026, 9, 5, 7, 42), c.attendu);
  }
}

TEST_F(TraceCinematique, appends_lines_while_a_path_is_kept) {
  const std::string fichier = dossier_ / "cinematique.log";
  ASSERT_EQ(Trace::initCinematiqueTrace(fichier.c_str()), 0);
  Trace::writeCinematiqueTrace("SGD_Init", CINEMATIQUE_DEBUT);
  Trace::writeCinematiqueTrace("", CINEMATIQUE_DEBUT);       // no name: nothing
  Trace::writeCinematiqueTrace(nullptr, CINEMATIQUE_DEBUT);  // likewise
  Trace::writeCinematiqueTrace("SGD_Init", CINEMATIQUE_FIN);
  // On a fixed instant, the line carries its local time to the millisecond.
  thelvane::plateforme::remplacer_horloge([] { return timeval{1767225600 + 3723, 45678}; });
  Trace::writeCinematiqueTrace("SGD_LireChamp", CINEMATIQUE_DEBUT);
  thelvane::plateforme::remplacer_horloge(nullptr);
  // The expected text goes through localtime_r as well, so the test does not depend on the time
  // zone; 45678 microseconds divided by 1000 give the 45 milliseconds passed below.
  const time_t t = 1767225600 + 3723;
  tm local{};
  localtime_r(&t, &local);
  const std::string attendu =
      Trace::ligneCinematique("SGD_LireChamp", CINEMATIQUE_DEBUT, local.tm_mday, local.tm_mon + 1,
                              local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, 45);
  const std::string date = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3})";
  const std::string lignes = lire_fichier(fichier);
  // Only the last line has a known instant and is compared exactly; the two before it are matched
  // by pattern.
  ASSERT_TRUE(lignes.ends_with(attendu)) << lignes;
  EXPECT_TRUE(std::regex_match(lignes.substr(0, lignes.size() - attendu.size()),
                               std::regex(date + "\tDEBUT\tSGD_Init\n" + date + "\tFIN  \tSGD_Init\n")))
      << lignes;
  struct stat st {};
  ASSERT_EQ(stat(fichier.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u);  // never writable by others

  ASSERT_EQ(Trace::endCinematiqueTrace(), 0);
  const std::string avant = lire_fichier(fichier);
  Trace::writeCinematiqueTrace("SGD_Init", CINEMATIQUE_DEBUT);
  EXPECT_EQ(lire_fichier(fichier), avant);
}

TEST_F(TraceCinematique, a_null_or_too_long_path_switches_the_trace_off) {
  const std::string fichier = dossier_ / "c.log";
  std::string long1023 = dossier_.chemin() + "/";
  long1023 += std::string(1023 - long1023.size(), 'n');
  ASSERT_EQ(Trace::initCinematiqueTrace(long1023.c_str()), 0);  // 1023 characters are kept

  const std::string long1024 = long1023 + "n";
  for (const char* chemin : {static_cast<const char*>(nullptr), long1024.c_str()}) {
    // A good path is kept first in each round, so the missing file shows that the refused path
    // also cleared the earlier one.
    ASSERT_EQ(Trace::initCinematiqueTrace(fichier.c_str()), 0);
    EXPECT_EQ(Trace::initCinematiqueTrace(chemin), mc::MC_ERR_PARAMETRE);
    Trace::writeCinematiqueTrace("SGD_Init", CINEMATIQUE_DEBUT);
    EXPECT_FALSE(existe(fichier));
  }
}

}  // namespace
