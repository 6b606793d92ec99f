/*
 * Drives the facade's calls against the real trace library and compares the log file they leave.
 * The fixture starts from an emptied library, then configures one category, F, at TRACE on a
 * stream appender named after a temporary file. Its basic layout carries no date or identifiers,
 * so whole lines can be compared exactly. Further tests cover the message limit, the disabled
 * state, initialisation without a configuration, log folder creation and concurrent writers.
 */
#include "facade.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "essai_trace.h"
#include "log4c.h"
#include "support_test.h"

namespace {

using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::trace::essai::EssaiTrace;
using thelvane::trace::essai::lignes;

class TraceFacade : public EssaiTrace {
 protected:
  void SetUp() override {
    EssaiTrace::SetUp();
    // Set before the configuration text is built, which uses the path both as the appender's name
    // and as the category's reference to it.
    fichier_ = chemin("F.log");
    ASSERT_EQ(configurer("<appender name=\"" + fichier_ + "\" type=\"stream\" layout=\"basic\"/>"
                         "<category name=\"F\" priority=\"TRACE\" appender=\"" + fichier_ + "\"/>"),
              0);
  }
  std::string fichier_;
};

TEST_F(TraceFacade, each_call_writes_at_its_priority_and_kind) {
  LOG4C_INFO("F", "i%d", 1);
  LOG4C_DEBUG("F", "d");
  LOG4C_TRACE("F", "t");
  LOG4C_ERROR("F", "e");
  LOG4C_WARN("F", "w");
  LOG4C_LOG("F", 500, "n");
  LOG4C_DEBUT("F", 700, "f");
  LOG4C_FIN("F", 700, "f");
  // The "%s" has no argument to match and must reach the file as it stands.
  LOG4C_UNFORMATED("F", 600, "100% %s brut");
  LOG4C_INFO("F", nullptr);  // a null format writes nothing
  const unsigned char octets[] = {0x01, 0xAB};
  LOG4C_HEX("F", 700, "hex", octets, sizeof octets, 16);
  // This call and the next two each lack one required pointer and must add no line.
  LOG4C_HEX("F", 700, nullptr, octets, sizeof octets, 16);
  LOG4C_HEX("F", 700, "hex", nullptr, 2, 16);
  LOG4C_HEX(nullptr, 700, "hex", octets, 2, 16);
  // The basic layout pads the priority to eight characters and adds a blank. Each dumped byte is
  // followed by a blank too, which is why the last line ends with one.
  EXPECT_EQ(lire_fichier(fichier_),
            "INFO     F i1\nDEBUG    F d\nTRACE    F t\nERROR    F e\nWARN     F w\n"
            "NOTICE   F n\nDEBUG    F f => IN\nDEBUG    F f <= OUT\nINFO     F 100% %s brut\n"
            "DEBUG    F hex 01 AB \n");
}

TEST_F(TraceFacade, messages_are_cut_at_999_characters_and_percent_stays_literal) {
  const std::string long_texte(1500, 'x');
  LOG4C_INFO("F", "%s", long_texte.c_str());
  // Read as a format, this text would look for arguments that are not there, and "%n" would even
  // write through one.
  LOG4C_INFO("F", "%s", "valeur %s %d %n");
  const auto l = lignes(lire_fichier(fichier_));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "INFO     F " + std::string(999, 'x'));
  EXPECT_EQ(l[1], "INFO     F valeur %s %d %n");
}

// A text handed whole ("%s", as the trace front does) and the same text formatted from
// pieces keep the same characters around the 999 limit.
TEST_F(TraceFacade, a_text_handed_whole_is_cut_like_a_formatted_one) {
  for (const std::size_t n : {998u, 999u, 1000u, 1001u}) {
    // Each round starts without the file, so the two lines read back are its own and the appender
    // has to create it again.
    std::remove(fichier_.c_str());
    // The final z shows where the cut falls: it is the last character kept at 999 and the first
    // one lost at 1000.
    const std::string texte = std::string(n - 1, 'y') + "z";
    LOG4C_INFO("F", "%s", texte.c_str());
    // Two directives send the same text through vsnprintf, while the call above takes the "%s"
    // shortcut.
    LOG4C_INFO("F", "%s%s", texte.substr(0, 1).c_str(), texte.substr(1).c_str());
    const auto l = lignes(lire_fichier(fichier_));
    ASSERT_EQ(l.size(), 2u) << n;
    EXPECT_EQ(l[0], "INFO     F " + texte.substr(0, 999)) << n;
    EXPECT_EQ(l[1], l[0]) << n;
  }
}

