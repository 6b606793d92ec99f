/*
 * Checks command mode end to end: a text's first letter becomes flags, the flags choose a command,
 * the command reads the rest of the text, and the answer comes back under a result letter. Some
 * tests send a whole text through the fixture, others call KOB_Command with hand-set flags, and
 * table tests call the conversion functions directly. They share the globals Mode_KOB and
 * szParam_KOB, which must be set before a command runs. Outcomes are then read from the last
 * result, the journal and the message boxes recorded in g.
 */
#include "mode_commande.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commande_essai_test.h"

using namespace thelvane::cp1252;
using essai_commande::g;

namespace {

class ModeCommande : public essai_commande::CommandeEssai {
 protected:
  // A host program's command text: flags from its first letter, the rest as the parameter,
  // then the interaction run.
  void executer(const std::string& texte) {
    // Restarts from command mode alone, so flags left by an earlier text cannot mix in. For "CP"
    // the next line then gives 0x1 | 0x100000 = 0x100001, the 1048577 seen in the journal.
    Mode_KOB = 1;
    // The cast keeps 0xA7 at 167; where char is signed it would arrive as a negative letter and
    // miss the table.
    Mode_KOB = CodeInteraction(0, static_cast<uint8_t>(texte[0]), Mode_KOB);
    // Copied before the run, because Mode_KOB can be back at 0 afterwards, as the CP test shows.
    ModeCommandeActif = Mode_KOB;
    // The text needs at least its letter, and the rest must fit szParam_KOB. A lone "Q" leaves an
    // empty parameter.
    std::strcpy(szParam_KOB, texte.c_str() + 1);
    // Bit 0x80000000 makes the 32-bit value negative, which is how 'Q' takes the quit path instead
    // of choosing a command.
    ExecuterInteraction(0, static_cast<int32_t>(Mode_KOB));
  }
};

struct CasLettre {
  uint8_t lettre;
  // Without the command mode bit 0x1, which the test adds itself.
  uint32_t bits;
  int32_t commande;
};

// Letters can share a command: '#' and 'J' both give 119 and differ only by bit 0x800000, so the
// way back to the letter must look at more than the command. The rows for 'A' and 'E' depend on
// edition option 9.
TEST_F(ModeCommande, letters_flags_commands_and_result_letters_agree) {
  const CasLettre cas[] = {
      {'#', 0x20000000, 119}, {'$', 0x4000000, 111},  {'%', 0x40000000, 122},
      {'1', 0x200, 90},       {'2', 0x600, 92},       {'=', 0x40, 64},
      {'?', 0x1000000, 88},   {'@', 0x50, 61},        {'A', 0x70, 61},
      {'B', 0x8000, 300},     {'C', 0x100000, 11},    {'E', 0x780, 67},
      {'F', 0x100, 68},       {'G', 0x400000, 33},    {'H', 0x20000, 100},
      {'I', 0x40000, 104},    {'J', 0x20800000, 119}, {'K', 0x80000, 87},
      {'L', 0x80, 67},        {'M', 0x4800000, 111},  {'N', 0x10000000, 70},
      {'O', 0x2000000, 40},   {'P', 0x2, 42},         {'Q', 0x80000000, 0},
      {'R', 0x400, 91},       {'S', 0x8000000, 49},   {'T', 0x10000, 69},
      {'U', 0x4000, 80},      {'V', 0x4, 45},         {'W', 0xC, 45},
      {'X', 0x800, 93},       {'Y', 0x1000, 94},      {'Z', 0x2000, 95},
      {'~', 0x10, 61},        {0xA7, 0x200000, 12},
  };
  for (const CasLettre& c : cas) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.lettre)));
    EXPECT_EQ(CodeInteraction(0, c.lettre, 1), 1u | c.bits);
    // 'Q' quits rather than choosing a command, so the 0 in its row is not compared.
    if (c.lettre != 'Q') {
      EXPECT_EQ(CommandeDepuisInteraction(c.bits), c.commande);
    }
    // Result letters are signed: 0xA7 comes back as 167 - 256 = -89, hence the int8_t cast.
    EXPECT_EQ(LettreInteraction(c.bits | 1), static_cast<int8_t>(c.lettre));
  }
  EXPECT_EQ(CodeInteraction(0, 0, 0x41), 0x41u) << "the zero character adds nothing";
  // 'a' shows that case counts, and 0xA3 is known only as a sub-command letter.
  for (int lettre : {int{'D'}, int{'a'}, int{'!'}, 0xA3})
    EXPECT_EQ(CodeInteraction(0, lettre, 0x41), 0u) << "an unknown letter loses every flag";
}

