/*
 * Runs the error reporter against a captured trace output and compares the exact sequence of
 * levels and texts it writes, along with the process exit code. The fixture puts `capturer` in the
 * trace slot of the binding table; each trace is expanded there and appended to one shared list,
 * which SetUp empties before each test.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "hote.h"

namespace {

using Lignes = std::vector<std::pair<int, std::string>>;

Lignes& lignes() {
  static Lignes l;
  return l;
}

// Called through an untyped slot, so its parameters must stay those of the trace function that
// normally sits there.
void capturer(const char* categorie, int module, int niveau, const char* format, ...) {
  EXPECT_STREQ(categorie, "COMMUN");
  EXPECT_EQ(module, 8);
  // Larger than the 2000-byte bound of the reporter's framed texts, so a cut seen by the tests is
  // the reporter's own.
  char texte[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(texte, sizeof texte, format, args);
  va_end(args);
  lignes().emplace_back(niveau, texte);
}

// The reporter writes through the bound trace front; here a capture stands in its slot.
class RapportErreur : public ::testing::Test {
 protected:
  void SetUp() override {
    lignes().clear();
    ms::etat_liaison().tableauDeFonctionSMS_SMC[ms::I_MC_TraceEcrire].pvFonction =
        reinterpret_cast<void*>(&capturer);
    ms::etat_hote().bActivationTrace = 1;
    // Starts from 0, so a 3 seen afterwards was set by the reporter.
    gExitCode = 0;
  }
  // Undoes the slot and the flag, so no later test in the same program still traces into the
  // capture.
  void TearDown() override {
    ms::etat_liaison().tableauDeFonctionSMS_SMC[ms::I_MC_TraceEcrire].pvFonction = nullptr;
    ms::etat_hote().bActivationTrace = 0;
  }
};

// Levels of the information, debug and error traces, written as numbers so that a change of the
// constants fails here.
constexpr int I = 1, D = 2, E = 5;

TEST_F(RapportErreur, frames_the_source_line_and_marks_the_token) {
  const char* ligne = "var = 1;";
  JSErrorReport r{};
  r.filename = "x.js";
  r.lineno = 12;
  r.linebuf = ligne;
  // Offset 4 is the '=' of "var = 1;", hence four dots before the marker.
  r.tokenptr = ligne + 4;
  ms::rapporteur_erreurs(nullptr, "syntax error", &r);
  const Lignes attendu = {{E, "errorReporter  >> IN"},
                          {D, "x.js:12: "},
                          {D, "syntax error\n"},
                          {D, ":\nx.js:12: var = 1;\nx.js:12: "},
                          {D, "....^\n"},
                          {I, "errorReporter << OUT \n"}};
  EXPECT_EQ(lignes(), attendu);
  EXPECT_EQ(gExitCode, 3);
}

TEST_F(RapportErreur, a_warning_says_so_and_leaves_the_exit_code) {
  JSErrorReport r{};
  r.filename = "x.js";
  r.lineno = 3;
  r.flags = JSREPORT_WARNING | JSREPORT_STRICT;
  // The first message line goes out joined to the prefix, the last one after a trace of the prefix
  // alone. linebuf stays null, which gives the lone line feed in place of the frame.
  ms::rapporteur_erreurs(nullptr, "premiere\nseconde", &r);
  const Lignes attendu = {{E, "errorReporter  >> IN"},
                          {D, "x.js:3: strict warning: premiere"},
                          {D, "x.js:3: strict warning: "},
                          {D, "seconde\n"},
                          {D, "\n"},
                          {I, "errorReporter << OUT \n"}};
  EXPECT_EQ(lignes(), attendu);
  EXPECT_EQ(gExitCode, 0);
}

TEST_F(RapportErreur, without_a_report_the_message_alone) {
  // This path returns early, so there is no closing "OUT" trace.
  ms::rapporteur_erreurs(nullptr, "memoire", nullptr);
  const Lignes attendu = {{E, "errorReporter  >> IN"}, {E, "memoire\n"}, {E, " errorReporter \n"}};
  EXPECT_EQ(lignes(), attendu);
}

TEST_F(RapportErreur, texts_beyond_the_buffer_are_cut_and_a_stray_token_is_ignored) {
  const std::string ligne(3000, 'x');
  JSErrorReport r{};
  r.linebuf = ligne.c_str();
  r.tokenptr = ligne.c_str() + 5000;  // outside the line
  ms::rapporteur_erreurs(nullptr, "m", &r);
  // Without file name and line number the prefix is empty and its own trace is skipped: opening,
  // message, frame, marker and closing make five.
  ASSERT_EQ(lignes().size(), 5u);
  // The frame would be 2 + 3000 + 1 = 3003 bytes; it is cut to 1999, leaving one for the
  // terminator.
  EXPECT_EQ(lignes()[2].second.size(), 1999u);
  EXPECT_EQ(lignes()[3].second, "^\n");
}

}  // namespace