TEST_F(TraceFacade, disabled_logging_writes_nothing_and_level_calls_answer_1100) {
  LOG4C_DISABLE();
  EXPECT_EQ(LOG4C_IS_ENABLED(), 0);
  LOG4C_ERROR("F", "perdu");
  LOG4C_UNFORMATED("F", 300, "perdu");
  EXPECT_EQ(LOG4C_GET_LOG_LEVEL(config().c_str(), "F"), 1100);
  EXPECT_EQ(LOG4C_CHANGE_LOG_LEVEL(config().c_str(), "F", "INFO"), 1100);
  // Neither the configuration nor the disabled calls may have created the file.
  EXPECT_FALSE(existe(fichier_));
  LOG4C_ENABLE();
  EXPECT_EQ(LOG4C_IS_ENABLED(), 1);
  // 800 is the TRACE given in the configuration, so the refused change to INFO left no effect.
  EXPECT_EQ(LOG4C_GET_LOG_LEVEL(config().c_str(), "F"), 800);
  LOG4C_ERROR("F", "ecrit");
  EXPECT_EQ(lire_fichier(fichier_), "ERROR    F ecrit\n");
  EXPECT_STREQ(LOG4C_VERSION(), "3.00.10");
}

TEST_F(TraceFacade, init_without_configuration_or_name_disables_logging_until_the_next_init) {
  log4c_fini();
  thelvane::test::DossierTemporaire vide;
  EXPECT_EQ(LOG4C_INIT(vide.chemin().c_str(), nullptr), 1);
  EXPECT_EQ(LOG4C_IS_ENABLED(), 0);
  // An appender name without a configuration answers -1, and the flag set by the previous call is
  // cleared.
  EXPECT_EQ(LOG4C_INIT(vide.chemin().c_str(), "kob.log"), -1);
  EXPECT_EQ(LOG4C_IS_ENABLED(), 1);
}

TEST_F(TraceFacade, creates_the_directory_and_file_of_a_categorys_own_appender) {
  // Two folder levels are missing, so both must be created before the file.
  const std::string profond = chemin("logs/sous/KOB.log");
  log4c_category_set_appender(log4c_category_get("K"), log4c_appender_get(profond.c_str()));
  EXPECT_STREQ(LOG4C_CREATE_LOG_DIRECTORY("K"), profond.c_str());
  EXPECT_TRUE(existe(profond));
  EXPECT_EQ(lire_fichier(profond), "");
  // A child without its own appender gets nothing, even though it inherits one.
  EXPECT_EQ(LOG4C_CREATE_LOG_DIRECTORY("K.enfant"), nullptr);
  EXPECT_EQ(LOG4C_CREATE_LOG_DIRECTORY(nullptr), nullptr);
}

TEST_F(TraceFacade, concurrent_writers_leave_whole_lines) {
  constexpr int kFils = 4, kLignes = 100;
  std::vector<std::thread> fils;
  for (int f = 0; f < kFils; ++f)
    fils.emplace_back([f] {
      for (int i = 0; i < kLignes; ++i) {
        // The number is padded to three digits so that every entry line has the same length, and
        // every exit line too.
        LOG4C_DEBUT("F", 700, "fil %d ligne %03d", f, i);
        LOG4C_FIN("F", 700, "fil %d ligne %03d", f, i);
      }
    });
  for (auto& f : fils) f.join();
  const auto l = lignes(lire_fichier(fichier_));
  // Four threads of 100 rounds with two lines each give 800; a lost or split line changes the
  // count.
  ASSERT_EQ(l.size(), 2u * kFils * kLignes);
  // The priority and category take 11 characters and the message 15; " => IN" brings the line to
  // 32 and " <= OUT" to 33.
  for (const auto& ligne : l)
    EXPECT_TRUE(ligne.size() == 32 || ligne.size() == 33) << ligne;  // "DEBUG    F fil n ligne nnn => IN"
  // The threads share the appender's depth counter, which returns to 0 only if every entry was
  // matched by an exit.
  EXPECT_EQ(log4c_appender_get(fichier_.c_str())->nb_indentation, 0u);
}

}  // namespace
