// The simulator's scenarios: the rules of a readable text, the answer of the first matching rule
// (limited rules used up in turn), malformed lines refused with their number, the rig's scenario
// fixtures, and the harness's seeds.
#include "scenario_terminal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using terminalsim::Octets;
using terminalsim::Scenario;

// Checks the scenario reader and its answers on texts written in place, on the simulator's
// scenario files and on the fuzz seeds. Each test reads a text with Scenario::lire, then compares
// what repondre returns byte for byte, or checks how the error message starts. Calls on one
// scenario depend on their order, because limited rules are used up as they answer.
std::string lire_fichier(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened gives an empty text, which lire accepts as a scenario without
  // rules: the answers then fail, not the reading.
  s << f.rdbuf();
  return s.str();
}

TEST(Scenario, answers_with_the_first_rule_whose_prefix_starts_the_message) {
  std::string erreur;
  auto s = Scenario::lire(
      "# comment\n"
      "quand 01 02 : 01 22 fois 2   # refused twice\n"
      "quand 01 02 : 00 00 \"AB#\" 20*3\n"
      "\n"
      "quand : 0F\n",
      &erreur);
  ASSERT_TRUE(s) << erreur;
  // The comment line and the blank line give no rule.
  ASSERT_EQ(s->regles().size(), 3u);
  EXPECT_EQ(s->repondre({0x01, 0x02, 0x03}), (Octets{0x01, 0x22}));
  EXPECT_EQ(s->repondre({0x01, 0x02}), (Octets{0x01, 0x22}));
  // Third message starting with 01 02: the first rule's two uses are spent, so the second answers.
  // Its '#' is kept because it stands in quotes.
  EXPECT_EQ(s->repondre({0x01, 0x02}), (Octets{0x00, 0x00, 'A', 'B', '#', 0x20, 0x20, 0x20}));
  EXPECT_EQ(s->repondre({0x07}), (Octets{0x0F})) << "an empty prefix matches every message";
  auto sans = Scenario::lire("quand 01 : 00\n", &erreur);
  ASSERT_TRUE(sans);
  EXPECT_EQ(sans->repondre({0x02}), (Octets{0x02})) << "no rule: not understood";
  // An empty message is shorter than the prefix 01, so that rule cannot match.
  EXPECT_EQ(sans->repondre({}), (Octets{0x02}));
}

TEST(Scenario, an_answer_can_send_back_bytes_of_the_message) {
  std::string erreur;
  // The context block at offset 3 of the message comes back at offset 2 of the answer; what the
  // message has not is zeros.
  auto s = Scenario::lire("quand 01 2F : 00 00 [3+4] \"OK\" [6+3]\n", &erreur);
  ASSERT_TRUE(s) << erreur;
  // [3+4] copies offsets 3 to 6, A1 to A4. [6+3] asks for offsets 6 to 8 of an 8-byte message: A4,
  // B1, then a zero.
  EXPECT_EQ(s->repondre({0x01, 0x2F, 0x09, 0xA1, 0xA2, 0xA3, 0xA4, 0xB1}),
            (Octets{0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 'O', 'K', 0xA4, 0xB1, 0x00}));
  // In order: no '+', an offset that is not a number, a length above 65535, a message item in the
  // prefix, and an answer of zero bytes.
  for (const char* faux : {"quand 01 : [3]\n", "quand 01 : [a+1]\n", "quand 01 : [3+70000]\n", "quand [0+1] : 00\n",
                           "quand 01 : [0+0]\n"})
    EXPECT_FALSE(Scenario::lire(faux, &erreur)) << faux;
}

TEST(Scenario, refuses_malformed_lines_with_their_number) {
  // erreur holds only the start of the expected message: the line number and, in most cases, the
  // first word of the reason, which tells the refused side.
  struct Cas {
    const char* texte;
    const char* erreur;
  } const cas[] = {
      {"quand 01 : 00\nrepondre 01 : 00\n", "ligne 2: "},
      {"quand 01 00\n", "ligne 1: "},
      {"quand 1 : 00\n", "ligne 1: message"},
      {"quand 01 : 0G\n", "ligne 1: reponse"},
      {"quand 01 : \"ouvert\n", "ligne 1: reponse"},
      {"quand 01 : 20*70000\n", "ligne 1: reponse"},
      {"quand 01 : 20*\n", "ligne 1: reponse"},
      {"quand 01 :\n", "ligne 1: une reponse"},
      {"quand 01 : 00 fois 0\n", "ligne 1: \"fois\""},
      {"quand 01 : 00 fois x\n", "ligne 1: \"fois\""},
      {"quand 01 : FF*65535 FF*65535\n", "ligne 1: une reponse"},
  };
  for (const Cas& c : cas) {
    std::string erreur;
    EXPECT_FALSE(Scenario::lire(c.texte, &erreur)) << c.texte;
    // rfind from position 0 can match only at the start, so this tests that the message begins
    // with c.erreur.
    EXPECT_EQ(erreur.rfind(c.erreur, 0), 0u) << c.texte << " -> " << erreur;
  }
}

TEST(Scenario, the_rigs_scenarios_answer_the_portable_terminals_functions) {
  std::string erreur;
  auto s = Scenario::lire(lire_fichier(std::filesystem::path(TERMINAUX_SIMULES) / "tla.txt"), &erreur);
  ASSERT_TRUE(s) << erreur;
  const Octets identite = s->repondre({0x01, 0x04, 0x00, 0x00, 0x07, 0x01, '0', '8', '1', '2'});
  // The terminal (interface version, software version, serial number on 20, functions, range),
  // then its two practitioners with their key and nine counters.
  EXPECT_EQ(std::string(identite.begin() + 2, identite.end()),
            "KW1402000812TLA0000042          03005"
            "123456782000300120004000200010000000500010000"
            "876543217000000000000000000000000000000000000");
  const Octets date = s->repondre({0x01, 0x02, 0x03, 0x12});
  // This must stop the test on a wrong size, since the next check reads offsets 102 to 113.
  ASSERT_EQ(date.size(), 122u);
  EXPECT_EQ(std::string(date.begin() + 102, date.begin() + 114), "202612151030");
  EXPECT_EQ(s->repondre({0x01, 0x02, 0x03, 0x11, '2'}), (Octets{0x00, 0x00}));

  auto refus = Scenario::lire(lire_fichier(std::filesystem::path(TERMINAUX_SIMULES) / "tla_refus.txt"), &erreur);
  ASSERT_TRUE(refus) << erreur;
  // The same message is sent twice: the refusal comes first, then the 122-byte answer, so these
  // two checks cannot be swapped.
  EXPECT_EQ(refus->repondre({0x01, 0x02, 0x03, 0x12}), (Octets{0x01, 0x22}));
  EXPECT_EQ(refus->repondre({0x01, 0x02, 0x03, 0x12}).size(), 122u);
}

TEST(Scenario, reads_every_seed_of_the_harness) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(GRAINES_TERMINALSIM)) {
    ++n;
    std::string erreur;
    auto s = Scenario::lire(lire_fichier(e.path()), &erreur);
    // A seed may be malformed, so neither the reading nor the answer is judged; the test only
    // shows that both run to their end.
    if (s) s->repondre({0x01, 0x02, 0x03});
  }
  // Without this minimum, an empty seed folder would let the test succeed with nothing read.
  EXPECT_GE(n, 3);
}

}  // namespace
