// The card access layer's trace lines and the start and stop of its trace through the host.
#include "trace_torval.h"

#include <gtest/gtest.h>

#include <string>

#include "essai_carte.h"

namespace {

using namespace carte;
using essai::LigneTrace;

// Checks the exact text, the level passed on and the host entry used for each kind of line.
TEST(TraceTorval, writes_the_reader_number_on_two_columns_at_the_level_asked) {
  essai::TracesCapturees traces;
  TraceMessage(1, "API = L_Init", 700);
  TraceMessage(12, "texte", 300);
  TraceMessage(0, "avertissement", 400);
  TraceMessage(3, "info", 600);
  TraceMessage(3, "fin", 800);
  // 555 is not a known level, so the line is expected at 700.
  TraceMessage(3, "autre", 555);
  TraceMessageDebut(2, "API = C_Mst", 700);
  // The result overload adds the status in four digits; the next call, without a result, leaves
  // its text as it is.
  TraceMessageFin(2, "C_Mst", 700, 0xB5);
  TraceMessageFin(2, "C_Mst *etat=0x00000003", 700);
  const std::vector<LigneTrace> attendu = {
      {"ligne", "TORVAL", 700, "\t 1\tAPI = L_Init"},
      {"ligne", "TORVAL", 300, "\t12\ttexte"},
      {"ligne", "TORVAL", 400, "\t 0\tavertissement"},
      {"ligne", "TORVAL", 600, "\t 3\tinfo"},
      {"ligne", "TORVAL", 800, "\t 3\tfin"},
      {"ligne", "TORVAL", 700, "\t 3\tautre"},
      {"debut", "TORVAL", 700, "\t 2\tAPI = C_Mst"},
      {"fin", "TORVAL", 700, "\t 2\tC_Mst (ret = 0x00b5)"},
      {"fin", "TORVAL", 700, "\t 2\tC_Mst *etat=0x00000003"},
  };
  // Compares the whole list, so the order and the number of lines count too.
  EXPECT_EQ(traces.lignes(), attendu);
}

// Follows the trace from never started, through a start, to a refused restart.
TEST(TraceTorval, writes_nothing_until_its_trace_is_opened_from_a_folder) {
  essai::TracesCapturees traces(false);
  TraceMessage(1, "avant", 700);
  EXPECT_TRUE(traces.lignes().empty());

  // Success here does not mean that a trace runs, which is why the list of starts is checked next.
  EXPECT_EQ(TraceOuvrir(), 0);  // no folder: nothing to start
  EXPECT_TRUE(essai::capture().demarrages.empty());

  EXPECT_EQ(ConfigTracesTORVAL("/config/log4c/"), 0);
  EXPECT_EQ(TraceOuvrir(), 0);
  // The capture records a start as the folder and the file name joined by a bar; one entry shows
  // that setting the folder started nothing by itself.
  EXPECT_EQ(essai::capture().demarrages, std::vector<std::string>{"/config/log4c/|tortrace.txt"});
  TraceMessage(1, "apres", 700);
  EXPECT_EQ(traces.lignes().size(), 1u);

  // A refused start leaves the layer without traces.
  essai::capture().refuser_demarrage = true;
  // The trace was running before this call; the refusal clears the active flag, so the count of
  // lines stays at 1 below.
  EXPECT_NE(TraceOuvrir(), 0);
  TraceMessage(1, "refuse", 700);
  EXPECT_EQ(traces.lignes().size(), 1u);
}

TEST(TraceTorval, trace_folder_setting_cases) {
  essai::TracesCapturees traces;  // started from "/dossier/traces/"
  // The stored path is read from the layer's state, to tell a kept folder from a forgotten one.
  EtatTorval& e = etat_torval();

  // An empty folder keeps the path and stops the running trace.
  EXPECT_EQ(ConfigTracesTORVAL(""), 0);
  EXPECT_STREQ(e.G_ConfigTracesTorvalPath, "/dossier/traces/");
  EXPECT_EQ(essai::capture().arrets, 1);
  // Nothing running any more: nothing to stop.
  EXPECT_EQ(ConfigTracesTORVAL(""), 0);
  // Still 1: the first stop cleared the active flag, so the host is not called again.
  EXPECT_EQ(essai::capture().arrets, 1);

  // Longer than the path buffer, to check that the first 1023 characters are kept and terminated.
  const std::string long_dossier(1500, 'd');
  EXPECT_EQ(ConfigTracesTORVAL(long_dossier.c_str()), 0);
  EXPECT_EQ(std::string(e.G_ConfigTracesTorvalPath), long_dossier.substr(0, 1023));

  // Starts the trace again from the long folder; without it the null folder below would have
  // nothing to stop and the count would stay at 1.
  ASSERT_EQ(TraceOuvrir(), 0);
  EXPECT_EQ(ConfigTracesTORVAL(nullptr), 0);
  EXPECT_STREQ(e.G_ConfigTracesTorvalPath, "");
  EXPECT_EQ(essai::capture().arrets, 2);
  TraceMessage(1, "arrete", 700);
  // The only line sent in this test comes after the last stop, so none may have been captured.
  EXPECT_TRUE(traces.lignes().empty());
}

TEST(TraceTorval, atr_trace_gives_its_length_and_one_line_of_bytes) {
  essai::TracesCapturees traces;
  // The last byte, 0x0a, shows that each byte is written with two digits in upper case.
  const uint8_t atr[19] = {0x3B, 0x9F, 0x96, 0x80, 0x1F, 0xC6, 0x80, 0x31, 0xE0, 0x73,
                           0xFE, 0x21, 0x1B, 0x63, 0x3A, 0x20, 0x4E, 0x83, 0x0a};
  traceATR(atr, sizeof atr);
  // Stops the test if a line is missing, since both are indexed below.
  ASSERT_EQ(traces.lignes().size(), 2u);
  EXPECT_EQ(traces.lignes()[0], (LigneTrace{"ligne", "TORPCSC", 700, "\t\tLongueur ATR = 19"}));
  // Two spaces follow the equals sign: one ends the prefix and one begins each byte.
  EXPECT_EQ(traces.lignes()[1].texte,
            "\t\tATR =  3B 9F 96 80 1F C6 80 31 E0 73 FE 21 1B 63 3A 20 4E 83 0A");
}

}  // namespace
