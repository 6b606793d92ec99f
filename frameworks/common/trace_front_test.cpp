/*
 * Runs the trace entry points against real log4c files in a temporary folder. A test usually
 * writes a log4crc.xml, starts the traces, writes some lines, then compares the log file or the
 * name of the root appender with literal text. The log4c setup, the korum settings and
 * bActivationTrace belong to the whole process, so TearDown has to end them before the next test
 * starts its own.
 */
#include "trace_front.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "essai_trace.h"
#include "korum.h"
#include "log4c.h"
#include "support_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::test::RacineTemporaire;
using thelvane::trace::essai::EssaiTrace;
using thelvane::trace::essai::lignes;

class TraceFront : public EssaiTrace {
 protected:
  // This also runs when a failed ASSERT leaves a test early, so bActivationTrace does not stay at
  // 1 for the next test.
  void TearDown() override {
    MC_ArretTraces();
    MC_termLibKorum();
    EssaiTrace::TearDown();
  }

  // log4crc.xml giving category COMMUN every priority into <folder>/C.log, basic layout.
  void configurer_commun() {
    fichier_ = chemin("C.log");
    ecrire_fichier(config(), "<log4c><appender name=\"" + fichier_ + "\" layout=\"basic\"/>"
                             "<category name=\"COMMUN\" priority=\"TRACE\" appender=\"" +
                                 fichier_ + "\"/></log4c>");
  }

  std::string racine_appender() const {
    return log4c_appender_get_name(log4c_category_get_appender(log4c_category_get("root")));
  }

  std::string fichier_;
};

TEST_F(TraceFront, levels_map_to_priorities_with_the_module_prefix) {
  configurer_commun();
  ASSERT_EQ(MC_usActiverTrace("KOB", dossier_.chemin().c_str()), 0);
  EXPECT_EQ(MC_bTraceActive(), 1);
  struct Cas {
    int niveau;
    const char* ligne;  // null: nothing written
  };
  // Level 0 writes nothing, and level 4, which has no name of its own, gives the same ERROR line
  // as 5.
  for (const Cas& c : {Cas{0, nullptr}, Cas{1, "INFO     COMMUN [Module 5] niveau"},
                       Cas{2, "DEBUG    COMMUN [Module 5] niveau"},
                       Cas{3, "WARN     COMMUN [Module 5] niveau"},
                       Cas{4, "ERROR    COMMUN [Module 5] niveau"},
                       Cas{5, "ERROR    COMMUN [Module 5] niveau"}}) {
    SCOPED_TRACE(c.niveau);
    ::unlink(fichier_.c_str());
    MC_TraceEcrire("COMMUN", 5, c.niveau, "%s", "niveau");
    EXPECT_EQ(existe(fichier_) ? lire_fichier(fichier_) : "",
              c.ligne ? std::string(c.ligne) + "\n" : "");
  }
}

TEST_F(TraceFront, traced_values_are_written_literally_and_cut) {
  configurer_commun();
  ASSERT_EQ(MC_usActiverTrace("KOB", dossier_.chemin().c_str()), 0);
  // The argument itself holds conversion marks: used as a format, it would read arguments that
  // were not passed, and %n would write to memory.
  MC_TraceEcrire("COMMUN", 3, 1, "cle %s", "%s%d%n");
  MC_TraceEcrire("COMMUN", 3, 1, "%s", std::string(1500, 'y').c_str());
  MC_TraceEcrireUnformated("COMMUN", 8, 700, "script: 100% %d");
  MC_TraceEcrireUnformated("COMMUN", 8, 700, std::string(6000, 'z').c_str());
  MC_TraceEcrire2(1, 2);
  MC_TraceEcrireBinaire("x");
  const auto l = lignes(lire_fichier(fichier_));
  // Six calls give four lines: MC_TraceEcrire2 and MC_TraceEcrireBinaire add nothing to the file.
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "INFO     COMMUN [Module 3] cle %s%d%n");
  const std::string prefixe = "[Module 3] ";
  // The cut counts the prefix: 999 characters less the 11 of "[Module 3] " leave 988 of the 1500
  // y.
  EXPECT_EQ(l[1], "INFO     COMMUN " + prefixe + std::string(999 - prefixe.size(), 'y'));
  EXPECT_EQ(l[2], "DEBUG    COMMUN [Module 8] script: 100% %d");
  // The unformatted entry has a longer limit, again prefix included: 5099 - 11 = 5088 of the 6000
  // z remain.
  EXPECT_EQ(l[3], "DEBUG    COMMUN [Module 8] " + std::string(5099 - 11, 'z'));
}

TEST_F(TraceFront, without_directory_or_key_the_default_file_is_kob_log) {
  RacineTemporaire racine;  // korum.ini without RepertoireConfigTrace
  // Without a directory the library looks for log4crc.xml in the current directory: run from
  // an empty one, whatever folder the test program was started in.
  const std::string avant = std::filesystem::current_path();
  std::filesystem::current_path(racine.chemin());
  // The status reports the missing configuration, yet the traces are started: the flag checked
  // below is 1.
  EXPECT_EQ(MC_usActiverTrace(nullptr, nullptr), 0xFFFF);
  std::filesystem::current_path(avant);
  EXPECT_EQ(bActivationTrace, 1);
  EXPECT_EQ(racine_appender(), "kob.log");
  MC_ArretTraces();
  EXPECT_EQ(bActivationTrace, 0);
}

TEST_F(TraceFront, a_one_character_directory_gives_way_to_the_korum_key) {
  configurer_commun();
  const std::string korum = chemin("korum.ini");
  ecrire_fichier(korum, "[commun]\nRepertoireConfigTrace=" + dossier_.chemin() + "\n");
  ASSERT_EQ(MC_usSetFichierKorum(korum.c_str()), 0);
  // The korum file must be set before this call, since "." is passed over and the folder comes
  // from RepertoireConfigTrace.
  EXPECT_EQ(MC_usActiverTrace("SGD", "."), 0);
  EXPECT_EQ(racine_appender(), "SGD.log");
  // Once started, the second framework shares the first one's root appender.
  EXPECT_EQ(MC_usActiverTrace("ZUV", dossier_.chemin().c_str()), 0);
  EXPECT_EQ(racine_appender(), "SGD.log");
  MC_TraceEcrire("COMMUN", 1, 1, "x");
  EXPECT_EQ(lire_fichier(fichier_), "INFO     COMMUN [Module 1] x\n");
}

TEST_F(TraceFront, start_creates_the_modules_own_log_folder_and_file) {
  const std::string profond = chemin("logs/KOB/KOB.log");
  ecrire_fichier(config(), "<log4c><category name=\"KOB\" appender=\"" + profond + "\"/></log4c>");
  // The directory comes first here and the module second, the reverse of MC_usActiverTrace.
  EXPECT_EQ(MC_InitialiserTraces(dossier_.chemin().c_str(), "KOB"), 0);
  EXPECT_EQ(bActivationTrace, 1);
  // No line has been written yet, so the start alone made both folders and the file.
  EXPECT_TRUE(existe(profond));
  EXPECT_EQ(racine_appender(), "KOB.log");
}

}  // namespace