TEST_F(ModeCommande, result_letters_of_mixed_flags_follow_the_rule_order) {
  // Combinations no single letter produces, which pin the priorities. 0x180 holds the bits of 'L'
  // and 'F' and answers 'L'; 0x300 holds those of '1' and 'F' and answers '1'. 0x20 with 0x40 is
  // enough for 'A', without its 0x10.
  const std::pair<uint32_t, int32_t> cas[] = {
      {0x2 | 0x4, 'P'},         {0x20 | 0x40, 'A'},   {0x20, 0},
      {0x8 | 0x20, 'W'},        {0x180, 'L'},         {0x300, '1'},
      {0x500, 'R'},             {0x600 | 0x80, '2'},  {0x800000, 0},
      {0x4000 | 0x10000, 'U'},  {0x1000 | 0x2000, 'Y'}, {0, 0},
  };
  for (const auto& [bits, lettre] : cas)
    EXPECT_EQ(LettreInteraction(bits), lettre) << std::hex << bits;
  // The 0x28 that answers 'W' above chooses no command: a result letter does not imply a command.
  EXPECT_EQ(CommandeDepuisInteraction(0x8 | 0x20 | 0x800000), 0);
}

TEST_F(ModeCommande, CP_answers_P_with_an_empty_parameter_at_once) {
  executer("CP");
  EXPECT_EQ(Mode_KOB, 0u);
  EXPECT_STREQ(Retour_DernierResultat(), "P");
  EXPECT_EQ(g.journal[0].texte,
            ">> KOB_Command IDM_COMMANDES : id=11, hwndReturn=0, Mode_KOB=1048577, Param=P, "
            "Interact_en_cours=0");
}

TEST_F(ModeCommande, a_two_letter_sub_command_runs_nested_and_answers_its_first_letter) {
  // Static, so the handler lambda can write to it without a capture.
  static std::string vu;
  Commande_DefinirGestionnaire(135, [](int64_t, CodeCommande) { vu = szParam_KOB; });
  executer("C*4");
  EXPECT_EQ(vu, "4") << "the nested command reads the shifted parameter";
  // Journal tag and start of each line, in order: the nested command 135 ends before the answer is
  // sent, and the outer command 11 ends last.
  const std::vector<std::pair<std::string, std::string>> attendu = {
      {"#", ">> KOB_Command IDM_COMMANDES : id=11,"},
      {"#", ">> KOB_Command IDM_CCAM_MODIF : id=135,"},
      {"*", ">> KOB_Command fin : id=135,"},
      {"-", ">> KOB_Retour : code=*,"},
      {"*", ">> KOB_Command fin : id=11,"}};
  // Fatal on purpose: the loop indexes the journal by the expected size.
  ASSERT_EQ(g.journal.size(), attendu.size());
  for (std::size_t i = 0; i < attendu.size(); ++i) {
    EXPECT_EQ(g.journal[i].etiquette, attendu[i].first);
    EXPECT_EQ(g.journal[i].texte.rfind(attendu[i].second, 0), 0u) << g.journal[i].texte;
  }
  EXPECT_STREQ(Retour_DernierResultat(), "*4");
}

TEST_F(ModeCommande, unknown_sub_commands_report_their_text_as_the_error_answer) {
  // '*' and 'Z' take a second letter, so the message names both; '&' takes none, so "xy" appears
  // only in the quoted text.
  const std::pair<const char*, const char*> cas[] = {
      {"C*9", "ESous-commande 9 de sous-commande * (C*9) non reconnue"},
      {"C&xy", "ESous-commande & (C&xy) non reconnue"},
      {"CZq", "ESous-commande q de sous-commande Z (CZq) non reconnue"},
  };
  for (const auto& [texte, attendu] : cas) {
    executer(texte);
    EXPECT_STREQ(Retour_DernierResultat(), attendu) << texte;
  }
}

TEST_F(ModeCommande, without_command_mode_every_sub_command_is_unknown) {
  std::strcpy(szParam_KOB, "P");
  Mode_KOB = 0x100000;  // a button's letter 'C' without command mode
  KOB_Command(0, 11);
  // "P" is answered normally in command mode, so the missing bit 0x1 alone turns it into an error,
  // shown in a box.
  ASSERT_EQ(g.boites.size(), 1u);
  EXPECT_EQ(g.boites[0], "Erreur au lancement de commande|Sous-commande P (CP) non reconnue");
}

TEST_F(ModeCommande, sub_command_letters_choose_their_commands) {
  const struct {
    // seconde is 0 for letters that stand alone.
    uint8_t lettre, seconde;
    // 0 is expected for unknown letters, but also for 'P', which is answered without running
    // another command.
    int32_t commande;
  } cas[] = {
      {'P', 0, 0},      {'Q', 0, 35},     {0xA3, 0, 158},  {'<', 0, 159},   {0xE7, 0, 931},
      {'6', 0, 9126},   {0xB5, 0, 734},   {0xEE, 0, 118},  {'@', 0, 9141},  {'O', 0, 48},
      {'*', '1', 132},  {'*', '7', 138},  {'*', '8', 0},   {'!', '3', 129}, {'X', 'A', 998},
      {'~', 'C', 9408}, {'~', 'V', 425},  {'~', 'G', 0},   {'Y', 'P', 608}, {'Z', 'W', 511},
      {'F', 'S', 183},  {'F', 'P', 182},  {'F', 'H', 173}, {'F', 'q', 172}, {'L', 0, 176},
      {'b', 0, 0},
  };
  for (const auto& c : cas)
    EXPECT_EQ(SousCommande_Commande(c.lettre, c.seconde), c.commande) << c.lettre << c.seconde;
}

