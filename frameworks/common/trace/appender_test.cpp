/*
 * Drives the trace library through its log4c calls, then reads back the files it wrote. A line
 * goes from a category to its appender, which renders it, opens the file, rotates it first if it
 * is too big, writes and closes. Since nothing stays open between two lines, the tests may read,
 * replace, rename or remove the file at that point and see the effect on the next line. Some tests
 * change the shared settings of reglages() directly, after or instead of a configuration.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "essai_trace.h"
#include "log4c.h"
#include "support_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::trace::essai::EssaiTrace;
using thelvane::trace::essai::lignes;
using thelvane::trace::essai::mode_de;

// "[pid:tid] dd/mm/yyyy hh:mm:ss.mmm PRIORITY category  " in front of every dated line.
const std::string kEnteteDate =
    R"(\[[0-9A-F]+:[0-9A-F]+\] \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3} )";

// Fixture whose helper sets up the category most tests write to. Tests that need another layout or
// type call configurer with their own XML.
class TraceAppender : public EssaiTrace {
 protected:
  // A stream appender on <folder>/KOB.log with the dated layout, a tab unit and rotation.
  void configurer_kob(const std::string& config_en_plus = "") {
    fichier_ = chemin("KOB.log");
    // The appender's name is the path of its file, and the category refers to it by that same
    // text. The small filesize of 1000 lets a test trigger rotation with a short file.
    ASSERT_EQ(configurer("<config><nbmaxfile>3</nbmaxfile><filesize>1000</filesize>"
                         "<indentation type=\"\\t\"/>" + config_en_plus + "</config>"
                         "<appender name=\"" + fichier_ + "\" type=\"stream\" layout=\"dated\"/>"
                         "<category name=\"KOB\" priority=\"TRACE\" appender=\"" + fichier_ + "\"/>"),
              0);
    // Reached only when the configuration succeeded: ASSERT_EQ leaves this helper, not the calling
    // test, and kob_ then stays null.
    kob_ = log4c_category_get("KOB");
  }

  std::string fichier_;
  log4c_category_t* kob_ = nullptr;
};

TEST_F(TraceAppender, dated_lines_indent_between_function_entry_and_exit) {
  configurer_kob();
  // The depth changes after a line is rendered. The entry of f is written at depth 0 and raises it
  // to 1, so "dans f" gets one tab; the entry of g is written at 1 and raises it to 2, so "dans g"
  // gets two. The exit of g is rendered while the depth is still 2 but shows one unit less, which
  // puts it level with its entry.
  log4c_category_log_start(kob_, 700, "f");
  log4c_category_log(kob_, 600, "dans f");
  log4c_category_log_start(kob_, 700, "g");
  log4c_category_log(kob_, 300, "dans g");
  log4c_category_log_end(kob_, 700, "g");
  log4c_category_log_end(kob_, 700, "f");
  const auto l = lignes(lire_fichier(fichier_));
  ASSERT_EQ(l.size(), 6u);
  const char* attendues[] = {"DEBUG    KOB        f => IN",  "INFO     KOB        \tdans f",
                             "DEBUG    KOB        \tg => IN", "ERROR    KOB        \t\tdans g",
                             "DEBUG    KOB        \tg <= OUT", "DEBUG    KOB        f <= OUT"};
  // Process numbers and times vary from run to run, so the header is matched by pattern. The
  // expected text is joined to it with its brackets and dots escaped, to stand for themselves.
  for (size_t i = 0; i < l.size(); ++i)
    EXPECT_TRUE(std::regex_match(l[i], std::regex(kEnteteDate + std::regex_replace(
                                     attendues[i], std::regex(R"([\[\]\.])"), R"(\$&)"))))
        << l[i];
  EXPECT_EQ(log4c_category_get_appender(kob_)->nb_indentation, 0u);

  // Unbalanced exits never take the depth below 0.
  log4c_category_log_end(kob_, 700, "h");
  // The depth is returned and printed as an unsigned number, so a decrement from 0 would give
  // 4294967295 rather than -1.
  EXPECT_EQ(log4c_category_get_appender(kob_)->nb_indentation, 0u);
  // The umask can only be read by setting it, so it is put back at once. A mask of 027, for
  // example, would turn 0644 into 0640.
  const mode_t masque = ::umask(0);
  ::umask(masque);
  EXPECT_EQ(mode_de(fichier_), 0644u & ~masque);
}

TEST_F(TraceAppender, indentation_text_follows_depth_and_kind) {
  thelvane::trace::reglages().indentation = "\t";
  EXPECT_STREQ(layout_format_indentation(0, LOG4C_EVT_DEBUT), "");
  EXPECT_STREQ(layout_format_indentation(2, LOG4C_EVT_DEBUT), "\t\t");
  EXPECT_STREQ(layout_format_indentation(2, LOG4C_EVT_MESSAGE), "\t\t");
  // An exit line shows one unit less than the depth, because it is rendered before the depth goes
  // down.
  EXPECT_STREQ(layout_format_indentation(2, LOG4C_EVT_FIN), "\t");
  thelvane::trace::reglages().indentation.reset();
  EXPECT_STREQ(layout_format_indentation(3, LOG4C_EVT_MESSAGE), "");
}

TEST_F(TraceAppender, a_dump_splits_its_bytes_by_line) {
  configurer_kob();
  unsigned char octets[20];
  // The values pass the end of a byte at i = 16, where 0xF0 + 16 = 0x100 becomes 00. With 8 bytes
  // a line, the 20 bytes make lines of 8, 8 and 4, plus the title line: 4 in all.
  for (int i = 0; i < 20; ++i) octets[i] = static_cast<unsigned char>(0xF0 + i);
  log4c_category_log_buffer(kob_, 700, "APDU", octets, sizeof octets, 8);
  log4c_category_log_buffer(kob_, 700, "vide", octets, 0, 8);  // nothing
  const auto l = lignes(lire_fichier(fichier_));
  ASSERT_EQ(l.size(), 4u);
  const std::string e = kEnteteDate + "DEBUG    KOB       ";
  EXPECT_TRUE(std::regex_match(l[0], std::regex(e + " APDU")));
  EXPECT_TRUE(std::regex_match(l[1], std::regex(e + " F0 F1 F2 F3 F4 F5 F6 F7 ")));
  EXPECT_TRUE(std::regex_match(l[2], std::regex(e + " F8 F9 FA FB FC FD FE FF ")));
  EXPECT_TRUE(std::regex_match(l[3], std::regex(e + " 00 01 02 03 "))) << l[3];

  // The layout is changed on the registered appender, found again by its path. Removing the file
  // first makes the next line its whole content, with title and bytes together under the basic
  // layout.
  log4c_appender_set_layout(log4c_appender_get(fichier_.c_str()), log4c_layout_get("basic"));
  ::unlink(fichier_.c_str());
  log4c_category_log_buffer(kob_, 700, "APDU", octets, 3, 8);
  EXPECT_EQ(lire_fichier(fichier_), "DEBUG    KOB APDU F0 F1 F2 \n");
}

TEST_F(TraceAppender, rotates_past_filesize_into_numbered_backups) {
  configurer_kob();
  const std::string b1 = chemin("KOB1.bak"), b2 = chemin("KOB2.bak"), b3 = chemin("KOB3.bak");
  ecrire_fichier(b1, "un");
  ecrire_fichier(b2, "deux");
  ecrire_fichier(b3, "trois");

  ecrire_fichier(fichier_, std::string(1000, 'x'));  // exactly filesize: no rotation
  log4c_category_log(kob_, 600, "ligne");
  EXPECT_EQ(lire_fichier(b1), "un");
  EXPECT_GT(lire_fichier(fichier_).size(), 1000u);

  // One byte past the limit, since the size must be greater than filesize. The backups move from
  // the oldest down: KOB2 replaces KOB3, KOB1 becomes KOB2, then the log becomes KOB1. Moving them
  // in the other order would overwrite backups before they were shifted.
  ecrire_fichier(fichier_, std::string(1001, 'x'));
  log4c_category_log(kob_, 600, "nouvelle");
  EXPECT_EQ(lire_fichier(b1), std::string(1001, 'x'));
  EXPECT_EQ(lire_fichier(b2), "un");
  EXPECT_EQ(lire_fichier(b3), "deux");  // "trois", the oldest, is dropped
  EXPECT_FALSE(existe(chemin("KOB4.bak")));
  // Rotation comes before the opening, so the line that triggers it is the first of the new file.
  EXPECT_EQ(lignes(lire_fichier(fichier_)).size(), 1u);
}

TEST(TraceRotation, backup_names_replace_the_extension_of_the_file_name) {
  using thelvane::trace::nom_sauvegarde;
  EXPECT_EQ(nom_sauvegarde("/var/log/KOB.log", 1), "/var/log/KOB1.bak");
  EXPECT_EQ(nom_sauvegarde("/var/log/KOB.log.txt", 2), "/var/log/KOB.log2.bak");
  EXPECT_EQ(nom_sauvegarde("/var/log/KOB", 3), "/var/log/KOB3.bak");
  // The only dot belongs to the folder. Cutting there would give "/var/log1.bak", outside the
  // folder of the log.
  EXPECT_EQ(nom_sauvegarde("/var/log.d/KOB", 1), "/var/log.d/KOB1.bak");
}

TEST_F(TraceAppender, a_single_backup_is_replaced_each_time) {
  configurer_kob();
  // Takes effect without a new configuration because the settings are read at each opening. With
  // 1, no older backup is shifted and the log just replaces KOB1.bak.
  thelvane::trace::reglages().nbmaxfile = 1;
  for (char c : {'a', 'b'}) {
    ecrire_fichier(fichier_, std::string(1001, c));
    log4c_category_log(kob_, 600, "x");
  }
  EXPECT_EQ(lire_fichier(chemin("KOB1.bak")), std::string(1001, 'b'));
  EXPECT_FALSE(existe(chemin("KOB2.bak")));
}

TEST_F(TraceAppender, a_layout_without_type_writes_the_bare_message) {
  const std::string f = chemin("nu.log");
  ASSERT_EQ(configurer("<layout name=\"bizarre\" type=\"xml\"/>"
                       "<appender name=\"" + f + "\" type=\"stream\" layout=\"bizarre\"/>"
                       "<category name=\"root\" appender=\"" + f + "\"/>"),
            0);
  log4c_category_log(log4c_category_get("c"), 300, "un");
  log4c_category_log(log4c_category_get("c"), 300, "deux");
  // When the layout renders nothing, the appender writes the message itself, without even a line
  // end, so the two run together.
  EXPECT_EQ(lire_fichier(f), "undeux");
}

TEST_F(TraceAppender, an_appender_without_known_type_writes_nothing) {
  const std::string f = chemin("r.log");
  ASSERT_EQ(configurer("<appender name=\"" + f + "\" type=\"rollingfile\" logdir=\".\"/>"
                       "<category name=\"root\" appender=\"" + f + "\"/>"),
            0);
  // An appender with no type returns before it opens anything, so not even an empty file appears.
  log4c_category_log(log4c_category_get("c"), 300, "perdu");
  EXPECT_FALSE(existe(f));
}

TEST_F(TraceAppender, stream2_appends_to_its_own_file_line_after_line) {
  const std::string f = chemin("s2.log");
  ASSERT_EQ(configurer("<appender name=\"" + f + "\" type=\"stream2\" layout=\"basic\"/>"
                       "<category name=\"root\" appender=\"" + f + "\"/>"),
            0);
  // The flags live in a record that is released when the appender closes after a line, so they are
  // set and read back before the first one.
  log4c_stream2_set_flags(log4c_appender_get(f.c_str()), LOG4C_STREAM2_UNBUFFERED);
  EXPECT_EQ(log4c_stream2_get_flags(log4c_appender_get(f.c_str())), 1);
  log4c_category_log(log4c_category_get("c"), 300, "un");
  log4c_category_log(log4c_category_get("c"), 300, "deux");
  EXPECT_EQ(lire_fichier(f), "ERROR    c un\nERROR    c deux\n");
  // -1 stands for no record, as 0 is a valid set of flags.
  EXPECT_EQ(log4c_stream2_get_flags(nullptr), -1);
}

TEST_F(TraceAppender, a_file_that_cannot_open_falls_back_without_sticking_to_stderr) {
  // Opening creates a missing file but not a missing folder, so the first line cannot reach its
  // path.
  const std::string f = chemin("absent/x.log");
  log4c_appender_t* a = log4c_appender_get(f.c_str());
  log4c_category_set_appender(log4c_category_get("root"), a);
  testing::internal::CaptureStderr();
  log4c_category_log(log4c_category_get("c"), 300, "vers stderr");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR    c vers stderr\n");
  thelvane::test::creer_dossiers(chemin("absent"));
  log4c_category_log(log4c_category_get("c"), 300, "vers le fichier");
  EXPECT_EQ(lire_fichier(f), "ERROR    c vers le fichier\n");
  // Closing gives up the borrowed stderr. If udata kept it, the second line would go there too,
  // although the folder now exists.
  EXPECT_EQ(a->isopen, 0);
  EXPECT_EQ(a->udata, nullptr);
}

// The file is opened by its path for every line: a file removed between two lines is created
// again, and a file moved away keeps the lines written before while the next line goes to the
// file now standing at the path.
TEST_F(TraceAppender, each_line_reaches_the_file_standing_at_the_path) {
  configurer_kob();
  log4c_category_log(kob_, 600, "un");
  ASSERT_EQ(::unlink(fichier_.c_str()), 0);
  log4c_category_log(kob_, 600, "deux");
  auto l = lignes(lire_fichier(fichier_));
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NE(l[0].find("INFO     KOB        deux"), std::string::npos) << l[0];

  const std::string ancien = chemin("KOB.ancien");
  ASSERT_EQ(::rename(fichier_.c_str(), ancien.c_str()), 0);
  // A descriptor kept open would follow the renamed file; opening by path sends "trois" after the
  // text placed here, and the old file keeps its single line.
  ecrire_fichier(fichier_, "remplace\n");
  log4c_category_log(kob_, 600, "trois");
  l = lignes(lire_fichier(fichier_));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "remplace");
  EXPECT_NE(l[1].find("INFO     KOB        trois"), std::string::npos) << l[1];
  EXPECT_EQ(lignes(lire_fichier(ancien)).size(), 1u);
}

// The dated header is cut at 999 characters, in the line as on its own; the message follows it.
TEST_F(TraceAppender, a_long_category_name_cuts_the_dated_header_at_999_characters) {
  const std::string nom(1200, 'c');
  fichier_ = chemin("L.log");
  ASSERT_EQ(configurer("<appender name=\"" + fichier_ + "\" type=\"stream\" layout=\"dated\"/>"
                       "<category name=\"" + nom + "\" priority=\"TRACE\" appender=\"" +
                       fichier_ + "\"/>"),
            0);
  log4c_category_log(log4c_category_get(nom.c_str()), 600, "message");
  const auto l = lignes(lire_fichier(fichier_));
  ASSERT_EQ(l.size(), 1u);
  // 999 characters of header, one space and the 7 of "message": 1007. Only the end of the category
  // name is lost, the date and priority standing before it.
  ASSERT_EQ(l[0].size(), 999u + 1 + 7);
  EXPECT_EQ(l[0].substr(999), " message");
  EXPECT_TRUE(std::regex_match(l[0].substr(0, 999), std::regex(kEnteteDate + "INFO     c+")));

  // The header function is also called alone, on an event built by hand, to show that the cut is
  // made there and not when the line is assembled.
  log4c_logging_event_t e;
  e.evt_category = nom.c_str();
  e.evt_priority = 600;
  e.evt_msg = "message";
  EXPECT_EQ(std::string(dated_format_entete(&e)).size(), 999u);
}

}  // namespace