TEST_F(ModeCommande, template_letters_post_after_this_command_without_an_answer) {
  Commande_DefinirGestionnaire(183, [](int64_t, CodeCommande) {});
  Mode_KOB = 0x100001;
  std::strcpy(szParam_KOB, "FS");
  // Called directly because ExecuterInteraction drains the queue, and the posted command 183 could
  // no longer be seen waiting.
  KOB_Command(0, 11);
  EXPECT_EQ(Messages_NombreEnAttente(), 1u);
  EXPECT_STREQ(Retour_DernierResultat(), "") << "no answer of its own";
  TraiterMessagesPostes();
  // 29 is the length of the expected prefix, its final space included.
  EXPECT_EQ(g.journal.back().texte.substr(0, 29), ">> KOB_Command fin : id=183, ");
}

TEST_F(ModeCommande, functions_answer_their_messages) {
  // The literal "\xA7" "C123" is split because C and the digits would otherwise be read as part of
  // the hex escape.
  const std::pair<const char*, std::string> cas[] = {
      {"\xA7I", std::string("E") + "Calcul INS-C non encore implémenté"_w1252.c_str()},
      {"\xA7K", "ESous-commande non reconnue"},
      // A consultation without any type name answers its letter alone.
      {"\xA7" "C123", "C"},
      // A channel and PAD option that is not four digits is refused.
      {"CG1", "EValeur(s) d'option incorrecte(s)"},
      {"\xA7S",
       std::string("E") + "Aucun acte défini - propriétés PdS non déterminées"_w1252.c_str()},
  };
  for (const auto& [texte, attendu] : cas) {
    executer(texte);
    EXPECT_EQ(std::string(Retour_DernierResultat()), attendu) << texte;
  }
  EXPECT_EQ(coquille_.champ(3), "Il faut préparer des actes"_w1252.c_str());
}

TEST_F(ModeCommande, option_letters_post_another_command_in_command_mode_with_their_bit) {
  // A post needs the command, its own bit and 0x1 together: 40 with 'L' gives 309 under 0x2000001,
  // but 0 under 0x2000000 or 0x1. An extra 0x800000 does not prevent it, as 111 with 'B' shows.
  const struct {
    int32_t commande;
    uint64_t mode;
    uint8_t lettre;
    int32_t posee;
  } cas[] = {
      {40, 0x2000001, 'L', 309},   {40, 0x2000001, 'D', 89},     {40, 0x2000001, 'H', 0},
      {40, 0x2000000, 'L', 0},     {40, 0x0000001, 'L', 0},      {80, 0x4001, 'P', 81},
      {80, 0x4001, 'B', 82},       {111, 0x4800001, 'B', 119},   {111, 0x4000001, 'C', 139},
      {111, 0x4000001, 'L', 9119}, {122, 0x40000001, 'A', 9123}, {122, 0x40000001, 'D', 124},
      {122, 0x40000001, 'E', 174}, {122, 0x40000001, 'G', 123},  {122, 0x40000001, 'P', 84},
      {122, 0x40000001, 'R', 85},  {122, 0x40000001, 'X', 985},  {122, 0x40000001, 'S', 0},
      {42, 0x2000001, 'L', 0},
  };
  for (const auto& c : cas)
    EXPECT_EQ(OptionLettre_Commande(c.commande, c.mode, c.lettre), c.posee)
        << c.commande << " " << c.lettre;

  static int vu = 0;
  Commande_DefinirGestionnaire(82, [](int64_t, CodeCommande) { ++vu; });
  // 'U' chooses 80, whose option letter 'B' posts 82; the drain inside executer runs it before the
  // count is read.
  executer("UB");
  EXPECT_EQ(vu, 1) << "the voucher runs after the receipt command, which did no work";
  EXPECT_TRUE(g.boites.empty());
}

TEST_F(ModeCommande, Q_quits_the_application_and_W_reads_the_patient_card) {
  static int quitter = 0;
  coquille_.definir_demande_quitter([] { ++quitter; });
  // The flags are 0x80000001 here, negative once cast to int32_t.
  executer("Q");
  EXPECT_EQ(quitter, 1);
  static int lecture = 0;
  Commande_DefinirGestionnaire(45, [](int64_t, CodeCommande) { ++lecture; });
  executer("W1234");
  EXPECT_EQ(lecture, 1);
  EXPECT_NE(g.journal.back().texte.find("id=45"), std::string::npos);
  // The last entry is the command's end line, so the start line carrying the parameter is the one
  // before it. This holds while the handler writes nothing to the journal.
  EXPECT_NE(g.journal[g.journal.size() - 2].texte.find("Param=****,"), std::string::npos)
      << "the card-holder code of the card read stays out of the journal";
}

}  // namespace
